#include "app/source_setup.h"

#include <utility>

#include "lib/environment.h"
#include "lib/install_paths.h"
#include "timing/token_store.h"

namespace tarvella {

namespace fs = std::filesystem;

namespace {

// A setting's value as the warning shows it: a settings file may hold
// megabytes in one value, of which the first few characters say enough.
std::string shown_value(const SettingsManager::Json& value) {
    constexpr std::size_t kShown = 60;
    std::string text = value.dump(-1, ' ', false, SettingsManager::Json::error_handler_t::replace);
    if (text.size() <= kShown)
        return text;
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 character
    return text.substr(0, cut) + "… (" + std::to_string(text.size()) + " characters)";
}

// A folder setting as a path (relative ones as this run resolves them, see
// lib/install_paths.h); a value that is not a non-empty text, or names a
// path longer than the system allows, falls back to the default, with a line
// to `report`.
fs::path folder_setting(const SettingsManager& settings, const std::string& key,
                        const Reporter& report) {
    const SettingsManager::Json value = settings.get(key).value_or(SettingsManager::Json(nullptr));
    if (value.is_string() && !value.get<std::string>().empty()) {
        fs::path folder = resolve_folder_setting(value.get<std::string>());
        if (path_fits_the_system(folder))
            return folder;
    }
    const auto& fallback = SettingsManager::DEFAULTS().at(key);
    const std::string folder =
        fallback.is_string() ? fallback.get<std::string>() : std::string(".");
    report_line(report, "Setting " + key + " is not a folder path (" + shown_value(value) +
                            "); using " + folder + ".");
    return resolve_folder_setting(folder);
}

// A setting's text; absent when it is not text, or empty and `allow_empty` is false.
std::optional<std::string> text_setting(const SettingsManager& settings, const std::string& key,
                                        bool allow_empty = false) {
    const auto value = settings.get(key);
    if (!value || !value->is_string())
        return std::nullopt;
    std::string text = value->get<std::string>();
    if (text.empty() && !allow_empty)
        return std::nullopt;
    return text;
}

}  // namespace

ConfiguredFolders configured_folders(const SettingsManager& settings, const Reporter& report) {
    return {folder_setting(settings, "cache_location", report),
            folder_setting(settings, "computed_data_location", report)};
}

std::optional<timing::GivenToken> configured_archive_token(const SettingsManager& settings) {
    // The process's store also asks the system keyring; a store of its own
    // (tests, tools) reads the given settings and the environment.
    if (&settings == &get_settings()) {
        if (auto given = timing::token_store().given())
            return timing::GivenToken{std::move(given->text), std::move(given->where)};
        return std::nullopt;
    }
    if (auto text = env_value("TARVELLA_ARCHIVE_TOKEN"))
        return timing::GivenToken{std::move(*text), "TARVELLA_ARCHIVE_TOKEN"};
    if (auto text = text_setting(settings, "archive_token", true))
        return timing::GivenToken{std::move(*text), "the archive_token setting"};
    return std::nullopt;
}

std::optional<std::string> configured_openf1_token(const SettingsManager& settings) {
    if (auto text = env_value("TARVELLA_OPENF1_TOKEN"))
        return text;
    return text_setting(settings, "openf1_token");
}

timing::SourceChoice source_choice(const SettingsManager& settings, const Reporter& report) {
    timing::SourceChoice choice;
    choice.name = settings.timing_source();
    timing::SourceOptions& options = choice.options;
    options.cache_folder = folder_setting(settings, "cache_location", report);
    options.archive_url = text_setting(settings, "archive_url").value_or("");
    options.archive_token = configured_archive_token(settings);
    options.live_url = text_setting(settings, "live_url").value_or("");
    options.circuit_info_url = text_setting(settings, "circuit_info_url", true).value_or("");
    options.openf1_url = text_setting(settings, "openf1_url").value_or("");
    options.openf1_token = configured_openf1_token(settings);
    return choice;
}

timing::RenewalSettings configured_renewal(const SettingsManager& settings) {
    return {.url = text_setting(settings, "renewal_url").value_or(""),
            .api_key = text_setting(settings, "renewal_api_key", true).value_or(""),
            .system_id = text_setting(settings, "renewal_system_id", true).value_or("")};
}

timing::LazySource::Configure process_source_configuration() {
    return [](const Reporter& report) { return source_choice(get_settings(), report); };
}

SessionServiceOptions session_service_options(const SettingsManager& settings, bool refresh_data,
                                              Reporter report) {
    const ConfiguredFolders folders = configured_folders(settings, report);
    SessionServiceOptions options;
    options.cache_folder = folders.cache;
    options.preparation.computed_data_folder = folders.computed_data;
    options.preparation.refresh_data = refresh_data;
    options.refresh_downloads = refresh_data;
    options.preparation.report = std::move(report);
    return options;
}

}  // namespace tarvella
