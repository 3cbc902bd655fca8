// Memory growth while following a 2-hour live session: the recorded 2025
// Miami sprint (2 h 13 min of feed, 20 cars, car streams made up in the
// archive's shape) played by the loopback hub at 20x, followed as the viewer
// does (the feed's recording, the follower's growing session and record, the
// window appending what grew and drawing once a second offscreen). Resident
// memory when the window opens and at the end; the growth is the difference.
// Prints `name: value unit` lines.
//
//   live_memory_bench [testdata folder]
//
// Target: growth < 200 MB.

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "live_replay/live_race_follower.h"
#include "process_memory.h"
#include "timing/archive/session_builder.h"
#include "timing/live/loopback_hub.h"
#include "timing_archive/recorded_topics.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace fs = std::filesystem;
using namespace tarvella;
using bench::status_mb;
using namespace std::chrono_literals;

namespace {}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(TARVELLA_TESTDATA_DIR);
    const fs::path folder =
        data / "timing-archive/static/2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint";
    if (!fs::is_directory(folder)) {
        std::printf("skipped: no recorded data at %s\n", folder.c_str());
        return 0;
    }
    timing::archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Sprint;
    timing::archive::TopicTexts topics =
        testing::with_made_up_car_streams(testing::read_recorded_topics(folder), context);
    timing::archive::BuildReport report;
    const auto whole = timing::archive::build_session(topics, context, report);
    const auto reference = whole->telemetry(*whole->fastest_lap());
    auto lines = timing::live::hub_lines(topics);
    const double session_seconds = lines.back().offset;
    topics.clear();

    timing::live::HubOptions hub_options;
    hub_options.speed = 20.0;
    hub_options.start_utc = 1746288000.0;
    timing::live::LoopbackHub hub(std::move(lines), hub_options);
    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_live_memory_" + std::to_string(getpid()));
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.token = "bench";
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context = context;
    options.lap_length = reference.Distance.back();
    auto follower = std::make_shared<LiveRaceFollower>(options);
    follower->start();
    auto first = follower->start_record(600s);
    if (!first) {
        std::printf("skipped: no frames from the hub\n");
        return 0;
    }
    RaceWindowOptions window_options;
    window_options.title = "bench";
    window_options.live = follower;
    TarvellaWindow window(std::make_unique<RaceReplay>(std::move(first->record), reference, 0.0,
                                                       std::unique_ptr<TyreHealthProvider>{}),
                          std::move(window_options));
    toolkit::OffscreenHost host(window);
    host.render();
    const double at_open = status_mb("VmRSS");
    const auto began = std::chrono::steady_clock::now();
    int ticks = 0;
    while (window.live_edge_text() && follower->status().state != timing::live::LiveState::ended) {
        host.update(1.0 / 60);
        if (++ticks % 60 == 0)
            host.render();
        std::this_thread::sleep_for(16ms);
    }
    for (int i = 0; i < 120; ++i) {  // what the last builds hand over
        host.update(1.0 / 60);
        std::this_thread::sleep_for(16ms);
    }
    host.render();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double at_end = status_mb("VmRSS");
    follower->stop();
    fs::remove_all(cache);
    std::printf("live_memory_session_length: %.0f s\n", session_seconds);
    std::printf("live_memory_wall_time: %.0f s\n", wall);
    std::printf("live_memory_frames: %d frames\n", window.replay().frame_count());
    std::printf("live_memory_rss_at_open: %.0f MB\n", at_open);
    std::printf("live_memory_rss_at_end: %.0f MB\n", at_end);
    std::printf("live_memory_rss_peak: %.0f MB\n", status_mb("VmHWM"));
    std::printf("live_memory_growth: %.0f MB\n", at_end - at_open);
    std::printf("live_memory_connections: %d connections\n", follower->status().connections);
    return 0;
}
