#include "app/viewer.h"

#include <QApplication>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <utility>
#include <vector>

#include "app/qt_application_scope.h"
#include "f1_data/quali_telemetry.h"
#include "interfaces/qualifying_replay.h"

namespace tarvella {

std::shared_ptr<const timing::Session> load_viewer_session(const ViewerOptions& options,
                                                           SessionService& service) {
    const SessionKind kind = options.session_kind;
    service.report(loading_session_line(options.year, options.round_number, kind));
    std::shared_ptr<const timing::Session> session =
        service.load_session(options.year, options.round_number, kind);
    service.report(loaded_session_line(*session, kind));
    // After the first load: the source picks its own place for that one.
    service.enable_cache();
    return session;
}

std::optional<RaceReplayArgs> race_replay_args(std::shared_ptr<const timing::Session> session,
                                               RaceRecord record, const ViewerOptions& options,
                                               SessionService& service) {
    std::optional<timing::Telemetry> example_lap =
        service.reference_lap(*session, options.year, options.round_number);
    if (!example_lap)
        return std::nullopt;

    RaceReplayArgs args;
    args.frames = std::move(record.frames);
    args.track_statuses = std::move(record.track_statuses);
    args.example_lap = std::move(*example_lap);
    args.drivers = session->driver_numbers;
    args.circuit_rotation = get_circuit_rotation(*session);
    args.session_info = make_session_info(*session, options.year, options.round_number);
    args.title = race_title(*session, options.session_kind);
    args.playback_speed = options.playback_speed;
    args.driver_colors = std::move(record.driver_colors);
    args.total_laps = record.total_laps;
    args.max_tyre_life = std::move(record.max_tyre_life);
    args.race_control_messages = std::move(record.race_control_messages);
    args.visible_hud = options.visible_hud;
    args.ready_file = options.ready_file;
    args.report = service.reporter();
    args.spoiler_safe = options.spoiler_safe;
    if (args.spoiler_safe && session->TotalLaps) {
        // The scheduled distance: the laps really run can tell of a shortened race.
        args.total_laps = *session->TotalLaps;
    }
    // From here on nothing reads the raw samples: the window keeps the session
    // without them, which frees most of its memory before Qt starts.
    args.session = std::make_shared<const timing::Session>(session->without_lap_telemetry());
    session.reset();
#if defined(__GLIBC__)
    malloc_trim(0);  // hand the freed samples back to the system, not only to the heap
#endif
    return args;
}

int run_viewer(const ViewerOptions& options, SessionService& service) {
    const SessionKind kind = options.session_kind;
    std::shared_ptr<const timing::Session> session = load_viewer_session(options, service);

    if (is_qualifying(kind)) {
        auto data =
            std::make_shared<const QualifyingRecord>(service.qualifying_record(*session, kind));
        const QtApplicationScope<QApplication> qt;
        run_qualifying_replay(session, std::move(data), qualifying_title(*session, kind),
                              options.ready_file);
        return 0;
    }

    RaceRecord record = service.race_record(*session, kind);
    std::optional<RaceReplayArgs> args =
        race_replay_args(std::move(session), std::move(record), options, service);
    if (!args)
        return 0;

    const QtApplicationScope<QApplication> qt;
    run_race_replay(std::move(*args));
    return 0;
}

}  // namespace tarvella
