#include "app/viewer.h"

#include <QApplication>
#include <memory>
#include <utility>
#include <vector>

#include "app/qt_application_scope.h"
#include "lib/huge_page_heap.h"
#include "records/quali_telemetry.h"
#include "windows/qualifying_replay.h"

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

RaceWindowOptions race_window_options(const timing::Session& session, const ViewerOptions& options,
                                      const SessionService& service) {
    RaceWindowOptions window;
    window.title = race_title(session, options.session_kind);
    window.playback_speed = options.playback_speed;
    window.visible_hud = options.visible_hud;
    window.session_info = make_session_info(session, options.year, options.round_number);
    window.spoiler_safe = options.spoiler_safe;
    window.broadcast_delay = options.broadcast_delay;
    window.keep_broadcast_delay = options.keep_broadcast_delay;
    window.report = service.reporter();
    window.leaderboard_mode =
        options.leaderboard_mode == "tower" ? LeaderboardMode::Tower : LeaderboardMode::Standard;
    window.palette = palette_from_name(options.palette).value_or(PaletteKind::Standard);
    window.ui_scale = options.ui_scale;
    if (options.remember_leaderboard_mode) {
        window.leaderboard_mode_changed =
            [remember = options.remember_leaderboard_mode](LeaderboardMode mode) {
                remember(mode == LeaderboardMode::Tower ? "tower" : "standard");
            };
    }
    return window;
}

std::unique_ptr<RaceReplay> build_race_replay(std::shared_ptr<const timing::Session> session,
                                              RaceRecord record, const ViewerOptions& options,
                                              SessionService& service) {
    RaceRecordFrames held;
    held.frames = std::make_unique<MemoryFrameStore>(std::move(record.frames));
    record.frames.clear();
    held.record = std::move(record);
    return build_race_replay(std::move(session), std::move(held), options, service);
}

std::unique_ptr<RaceReplay> build_race_replay(std::shared_ptr<const timing::Session> session,
                                              RaceRecordFrames opened, const ViewerOptions& options,
                                              SessionService& service) {
    RaceRecord& record = opened.record;
    std::optional<timing::Telemetry> example_lap =
        service.reference_lap(*session, options.year, options.round_number);
    if (!example_lap)
        return nullptr;
    const double circuit_rotation = get_circuit_rotation(*session);
    if (options.spoiler_safe && session->TotalLaps) {
        // The scheduled distance: the laps really run can tell of a shortened race.
        record.total_laps = *session->TotalLaps;
    }
    // From here on nothing reads the raw samples: the replay keeps the session
    // without them, which frees most of its memory before Qt starts.
    auto lean = std::make_shared<const timing::Session>(session->without_lap_telemetry());
    session.reset();
    // Hand the freed samples (and, after a cold start, the builder's) back to
    // the system for good, not only to the heap. Not in a process that ends
    // after a picture or two: there the freed heap, resident and on huge
    // pages, takes the pictures' few 8 MB surfaces without a page fault
    // (fresh 4 KiB pages cost tens of milliseconds on a virtual machine), and
    // its peak stays where the record's preparation put it.
    if (!options.short_lived)
        hand_back_free_heap();
    return std::make_unique<RaceReplay>(std::move(record), std::move(opened.frames),
                                        std::move(*example_lap), circuit_rotation, std::move(lean),
                                        service.reporter());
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

    // The frames are read from the record file around the playhead.
    RaceRecordFrames record = service.race_record_frames(*session, kind);
    RaceWindowOptions window = race_window_options(*session, options, service);
    std::unique_ptr<RaceReplay> replay =
        build_race_replay(std::move(session), std::move(record), options, service);
    if (!replay)
        return 0;

    const QtApplicationScope<QApplication> qt;
    run_race_replay(std::move(replay), std::move(window), options.ready_file);
    return 0;
}

}  // namespace tarvella
