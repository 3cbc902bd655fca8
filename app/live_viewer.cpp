#include "app/live_viewer.h"

#include <QApplication>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "app/qt_application_scope.h"
#include "live_replay/live_race_follower.h"
#include "records/quali_telemetry.h"
#include "timing/live/live_feed.h"
#include "timing/live/loopback_hub.h"
#include "timing/live/session_streams.h"
#include "toolkit/qt_host.h"
#include "windows/qualifying_replay.h"
#include "windows/run_race_replay.h"

namespace tarvella {

namespace {

using namespace std::chrono_literals;

// How long the viewer waits for the first frames: a session that has not
// started yet sends none.
constexpr auto kFirstFramesWait = 30min;
constexpr auto kStatusEvery = 5s;

double seconds_since_epoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The demo's session as a running one: its streams, stamped so that the
// session starts now, from a hub on the loopback address.
struct DemoHub {
    std::shared_ptr<const timing::Session> session;
    std::unique_ptr<timing::live::LoopbackHub> hub;
};

DemoHub start_demo_hub(const ViewerOptions& options, SessionService& service) {
    DemoHub demo;
    demo.session = service.load_session(options.year, options.round_number, options.session_kind);
    timing::live::StreamOptions streams;
    streams.t0_utc = std::floor(seconds_since_epoch());
    streams.session_path = "demo-live/" + std::to_string(options.year) + "_round_" +
                           std::to_string(options.round_number) + "_" +
                           std::string(identifier(options.session_kind)) + "/";
    timing::live::HubOptions hub;
    hub.speed = 1.0;
    // The session is joined a little before its start.
    double start = std::numeric_limits<double>::infinity();
    for (const timing::Lap& lap : demo.session->laps)
        start = std::min(start, lap.LapStartTime.value_or(start));
    hub.start_at = std::isfinite(start) ? std::max(0.0, start - 10.0) : 0.0;
    streams.t0_utc -= hub.start_at;
    hub.start_utc = streams.t0_utc;
    demo.hub = std::make_unique<timing::live::LoopbackHub>(
        timing::live::hub_lines(timing::live::session_streams(*demo.session, streams)), hub);
    service.report("Demo: a loopback live-timing hub plays " +
                   demo.session->event.EventName.value_or("the demo session") + " as live at " +
                   demo.hub->url());
    return demo;
}

// The qualifying lap viewer beside the live window, on the laps the live
// session has completed so far: each call opens it anew (the laps since
// included) and closes the one before. Its lap telemetry comes from the
// session as last built; the record is made on the window's thread, a
// moment's pause at a key press.
std::function<void()> lap_viewer_opener(std::shared_ptr<LiveRaceFollower> follower,
                                        SessionKind kind, const std::string& title,
                                        Reporter report) {
    struct Open {
        std::unique_ptr<QualifyingReplay> window;
        std::unique_ptr<toolkit::QtHost> host;
    };
    auto open = std::make_shared<Open>();
    return [follower = std::move(follower), kind, title, report = std::move(report), open] {
        const std::shared_ptr<const timing::Session> session = follower->session();
        if (!session || !session->fastest_lap()) {
            report_line(report, "No completed lap to show in the lap viewer yet.");
            return;
        }
        try {
            auto record =
                std::make_shared<const QualifyingRecord>(build_quali_record(*session, 0, report));
            open->host.reset();
            open->window = std::make_unique<QualifyingReplay>(
                session, std::move(record), 340,
                title + " - " + std::string(session_label(kind)) + " laps so far");
            open->host = std::make_unique<toolkit::QtHost>(*open->window);
            open->host->show();
        } catch (const std::exception& e) {
            report_line(report, std::string("Cannot open the lap viewer: ") + e.what());
        }
    };
}

}  // namespace

int run_live_viewer(const ViewerOptions& options, SessionService& service,
                    const timing::SourceChoice& choice) {
    const bool demo = choice.name == "demo";
    timing::SourceOptions source = choice.options;
    source.report = service.reporter();
    LiveFollowerOptions follow;
    follow.feed = timing::live::live_options(source);
    follow.context.year = options.year;
    follow.context.kind = options.session_kind;

    DemoHub hub;
    std::optional<timing::Telemetry> reference_lap;
    double rotation = 0.0;
    if (demo) {
        hub = start_demo_hub(options, service);
        follow.feed.url = hub.hub->url();
        // The demo's hub is the program's own and takes any token: the user
        // needs none, and the demo shows car positions as a token would.
        follow.feed.token = "demo";
        // Its session is joined before the start, and no archive holds it.
        follow.feed.fetch_past = nullptr;
        follow.context.year = hub.session->year;
        follow.context.event = hub.session->event;
        reference_lap = service.reference_lap(*hub.session, options.year, options.round_number);
        rotation = get_circuit_rotation(*hub.session);
        if (reference_lap && !reference_lap->Distance.empty())
            follow.lap_length = reference_lap->Distance.back();
    }

    if (!follow.feed.token) {
        // The hub gives anyone timing, flags, messages and weather; the
        // window plays those, with no cars on the map.
        service.report(
            "No F1 TV token: live timing without car positions. For cars on the map, "
            "open Settings and use \"Sign in…\" (or \"Paste token…\"), or give the "
            "token in TARVELLA_ARCHIVE_TOKEN.");
    }
    auto follower = std::make_shared<LiveRaceFollower>(follow);
    service.report("Connecting to live timing at " + follow.feed.url + " ...");
    follower->start();
    std::optional<LiveStart> start;
    for (auto waited = 0s; !start && waited < kFirstFramesWait; waited += kStatusEvery) {
        start = follower->start_record(kStatusEvery);
        if (!start) {
            const auto status = follower->status();
            if (status.state == timing::live::LiveState::ended)
                break;
            service.report(
                "Live timing: " +
                std::string(status.connections > 0 ? "waiting for the first laps" : "connecting") +
                " (" + std::to_string(status.messages) + " messages so far)");
        }
    }
    if (!start) {
        service.report(
            "No live session to follow: the live-timing hub sent no laps yet. Outside "
            "a session the hub sends nothing.");
        return 1;
    }
    if (!reference_lap && follower->has_car_positions()) {
        reference_lap = choose_reference_lap(
            *start->session, [] { return std::shared_ptr<const timing::Session>(); },
            service.reporter());
        rotation = start->session->circuit_info.rotation;
    }
    if (!reference_lap && !follower->has_car_positions()) {
        // Timing alone: no lap to draw the track from, and no cars to put on
        // it; the map says why.
        reference_lap.emplace();
    }
    if (!reference_lap) {
        service.report("No lap with car positions yet: no track map to draw.");
        return 1;
    }

    RaceWindowOptions window = race_window_options(*start->session, options, service);
    window.title += " (live)";
    window.live = follower;
    // Qualifying is followed on the timing tower, in the order of best laps;
    // Q opens the lap viewer on the laps completed so far.
    if (is_qualifying(options.session_kind)) {
        window.leaderboard_mode = LeaderboardMode::Tower;
        window.open_lap_viewer =
            lap_viewer_opener(follower, options.session_kind, window.title, service.reporter());
    }
    // No tyre model yet: the session has no laps to fit it on; it is
    // fitted as they grow (RaceReplay::append).
    auto replay = std::make_unique<RaceReplay>(std::move(start->record), std::move(*reference_lap),
                                               rotation, std::unique_ptr<TyreHealthProvider>{});
    const QtApplicationScope<QApplication> qt;
    run_race_replay(std::move(replay), std::move(window), options.ready_file);
    follower->stop();
    return 0;
}

}  // namespace tarvella
