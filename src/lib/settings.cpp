#include "lib/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "lib/atomic_file.h"
#include "lib/environment.h"

namespace tarvella {

namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
#ifdef _WIN32
    if (auto profile = env_value("USERPROFILE"))
        return *profile;
#else
    if (auto home = env_value("HOME"))
        return *home;
    // No HOME (started from a service, for example): ask the user database.
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
#endif
    return fs::current_path();
}

std::string errno_text(const fs::path& path) {
    return std::string(std::strerror(errno)) + ": '" + path.string() + "'";
}

// Deeper documents are refused while parsing: copying or freeing a value
// recurses once per level, and a file nested 100,000 levels deep would
// overflow the stack where no handler can catch it.
constexpr int kMaxNesting = 64;

SettingsManager::Json parse_settings(const std::string& text) {
    const auto depth_guard = [](int depth, nlohmann::json::parse_event_t, SettingsManager::Json&) {
        if (depth > kMaxNesting) {
            throw std::runtime_error("settings nested deeper than " + std::to_string(kMaxNesting) +
                                     " levels");
        }
        return true;
    };
    return SettingsManager::Json::parse(text, depth_guard);
}

std::string read_whole_file(const fs::path& path) {
    if (fs::is_directory(path)) {
        throw std::runtime_error("Is a directory: '" + path.string() + "'");
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(errno_text(path));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("Read error: '" + path.string() + "'");
    return content;
}

}  // namespace

const SettingsManager::Json& SettingsManager::DEFAULTS() {
    static const Json defaults = {
        {"cache_location", ".tarvella_cache"},
        {"computed_data_location", "computed_data"},
        {"timing_source", "demo"},
        // The live-timing archive's address: a mirror, or a local folder of
        // downloaded files ("file://..." or a plain path), may stand in for it.
        {"archive_url", "https://livetiming.formula1.com/static/"},
        // The user's subscription token for the archive (TARVELLA_ARCHIVE_TOKEN wins).
        {"archive_token", ""},
        // The live-timing hub's address (tests and the demo's live mode use a
        // loopback hub); the archive's token goes with it.
        {"live_url", "https://livetiming.formula1.com/signalrcore"},
        // A circuit-information service answering each circuit's rotation
        // ("{circuit}" and "{year}" replaced); empty: the rotation comes from
        // the fastest lap.
        {"circuit_info_url", ""},
        // OpenF1's address; empty stands for the public service.
        {"openf1_url", "https://api.openf1.org/v1/"},
        // A token for OpenF1, needed only during live sessions (TARVELLA_OPENF1_TOKEN wins).
        {"openf1_token", ""},
        // The page the sign-in window opens (tests point it at a loopback page).
        {"login_url", "https://account.formula1.com/#/en/login"},
        // Renewing the F1 TV token before it expires: the account service's
        // address, and the web API key and system id it asks for. The program
        // carries no key of its own; renewal is off until both are set.
        {"renewal_url", "https://api.formula1.com/v1/account/Subscriber/RetrieveSubscriber"},
        {"renewal_api_key", ""},
        {"renewal_system_id", ""},
        // Replays show nothing of the race's future (--spoiler-safe for one run).
        {"spoiler_safe", false},
        // Seconds the race window holds its picture behind the data, to stay in
        // step with a television broadcast (the "." "," and S keys change it).
        {"broadcast_delay_s", 0},
        // The race window's leaderboard ("standard" or "tower", T switches
        // and is remembered) and its colours ("standard", "colour_blind",
        // "high_contrast").
        {"leaderboard_mode", "standard"},
        {"palette", "standard"},
        // The HUD's size: "auto" follows the window (1 at 1280 x 720, up
        // to 3 at 3840 x 2160), or a number from 1 to 3.
        {"ui_scale", "auto"},
    };
    return defaults;
}

fs::path settings_folder() {
#ifdef _WIN32
    if (auto appdata = env_value("APPDATA"))
        return fs::path(*appdata) / "Tarvella";
    return home_folder() / "Tarvella";
#else
    return home_folder() / ".config" / "tarvella";
#endif
}

SettingsManager::SettingsManager() : SettingsManager(settings_folder() / "settings.json") {}

SettingsManager::SettingsManager(fs::path settings_file, Reporter report)
    : _report(std::move(report)),
      _settings(Json::object()),
      _settings_file(std::move(settings_file)) {
    // A folder that cannot be made (or even looked at, under a folder the user
    // may not search) leaves the defaults in force: load() warns about a file
    // it cannot read, save() about one it cannot write. Throwing here would end
    // the program over a settings file.
    if (_settings_file.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(_settings_file.parent_path(), ignored);
    }
    load();
    _initialized = true;
}

