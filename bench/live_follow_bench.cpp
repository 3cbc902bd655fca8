// What following a live race costs the live client: the recorded 2025 Miami
// sprint (2 h 13 min of feed, 20 cars, car streams made up in the archive's
// shape at the feed's own rates) played by the loopback hub as fast as the
// client takes it, recorded in a temporary cache. The CPU time of the whole
// process (client, recording and the hub itself, so an upper bound) divided
// by the session's length is the share of one core that following it at 1x
// takes to receive and record it. Then the builder's share: the same
// messages handed to the live decoder a second of session at a time, as they
// come at 1x (the session grown and built, and frames built for every second
// its samples cover, as the live follower does), from a minute before the
// start to the end; its CPU time over that stretch of session is the
// builder's share of one core. Prints `name: value unit` lines.
//
//   live_follow_bench [testdata folder]
//
// Target: < 5 % of one core.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "records/race_frames.h"
#include "timing/archive/session_builder.h"
#include "timing/live/live_feed.h"
#include "timing/live/live_recording.h"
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

    // The builder, a second of session at a time.
    const auto all_lines = timing::live::hub_lines(topics);
    timing::archive::BuildContext running = context;
    running.running = true;
    timing::archive::SessionDecoder decoder(running);
    double race_start = 0.0;
    {
        timing::archive::BuildReport report;
        const auto whole = timing::archive::build_session(topics, context, report);
        race_start = std::numeric_limits<double>::infinity();
        for (const timing::Lap& lap : whole->laps)
            race_start = std::min(race_start, lap.LapStartTime.value_or(race_start));
    }
    const double from = race_start - 60.0;
    std::size_t at = 0;
    std::optional<RaceFrameBasis> basis;
    RaceFrameCarry carry;
    std::size_t built = 0, frames = 0, builds = 0;
    double build_cpu = 0.0, longest_build = 0.0;
    for (double second = 0.0; at < all_lines.size(); second += 1.0) {
        timing::archive::TopicTexts more;
        for (; at < all_lines.size() && all_lines[at].offset < second; ++at) {
            const auto& line = all_lines[at];
            more[line.topic] += timing::live::format_offset(line.offset) + line.payload + "\r\n";
        }
        const bool timed = second >= from;
        const double before = cpu_seconds();
        for (const auto& [topic, text] : more)
            decoder.add(topic, text);
        if (!timed || more.empty())
            continue;
        timing::archive::BuildReport report;
        const auto session = decoder.build(report);
        if (!basis)
            basis = race_frame_basis(*session);
        if (basis) {
            const std::size_t to = covered_frames(*session, *basis);
            if (to > built) {
                frames += build_race_frames(*session, *basis, built, to, carry).size();
                built = to;
            }
            RaceRecord tables;
            refresh_race_record_tables(*session, *basis, tables);
        }
        const double spent = cpu_seconds() - before;
        build_cpu += spent;
        longest_build = std::max(longest_build, spent);
        ++builds;
    }
    const double followed = session_seconds - from;
    std::printf("live_build_builds: %zu builds\n", builds);
    std::printf("live_build_frames: %zu frames\n", frames);
    std::printf("live_build_longest: %.1f ms\n", 1000.0 * longest_build);
    std::printf("live_build_mean: %.1f ms\n",
                1000.0 * build_cpu / std::max<std::size_t>(1, builds));
    std::printf("live_build_cpu_share_at_1x: %.2f %%\n", 100.0 * build_cpu / followed);
    return 0;
}
