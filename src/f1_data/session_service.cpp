/*
 * Connects the settings to a timing source. session_service_options turns the folder settings and
 * the refresh flag into SessionServiceOptions, and a SessionService built from them forwards loads
 * and record requests to its source, passing the session kind's identifier and the shared
 * preparation options. choose_reference_lap picks the lap for the track layout: the fastest
 * qualifying lap with a DRS column, else the session's own fastest lap. The free functions
 * timing_source, use_timing_source, load_session and enable_cache share one process-wide source,
 * created from the settings on first use under a mutex.
 */
#include "f1_data/session_service.h"

#include <exception>
#include <mutex>
#include <utility>

#include "f1_data/quali_telemetry.h"
#include "lib/install_paths.h"

namespace tarvella {
namespace fs = std::filesystem;

namespace {

// A folder setting as a path (relative ones as this run resolves them, see
// lib/install_paths.h); a value that is not a non-empty text falls back to the
// default, with a line to `report`.
fs::path folder_setting(const SettingsManager::Json& value, const std::string& key,
                        const Reporter& report) {
    if (value.is_string() && !value.get<std::string>().empty())
        return resolve_folder_setting(value.get<std::string>());
    const auto& fallback = SettingsManager::DEFAULTS().at(key);
    const std::string folder =
        fallback.is_string() ? fallback.get<std::string>() : std::string(".");
    // The rejected value is shown as JSON text, so a number 5 appears as 5 and an empty string as
    // "" with its quotes.
    report_line(report, "Setting " + key + " is not a folder path (" + value.dump() + "); using " +
                            folder + ".");
    return resolve_folder_setting(folder);
}

void point_cache_at(timing::Source& source, const fs::path& folder) {
    // create_directories throws std::filesystem::filesystem_error when it cannot create the
    // folder, and set_cache_dir is then never reached.
    if (!fs::is_directory(folder))
        fs::create_directories(folder);
    source.set_cache_dir(folder);
}

}  // namespace

SessionServiceOptions session_service_options(const SettingsManager& settings, bool refresh_data,
                                              Reporter report) {
    SessionServiceOptions options;
    options.cache_folder = folder_setting(settings.cache_location(), "cache_location", report);
    options.preparation.computed_data_folder =
        folder_setting(settings.computed_data_location(), "computed_data_location", report);
    // The one flag drives both the rebuild of computed-data files and the download refresh of the
    // source.
    options.preparation.refresh_data = refresh_data;
    options.refresh_downloads = refresh_data;
    // Moved last because both folder_setting calls above still use report.
    options.preparation.report = std::move(report);
    return options;
}

SessionService::SessionService(timing::Source& source, SessionServiceOptions options)
    : source_(source), options_(std::move(options)) {
    // Applied to the source once at construction, not on each load.
    source_.set_refresh_downloads(options_.refresh_downloads);
}

std::shared_ptr<const timing::Session> SessionService::load_session(int year, int round_number,
                                                                    SessionKind kind) {
    return source_.load_session(year, round_number, std::string(identifier(kind)));
}

void SessionService::enable_cache() {
    point_cache_at(source_, options_.cache_folder);
}

RaceRecord SessionService::race_record(const timing::Session& session, SessionKind kind) {
    return get_race_telemetry(session, std::string(identifier(kind)), options_.preparation);
}

QualifyingRecord SessionService::qualifying_record(const timing::Session& session,
                                                   SessionKind kind) {
    return get_quali_telemetry(session, std::string(identifier(kind)), options_.preparation);
}

std::optional<timing::Telemetry> SessionService::reference_lap(const timing::Session& session,
                                                               int year, int round_number) {
    // The lambda captures by reference, so qualifying is loaded only when choose_reference_lap
    // calls it, through this service's own source.
    return choose_reference_lap(
        session, [&] { return load_session(year, round_number, SessionKind::Qualifying); },
        reporter());
}

std::optional<timing::Telemetry> choose_reference_lap(
    const timing::Session& session,
    const std::function<std::shared_ptr<const timing::Session>()>& load_qualifying,
    const Reporter& report) {
    // The qualifying lap is preferred: its DRS column marks the DRS zones.
    std::optional<timing::Telemetry> lap;
    try {
        report_line(report, "Attempting to load qualifying session for track layout...");
        const std::shared_ptr<const timing::Session> quali = load_qualifying();
        // A null qualifying session, one without laps or one without a fastest lap falls through
        // to the race lap without any message.
        if (quali && !quali->laps.empty()) {
            if (const auto fastest = quali->fastest_lap()) {
                const timing::Telemetry& telemetry = quali->telemetry(*fastest);
                if (telemetry.has_column("DRS")) {
                    lap = telemetry;
                    report_line(report, "Using qualifying lap from driver " +
                                            quali->laps[*fastest].Driver + " for DRS Zones");
                }
            }
        }
    } catch (const std::exception& e) {
        report_line(report, std::string("Could not load qualifying session: ") + e.what());
        // Also clears a lap already copied when the throw came from the report after the copy, so
        // the race lap is used instead.
        lap.reset();
    }
    if (lap)
        return lap;

    // Exceptions from the session's own fastest_lap or telemetry are not caught here and reach the
    // caller.
    if (const auto fastest = session.fastest_lap()) {
        report_line(report, "Using fastest race lap (DRS detection may use speed-based fallback)");
        return session.telemetry(*fastest);
    }
    report_line(report, "Error: No valid laps found in session");
    return std::nullopt;
}

// ---------------------------------------------------------------- process source

namespace {

std::mutex& source_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<timing::Source>& source_slot() {
    static std::unique_ptr<timing::Source> source;
    return source;
}

}  // namespace

timing::Source& timing_source() {
    // The lock makes concurrent first calls create exactly one source.
    const std::lock_guard lock(source_mutex());
    auto& source = source_slot();
    if (!source)
        source = timing::make_source(get_settings().timing_source());
    return *source;
}

void use_timing_source(std::unique_ptr<timing::Source> source) {
    const std::lock_guard lock(source_mutex());
    // Passing null empties the slot, so the next timing_source call builds a new source from the
    // settings.
    source_slot() = std::move(source);
}

std::shared_ptr<const timing::Session> load_session(int year, int round_number,
                                                    const std::string& session_type) {
    return timing_source().load_session(year, round_number, session_type);
}

void enable_cache() {
    // Unlike SessionService, this reads the cache setting again on every call and passes an empty
    // reporter for the fallback line.
    point_cache_at(timing_source(),
                   folder_setting(get_settings().cache_location(), "cache_location", {}));
}

}  // namespace tarvella
