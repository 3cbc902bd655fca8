/*
 * Binds a timing source to the preparation options: each record call hands the session to its
 * builder together with options_.preparation, so every progress and warning line reaches the one
 * reporter. The constructor passes refresh_downloads on to the source immediately, and
 * enable_cache points the source's download cache at the configured folder. choose_reference_lap
 * is a free function that takes the qualifying load as a callable; reference_lap supplies a load
 * through this service's source, while other callers can pass their own.
 */
#include "records/session_service.h"

#include <exception>
#include <utility>

#include "records/quali_telemetry.h"
#include "timing/lazy_source.h"

namespace tarvella {

SessionService::SessionService(timing::Source& source, SessionServiceOptions options)
    : source_(source), options_(std::move(options)) {
    // Set in the constructor, so the first load already follows it.
    source_.set_refresh_downloads(options_.refresh_downloads);
}

std::shared_ptr<const timing::Session> SessionService::load_session(int year, int round_number,
                                                                    SessionKind kind) {
    return source_.load_session(year, round_number, kind);
}

void SessionService::enable_cache() {
    timing::point_cache_at(source_, options_.cache_folder);
}

RaceRecord SessionService::race_record(const timing::Session& session, SessionKind kind) {
    return get_race_telemetry(session, kind, options_.preparation);
}

RaceRecordFrames SessionService::race_record_frames(const timing::Session& session,
                                                    SessionKind kind) {
    return get_race_telemetry_frames(session, kind, options_.preparation);
}

QualifyingRecord SessionService::qualifying_record(const timing::Session& session,
                                                   SessionKind kind) {
    return get_quali_telemetry(session, kind, options_.preparation);
}

std::optional<timing::Telemetry> SessionService::reference_lap(const timing::Session& session,
                                                               int year, int round_number) {
    // The lambda captures by reference; it is called only inside choose_reference_lap, before this
    // function returns, so the captures stay valid.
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
    // Any exception from loading qualifying or reading its fastest lap is reported below, and the
    // replayed session's own lap is tried next.
    try {
        report_line(report, "Attempting to load qualifying session for track layout...");
        const std::shared_ptr<const timing::Session> quali = load_qualifying();
        // A missing or lapless qualifying session falls through to the race lap without a line
        // saying why.
        if (quali && !quali->laps.empty()) {
            if (const auto fastest = quali->fastest_lap()) {
                const timing::Telemetry& telemetry = quali->telemetry(*fastest);
                // Only a lap whose telemetry carries a DRS column is taken; otherwise `lap` stays
                // empty.
                if (telemetry.has_column("DRS")) {
                    lap = telemetry;
                    report_line(report, "Using qualifying lap from driver " +
                                            quali->laps[*fastest].Driver + " for DRS Zones");
                }
            }
        }
    } catch (const std::exception& e) {
        report_line(report, std::string("Could not load qualifying session: ") + e.what());
        // Drops a lap already copied should the report line after it throw, so only a fully
        // reported qualifying lap is returned.
        lap.reset();
    }
    if (lap)
        return lap;

    // Fallback to the replayed session's fastest lap; without one the result is empty.
    if (const auto fastest = session.fastest_lap()) {
        report_line(report, "Using fastest race lap (DRS detection may use speed-based fallback)");
        return session.telemetry(*fastest);
    }
    report_line(report, "Error: No valid laps found in session");
    return std::nullopt;
}

}  // namespace tarvella
