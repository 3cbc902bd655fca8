#pragma once
// The persisted settings: one store per process, a JSON object in
// "settings.json" under the user's configuration folder. Member order and
// members the program does not know are kept.
//
// Threads: every member function may be called from any thread at the same
// time (the desktop picker's workers read the store while its settings dialog
// writes it). One lock guards the map; readers get copies, never references.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/reporter.h"

namespace tarvella {

class SettingsManager {
  public:
    using Json = nlohmann::ordered_json;

    // A store of its own on the given file, apart from the process's store
    // (tests and tools). Creates the file's folder and loads it, like the
    // process's store does on first use. Never throws over the file or its
    // folder: problems go to `report` as a warning (the process's store:
    // standard output) and the defaults stay in force.
    explicit SettingsManager(std::filesystem::path settings_file, Reporter report = {});
    // A copy holds the other's settings and file path under a lock of its own.
    SettingsManager(const SettingsManager& other);
    SettingsManager& operator=(const SettingsManager&) = delete;

    // Setting names to default values, in file order.
    static const Json& DEFAULTS();

    // Resets to DEFAULTS, then overlays the members of the settings file when it
    // holds a JSON object. Problems print a warning; the defaults stay in force.
    void load();
    // Writes the whole map atomically (temporary file, then rename). A failure
    // prints a warning, keeps the map's values and returns the error's text;
    // absent on success.
    std::optional<std::string> save();
    // The stored value (a stored null is returned as null); for a key not in
    // the map, `default_value` when given, else DEFAULTS' value, else absent.
    std::optional<Json> get(const std::string& key,
                            std::optional<Json> default_value = std::nullopt) const;
    void set(const std::string& key, Json value);
    // The map becomes DEFAULTS, then save(); returns what save() returns.
    std::optional<std::string> reset_to_defaults();

    Json cache_location() const;
    void set_cache_location(Json value);
    Json computed_data_location() const;
    void set_computed_data_location(Json value);
    // Name of the timing-data source; TARVELLA_TIMING_SOURCE overrides the file.
    std::string timing_source() const;
    // Whether replays hide the race's future; false unless stored as true.
    bool spoiler_safe() const;
    // Seconds the race window holds its picture behind the data, to match a
    // broadcast; 0 unless stored as a number above 0.
    double broadcast_delay_s() const;

    const std::filesystem::path& settings_file() const { return _settings_file; }
    // A copy of the whole map.
    Json settings() const;

  private:
    friend SettingsManager& get_settings();
    SettingsManager();

    std::optional<std::string> _save_locked();  // needs _mutex held

    Reporter _report;
    mutable std::mutex _mutex;  // guards _settings
    Json _settings;
    std::filesystem::path _settings_file;
    bool _initialized = false;
};

// The process's settings store, created (and loaded) on the first call.
SettingsManager& get_settings();

// Folder of settings.json for this system (APPDATA/Tarvella, or ~/.config/tarvella).
// Reads APPDATA / HOME on every call.
std::filesystem::path settings_folder();

}  // namespace tarvella
