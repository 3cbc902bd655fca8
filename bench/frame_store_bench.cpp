// A race's frames held whole against frames decoded around the playhead, in
// one run. Writes three record files into a temporary folder: the demo race
// (2025 round 12, about 90 minutes), a synthetic 3-hour race made from it (the
// first half, a 90-minute red flag with every car standing, the second half)
// and a crafted file of 3 MB (20 million empty frames in a head that
// compresses to nothing, then one incompressible segment). Each figure then
// comes from a process of its own, so that its peak resident memory is its
// own:
//   whole_*: the record read whole, as the viewer reads it today
//   store_*: the file opened as a frame store; the whole race played at 256x
//            with one frame read every 1/60 s of wall time (frame wait p99),
//            then 200 seeks to frames spread over the race (median, p99)
//   crafted_*: the crafted file read both ways (it must be refused as damaged)
// Prints `name: value unit` lines.
//   frame_store_bench

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/huge_page_heap.h"
#include "process_memory.h"
#include "records/race_record_file.h"
#include "records/race_telemetry.h"
#include "support/crafted_record_file.h"
#include "timing/source.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tarvella;
using bench::status_mb;
using Clock = std::chrono::steady_clock;

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The demo race with a red flag of 90 minutes in its middle: every car stands
// where it was, then the second half follows, its times moved on.
RaceRecord with_red_flag(const RaceRecord& race) {
    RaceRecord out = race;
    out.frames.clear();
    const std::size_t half = race.frames.size() / 2;
    out.frames.assign(race.frames.begin(), race.frames.begin() + static_cast<long>(half));
    const Frame stopped = race.frames[half];
    const std::size_t red = 90 * 60 * FPS;
    for (std::size_t k = 0; k < red; ++k) {
        Frame f = stopped;
        f.t = stopped.t + static_cast<double>(k) * DT;
        for (auto& e : f.drivers) {
            e.speed = 0;
            e.throttle = 0;
            e.gear = 0;
        }
        out.frames.push_back(std::move(f));
    }
    const double shift = static_cast<double>(red) * DT;
    for (std::size_t f = half; f < race.frames.size(); ++f) {
        Frame moved = race.frames[f];
        moved.t += shift;
        out.frames.push_back(std::move(moved));
    }
    out.track_statuses.push_back({"5", stopped.t, stopped.t + shift});
    out.history = scan_race_history(out.frames.size(), out.lap_length,
                                    [&](std::size_t i) -> const Frame& { return out.frames[i]; });
    return out;
}

// 20 million frames without cars, zero deltas in a head compressed as a
// stream, and one incompressible segment of 3 MB after it.
void write_crafted_file(const fs::path& path) {
    constexpr std::uint32_t kFrames = 20'000'000;
    const std::string segment = crafted::incompressible(3 << 20);
    std::ofstream(path, std::ios::binary) << crafted::file_with_streamed_head(
        crafted::empty_payload_head(kFrames), std::size_t{kFrames} * 15,
        crafted::kNoWeatherNorMessages + crafted::segment_table_of(segment, kFrames, 0), segment);
}

int prepare(const fs::path& folder) {
    auto source = timing::make_source("demo");
    const auto session = source->load_session(2025, 12, SessionKind::Race);
    const RaceRecord race = build_race_record(*session, 2, {}, {});
    write_race_record_file(folder / "race90.trec", race);
    write_race_record_file(folder / "race180.trec", with_red_flag(race));
    write_crafted_file(folder / "crafted.trec");
    return 0;
}

int measure_whole(const fs::path& file, const std::string& name) {
    const auto start = Clock::now();
    try {
        const RaceRecord record = read_race_record_file(file);
        figure(name + "_frames", static_cast<double>(record.frames.size()), "frames");
    } catch (const RaceRecordFileError& e) {
        std::printf("%s_refused: %s\n", name.c_str(), e.what());
    }
    figure(name + "_read_time", ms_since(start), "ms");
    figure(name + "_peak_rss", status_mb("VmHWM"), "MB");
    return 0;
}

int measure_store(const fs::path& file, const std::string& name) {
    auto start = Clock::now();
    RaceRecordFrames opened;
    try {
        opened = open_race_record_frames(file);
    } catch (const RaceRecordFileError& e) {
        std::printf("%s_refused: %s\n", name.c_str(), e.what());
        figure(name + "_peak_rss", status_mb("VmHWM"), "MB");
        return 0;
    }
    figure(name + "_open_time", ms_since(start), "ms");
    const FrameStore& frames = *opened.frames;
    const std::size_t n = frames.size();

    // The whole race at 256x: one frame every 1/60 s of wall time.
    constexpr double kSpeed = 256;
    constexpr double kTick = 1.0 / 60;
    const double per_tick = kSpeed * FPS * kTick;
    std::vector<double> waits;
    auto next_tick = Clock::now();
    for (double at = 0; at < static_cast<double>(n); at += per_tick) {
        const auto i = static_cast<std::size_t>(at);
        const auto t0 = Clock::now();
        frames.play_hint(i, kSpeed * FPS);
        const Frame& frame = frames.frame(i);
        waits.push_back(ms_since(t0));
        if (frame.drivers.size() > 255)
            std::abort();
        next_tick += std::chrono::microseconds(static_cast<long>(kTick * 1e6));
        std::this_thread::sleep_until(next_tick);
    }
    figure(name + "_play_256x_frame_wait_median", percentile(waits, 0.5), "ms");
    figure(name + "_play_256x_frame_wait_p99", percentile(waits, 0.99), "ms");
    figure(name + "_play_256x_frame_wait_max", percentile(waits, 1.0), "ms");

    // Seeks spread over the race, paused, each a frame far from the last.
    std::vector<double> seeks;
    for (std::size_t k = 0; k < 200; ++k) {
        const std::size_t i = (k * 7919 * 25) % n;
        const auto t0 = Clock::now();
        frames.play_hint(i, 0);
        (void)frames.frame(i);
        seeks.push_back(ms_since(t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    figure(name + "_seek_median", percentile(seeks, 0.5), "ms");
    figure(name + "_seek_p99", percentile(seeks, 0.99), "ms");
    figure(name + "_peak_rss", status_mb("VmHWM"), "MB");
    return 0;
}

// Runs this program again with `args`; its output goes to ours.
int run_self(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    argv.push_back(self.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    use_huge_page_heap();  // the heap the viewer runs with
    if (argc == 3 && std::string_view(argv[1]) == "prepare")
        return prepare(argv[2]);
    if (argc == 4 && std::string_view(argv[1]) == "whole")
        return measure_whole(argv[2], argv[3]);
    if (argc == 4 && std::string_view(argv[1]) == "store")
        return measure_store(argv[2], argv[3]);

    const fs::path folder =
        fs::temp_directory_path() / ("frame_store_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    int failed = run_self({"prepare", folder.string()});
    for (const auto& [file, name] :
         std::vector<std::pair<std::string, std::string>>{{"race90.trec", "race_90min"},
                                                          {"race180.trec", "race_3h_red_flag"},
                                                          {"crafted.trec", "crafted_3mb"}}) {
        const fs::path path = folder / file;
        if (!failed)
            figure(name + "_file_size", static_cast<double>(fs::file_size(path)) / 1e6, "MB");
        if (!failed)
            failed = run_self({"whole", path.string(), "whole_" + name});
        if (!failed)
            failed = run_self({"store", path.string(), "store_" + name});
    }
    fs::remove_all(folder);
    return failed;
}
