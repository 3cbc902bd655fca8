// Message received to pixel on screen while following a live race at 1x with
// 20 cars: a demo race played live by the loopback hub from just before its
// start, the follower building the growing record as the viewer does, and a
// loop standing in for the window's ticks (60 a second: take what grew,
// append it, build the view, draw the whole window offscreen). A frame's
// latency runs from the moment the client received the message that covers
// its time (the first message whose stamp, on the recording's clock, is at
// or after the frame's time, as the feed's status tells it; a watcher thread
// notes each) to the end of the first draw that can show it. Prints `name: value unit` lines.
//
//   live_pixel_bench [seconds of session, default 60]
//
// Target: median < 50 ms.

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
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
    // When the live edge (the newest message's stamp) reached each value.
    std::mutex edges_mutex;
    std::vector<std::pair<double, Clock::time_point>> edges;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        std::optional<double> last;
        while (watching) {
            const auto status = follower->status();
            const auto edge = status.last_offset;
            if (edge && edge != last) {
                const std::lock_guard lock(edges_mutex);
                edges.emplace_back(*edge, status.last_received);
                last = edge;
            }
            std::this_thread::sleep_for(200us);
        }
    });
    const auto subscribed = Clock::now();
    auto first = follower->start_record(120s);
    if (!first) {
        std::printf("skipped: no frames from the hub\n");
        return 0;
    }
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
        const std::lock_guard lock(edges_mutex);
        for (int i = before; i < window.replay().frame_count(); ++i) {
            const double frame_time = record_origin + i * DT;
            const auto covering = std::find_if(edges.begin(), edges.end(), [&](const auto& edge) {
                return edge.first >= frame_time - 1e-3;
            });
            if (covering == edges.end() || i == 0)
                continue;  // covered before the watcher looked (the first frames)
            latencies.push_back(
                std::chrono::duration<double, std::milli>(drawn - covering->second).count());
        }
        std::this_thread::sleep_for(16ms);
    }
    watching = false;
    watcher.join();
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