SettingsManager::SettingsManager(const SettingsManager& other) {
    const std::lock_guard lock(other._mutex);
    _report = other._report;
    _settings = other._settings;
    _settings_file = other._settings_file;
    _initialized = other._initialized;
}

SettingsManager& get_settings() {
    static SettingsManager instance;
    return instance;
}

void SettingsManager::load() {
    const std::lock_guard lock(_mutex);
    _settings = DEFAULTS();
    try {
        // A folder we may not search makes even this check fail: that is an
        // unreadable file, not a missing one.
        std::error_code error;
        if (!fs::exists(_settings_file, error)) {
            if (error)
                throw std::runtime_error(error.message() + ": '" + _settings_file.string() + "'");
            return;
        }
        const Json file = parse_settings(read_whole_file(_settings_file));
        // Valid JSON that is not an object (a list, a number) is ignored quietly.
        if (!file.is_object())
            return;
        for (const auto& [key, value] : file.items())
            _settings[key] = value;
    } catch (const std::exception& e) {
        _settings = DEFAULTS();
        report_line(_report, std::string("Warning: Could not load settings file: ") + e.what());
    }
}

std::optional<std::string> SettingsManager::save() {
    const std::lock_guard lock(_mutex);
    return _save_locked();
}

std::optional<std::string> SettingsManager::_save_locked() {
    // Under the lock for the whole write, so two saves land in the order they
    // were made.
    try {
        // Serialise first: a value that cannot be written leaves the file untouched.
        // A crash mid-save leaves either the old or the new content, never half.
        // A file holding a service token is readable by its owner only.
        const auto holds = [&](const char* key) {
            const auto token = _settings.find(key);
            return token != _settings.end() && token->is_string() &&
                   !token->get<std::string>().empty();
        };
        const bool secret = holds("archive_token") || holds("openf1_token");
        write_file_atomically(_settings_file, _settings.dump(2) + "\n",
                              secret ? FileAccess::owner_only : FileAccess::usual);
        return std::nullopt;
    } catch (const std::exception& e) {
        report_line(_report, std::string("Warning: Could not save settings file: ") + e.what());
        return std::string(e.what());
    }
}

SettingsManager::Json SettingsManager::settings() const {
    const std::lock_guard lock(_mutex);
    return _settings;
}

std::optional<SettingsManager::Json> SettingsManager::get(const std::string& key,
                                                          std::optional<Json> default_value) const {
    const std::lock_guard lock(_mutex);
    if (auto it = _settings.find(key); it != _settings.end())
        return *it;
    if (default_value)
        return default_value;
    if (auto it = DEFAULTS().find(key); it != DEFAULTS().end())
        return *it;
    return std::nullopt;
}

void SettingsManager::set(const std::string& key, Json value) {
    const std::lock_guard lock(_mutex);
    _settings[key] = std::move(value);
}

std::optional<std::string> SettingsManager::reset_to_defaults() {
    const std::lock_guard lock(_mutex);
    _settings = DEFAULTS();
    return _save_locked();
}

SettingsManager::Json SettingsManager::cache_location() const {
    return get("cache_location").value_or(Json(nullptr));
}

void SettingsManager::set_cache_location(Json value) {
    set("cache_location", std::move(value));
}

SettingsManager::Json SettingsManager::computed_data_location() const {
    return get("computed_data_location").value_or(Json(nullptr));
}

void SettingsManager::set_computed_data_location(Json value) {
    set("computed_data_location", std::move(value));
}

bool SettingsManager::spoiler_safe() const {
    const std::optional<Json> stored = get("spoiler_safe");
    return stored && stored->is_boolean() && stored->get<bool>();
}

double SettingsManager::broadcast_delay_s() const {
    const std::optional<Json> stored = get("broadcast_delay_s");
    if (!stored || !stored->is_number())
        return 0.0;
    const double seconds = stored->get<double>();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

std::string SettingsManager::timing_source() const {
    if (auto from_env = env_value("TARVELLA_TIMING_SOURCE"))
        return *from_env;
    const Json stored = get("timing_source").value_or(Json(nullptr));
    // A stored value that is not a name falls back to the built-in source.
    if (stored.is_string() && !stored.get<std::string>().empty())
        return stored.get<std::string>();
    return DEFAULTS().at("timing_source").get<std::string>();
}

}  // namespace tarvella
