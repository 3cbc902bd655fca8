// The live-timing hub for the end-to-end run (tests/e2e/live_viewer_e2e.sh):
// plays the recorded 2025 Miami sprint, with car streams made up as the
// archive tests make them, as a running session on a loopback port.
//
//   live_test_hub STATIC_DIR URL_FILE ORDER_FILE [SPEED] [START_AT]
//
// Writes the hub's address to URL_FILE once it listens, and the classified
// order of the archive's own session of the same streams (three-letter codes,
// one line) to ORDER_FILE. Plays at SPEED times real time (default 40) from
// session time START_AT (default: a minute before the start), then stays up
// until it is killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "timing/archive/session_builder.h"
#include "timing/live/loopback_hub.h"
#include "timing_archive/recorded_topics.h"

namespace fs = std::filesystem;
using namespace tarvella;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: live_test_hub STATIC_DIR URL_FILE ORDER_FILE [SPEED] "
                     "[START_AT]\n");
        return 2;
    }
    const fs::path folder =
        fs::path(argv[1]) / "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint";
    constexpr double kStartUtc = 1746288000.0;  // the hub's offset 0
    timing::archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Sprint;
    testing::SyntheticOptions synthetic;
    synthetic.t0_utc = kStartUtc;
    const auto topics = testing::with_made_up_car_streams(testing::read_recorded_topics(folder),
                                                          context, synthetic);
    timing::archive::BuildReport report;
    const auto session = timing::archive::build_session(topics, context, report);
    std::string order;
    for (const timing::ResultRow& row : session->results)
        order += (order.empty() ? "" : " ") + row.Abbreviation;

    timing::live::HubOptions options;
    options.speed = argc > 4 ? std::atof(argv[4]) : 40.0;
    options.start_utc = kStartUtc;
    options.ping_interval = std::chrono::milliseconds(1000);
    double start = 0;
    for (const timing::Lap& lap : session->laps) {
        if (lap.LapStartTime && (start == 0 || *lap.LapStartTime < start))
            start = *lap.LapStartTime;
    }
    options.start_at = argc > 5 ? std::atof(argv[5]) : std::max(0.0, start - 60.0);
    timing::live::LoopbackHub hub(timing::live::hub_lines(topics), options);
    std::ofstream(argv[3]) << order << "\n";
    {
        const fs::path url_file = argv[2];
        std::ofstream(url_file.string() + ".part") << hub.url() << "\n";
        fs::rename(url_file.string() + ".part", url_file);
    }
    std::printf("live_test_hub: %s, %.0fx from %.0f s\n", hub.url().c_str(), options.speed,
                options.start_at);
    std::fflush(stdout);
    bool told = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!told && hub.finished()) {
            std::printf("live_test_hub: every line sent\n");
            std::fflush(stdout);
            told = true;
        }
    }
}
