// Message received to pixel on screen while following a live race at 1x with
// 20 cars: a demo race played live by the loopback hub from just before its
// start, the follower building the growing record as the viewer does, and a
// loop standing in for the window's ticks (60 a second: take what grew,
// append it, build the view, draw the whole window offscreen). A frame's
// latency runs from the moment the hub sent the newest sample in it (the
// hub's clock, which starts with the subscription) to the end of the first
// draw that can show it. Prints `name: value unit` lines.
//
//   live_pixel_bench [seconds of session, default 60]
//
// Target: median < 50 ms.

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "live_replay/live_race_follower.h"
#include "timing/live/loopback_hub.h"
#include "timing/live/session_streams.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace fs = std::filesystem;
using namespace tarvella;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const auto demo = timing::make_source("demo")->load_session(2025, 12, SessionKind::Race);
    double start = std::numeric_limits<double>::infinity();
    for (const timing::Lap& lap : demo->laps)
        start = std::min(start, lap.LapStartTime.value_or(start));
    timing::live::StreamOptions streams;
    streams.t0_utc = 1'760'000'000.0;
    streams.session_path = "demo-live/pixel-bench/";
    timing::live::HubOptions hub_options;
    hub_options.start_at = start - 2.0;
    hub_options.start_utc = streams.t0_utc;
    timing::live::LoopbackHub hub(
        timing::live::hub_lines(timing::live::session_streams(*demo, streams)), hub_options);

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_pixel_" + std::to_string(getpid()));
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.token = "bench";
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context.year = 2025;
    const auto reference = demo->telemetry(*demo->fastest_lap());
    options.lap_length = reference.Distance.back();
    auto follower = std::make_shared<LiveRaceFollower>(options);
    follower->start();
    // The hub's clock starts with the subscription.
    while (follower->status().connections == 0)
        std::this_thread::sleep_for(1ms);
    const auto subscribed = Clock::now();
    auto first = follower->start_record(120s);
    if (!first) {
        std::printf("skipped: no frames from the hub\n");
        return 0;
    }
    // The recording's clock starts with the first feed message, which the
    // hub sends at the subscription: live session time t was sent at
    // `subscribed` + t.
    const double origin_in_session = 0.0;
    // Session time of frame i: the record's origin + i x DT; the origin is
    // the earliest sample, which the first growth holds at frame 0.
    const double record_origin = [&] {
        double earliest = std::numeric_limits<double>::infinity();
        for (const auto& tel : first->session->lap_telemetry)
            if (!tel.SessionTime.empty())
                earliest = std::min(earliest, tel.SessionTime.front());
        return earliest;
    }();
    RaceWindowOptions window_options;
    window_options.title = "bench";
    window_options.live = follower;
    TarvellaWindow window(std::make_unique<RaceReplay>(std::move(first->record), reference, 0.0,
                                                       std::unique_ptr<TyreHealthProvider>{}),
                          std::move(window_options));
    toolkit::OffscreenHost host(window);
    host.render();

    std::vector<double> latencies;  // ms
    const auto end = subscribed + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const int before = window.replay().frame_count();
        host.update(1.0 / 60);
        host.render();
        const auto drawn = Clock::now();
        for (int i = before; i < window.replay().frame_count(); ++i) {
            const double session_time = record_origin + i * DT;
            const auto sent =
                subscribed + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(session_time - origin_in_session));
            latencies.push_back(std::chrono::duration<double, std::milli>(drawn - sent).count());
        }
        std::this_thread::sleep_for(16ms);
    }
    follower->stop();
    fs::remove_all(cache);
    if (latencies.empty()) {
        std::printf("skipped: nothing grew\n");
        return 0;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("live_pixel_frames: %zu frames\n", latencies.size());
    std::printf("live_pixel_cars: %zu cars\n", demo->drivers.size());
    std::printf("live_pixel_latency_median: %.0f ms\n", latencies[latencies.size() / 2]);
    std::printf("live_pixel_latency_p90: %.0f ms\n", latencies[latencies.size() * 9 / 10]);
    return 0;
}
