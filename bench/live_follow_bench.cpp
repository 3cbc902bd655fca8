// What following a live race costs the live client: the recorded 2025 Miami
// sprint (2 h 13 min of feed, 20 cars, car streams made up in the archive's
// shape at the feed's own rates) played by the loopback hub as fast as the
// client takes it, recorded in a temporary cache. The CPU time of the whole
// process (client, recording and the hub itself, so an upper bound) divided
// by the session's length is the share of one core that following it at 1x
// takes, beyond drawing. Prints `name: value unit` lines.
//
//   live_follow_bench [testdata folder]
//
// Target: < 5 % of one core.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "timing/archive/session_builder.h"
#include "timing/live/live_feed.h"
#include "timing/live/loopback_hub.h"
#include "timing_archive/recorded_topics.h"

namespace fs = std::filesystem;
using namespace tarvella;
using namespace std::chrono_literals;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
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
    const timing::archive::TopicTexts topics =
        testing::with_made_up_car_streams(testing::read_recorded_topics(folder), context);
    auto lines = timing::live::hub_lines(topics);
    const double session_seconds = lines.back().offset;
    const std::size_t line_count = lines.size();

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_live_bench_" + std::to_string(getpid()));
    timing::live::HubOptions hub_options;
    hub_options.speed = 1e6;  // as fast as the client reads
    hub_options.start_utc = 1746288000.0;
    timing::live::LoopbackHub hub(std::move(lines), hub_options);
    timing::live::LiveOptions options;
    options.url = hub.url();
    options.token = "bench";
    options.cache_dir = cache;
    options.report = [](std::string_view) {};
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::size_t recorded_bytes = 0;
    {
        timing::live::LiveFeed feed(options);
        feed.start();
        feed.wait_until_ended(600s);
        for (const auto& [topic, text] : feed.texts())
            recorded_bytes += text.size();
    }
    const double cpu = cpu_seconds() - cpu_before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    fs::remove_all(cache);
    std::printf("live_follow_messages: %zu messages\n", line_count);
    std::printf("live_follow_session_length: %.0f s\n", session_seconds);
    std::printf("live_follow_wall_time: %.2f s\n", wall);
    std::printf("live_follow_cpu_time: %.2f s\n", cpu);
    std::printf("live_follow_recording: %.1f MB\n", static_cast<double>(recorded_bytes) / 1e6);
    std::printf("live_follow_cpu_share_at_1x: %.3f %%\n", 100.0 * cpu / session_seconds);
    return 0;
}
