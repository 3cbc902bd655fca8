// Race record figures on a full-length demo race: building it from a loaded
// session with 2 workers, storing and loading the computed-data file (2
// workers, and the load on the calling thread alone), the file's size and
// the record's memory. Prints `name: value unit` lines.
//
//   race_telemetry_bench [year] [round]     (default: the demo's 2024 round 1)
//
// Targets: build < 0.3 s, load < 0.1 s, file < 60 MB, record < 250 MB.
// Step figures (each step of the build; zstd alone; touching fresh memory of
// the record's size) show where the time of a build or a load goes.

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/huge_page_heap.h"
#include "records/computed_data_container.h"
#include "records/race_record_file.h"
#include "records/race_telemetry.h"
#include "timing/source.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of the whole process (all threads).
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds to obtain and first touch `mb` MB of memory never used before by
// the process (a fresh mapping), in 4 KiB pages or with transparent huge
// pages asked for as the viewer's heap asks for them: the floor under building
// or loading a record of that size on this machine (page faults are slow on a
// virtual machine).
double fresh_memory_seconds(double mb, bool huge_pages) {
    const auto bytes = static_cast<std::size_t>(mb * 1024.0 * 1024.0);
    void* region =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return -1.0;
    if (huge_pages)
        ::madvise(region, bytes, MADV_HUGEPAGE);
    const auto start = Clock::now();
    auto* bytes_at = static_cast<volatile char*>(region);
    for (std::size_t at = 0; at < bytes; at += 4096)
        bytes_at[at] = 1;
    const double seconds = seconds_since(start);
    ::munmap(region, bytes);
    return seconds;
}

// Seconds zstd takes to decompress everything after the header (the head and
// every segment, one frame after another) into a small reused buffer on one
// thread: the part of a load that does not depend on the record's layout.
double decompress_only_seconds(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = Clock::now();
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    ZSTD_inBuffer input{bytes.data() + tarvella::CONTAINER_HEADER_SIZE,
                        bytes.size() - tarvella::CONTAINER_HEADER_SIZE, 0};
    std::vector<char> scratch(1 << 20);
    while (input.pos < input.size) {
        ZSTD_outBuffer output{scratch.data(), scratch.size(), 0};
        if (ZSTD_isError(ZSTD_decompressStream(dctx.get(), &output, &input)))
            return -1.0;
    }
    return seconds_since(start);
}

// Bytes the allocator has handed out and not had back.
double heap_in_use_mb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void figure(const char* name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Runs fn with the builder's progress lines kept off the report.
template <class F>
auto quietly(F fn) {
    std::ostringstream sink;
    auto* previous = std::cout.rdbuf(sink.rdbuf());
    try {
        auto result = fn();
        std::cout.rdbuf(previous);
        return result;
    } catch (...) {
        std::cout.rdbuf(previous);
        throw;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvella;
    use_huge_page_heap();  // measure the heap the viewer runs with
    const int year = argc > 1 ? std::atoi(argv[1]) : 2024;
    const int round = argc > 2 ? std::atoi(argv[2]) : 1;

    auto source = timing::make_source("demo");
    auto start = Clock::now();
    const auto session = source->load_session(year, round, SessionKind::Race);
    figure("session_load_time", seconds_since(start), "s");
    // The demo source makes a lap's samples when first read: make them all
    // now, so that the build below is timed on a session that holds them.
    start = Clock::now();
    std::size_t samples = 0;
    for (const auto& lap : session->lap_telemetry)
        samples += lap.size();
    figure("session_samples_time", seconds_since(start), "s");
    figure("session_samples", static_cast<double>(samples), "samples");

    start = Clock::now();
    double cpu_start = cpu_seconds();
    // Each step's wall time from the builder, and the process's CPU time
    // (both workers) over the same step: on a busy machine the CPU figure
    // shows what the step costs, the wall figure what it waited for too.
    struct Step {
        std::string name;
        double seconds = 0;
        double cpu_seconds = 0;
    };
    std::vector<Step> steps;
    double step_cpu_start = cpu_start;
    RaceRecord built = quietly([&] {
        return build_race_record(*session, 2, {}, [&](std::string_view step, double seconds) {
            const double now = cpu_seconds();
            steps.push_back({std::string(step), seconds, now - step_cpu_start});
            step_cpu_start = now;
        });
    });
    figure("build_time_2_workers", seconds_since(start), "s");
    figure("build_cpu_time_2_workers", cpu_seconds() - cpu_start, "s");
    for (const Step& step : steps) {
        figure(("build_step_" + step.name + "_time").c_str(), step.seconds, "s");
        figure(("build_step_" + step.name + "_cpu_time").c_str(), step.cpu_seconds, "s");
    }
    malloc_trim(0);

    std::size_t entries = 0;
    for (const auto& frame : built.frames)
        entries += frame.drivers.size();
    figure("frames", static_cast<double>(built.frames.size()), "frames");
    figure("driver_entries", static_cast<double>(entries), "entries");
    const double laid_out = (static_cast<double>(built.frames.size()) * sizeof(Frame) +
                             static_cast<double>(entries) * sizeof(DriverEntry)) /
                            (1024.0 * 1024.0);
    figure("record_size_computed", laid_out, "MB");

    const fs::path folder =
        fs::temp_directory_path() / ("tarvella-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / (std::string("race") + RACE_RECORD_EXTENSION);
    start = Clock::now();
    write_race_record_file(file, built);
    figure("file_write_time", seconds_since(start), "s");
    figure("file_size", static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0), "MB");

    RaceRecord reference = std::move(built);
    double best_load = 1e9;
    double best_load_cpu = 1e9;
    double heap_growth = 0.0;
    double rss_growth = 0.0;
    for (int run = 0; run < 3; ++run) {
        malloc_trim(0);
        const double heap_before = heap_in_use_mb();
        const double rss_before = resident_mb();
        start = Clock::now();
        cpu_start = cpu_seconds();
        RaceRecord loaded = read_race_record_file(file);
        best_load = std::min(best_load, seconds_since(start));
        best_load_cpu = std::min(best_load_cpu, cpu_seconds() - cpu_start);
        heap_growth = std::max(heap_growth, heap_in_use_mb() - heap_before);
        rss_growth = std::max(rss_growth, resident_mb() - rss_before);
        if (run == 0 && !(loaded == reference)) {
            std::fprintf(stderr, "the loaded record differs from the built one\n");
            return 1;
        }
        if (run == 0) {
            // Measure the loaded record alone: drop the built one first.
            reference = RaceRecord{};
            malloc_trim(0);
        }
    }
    figure("file_load_time", best_load, "s");
    {
        double best_one = 1e9;
        for (int run = 0; run < 3; ++run) {
            malloc_trim(0);
            start = Clock::now();
            const RaceRecord one = read_race_record_file(file, 1);
            best_one = std::min(best_one, seconds_since(start));
        }
        figure("file_load_time_1_worker", best_one, "s");
    }
    figure("file_load_cpu_time", best_load_cpu, "s");
    figure("record_memory_heap", heap_growth, "MB");
    figure("record_memory_rss_growth", rss_growth, "MB");

    figure("fresh_memory_touch_time_same_size_4k_pages", fresh_memory_seconds(heap_growth, false),
           "s");
    figure("fresh_memory_touch_time_same_size_huge_pages", fresh_memory_seconds(heap_growth, true),
           "s");
    figure("file_decompress_only_time", decompress_only_seconds(file), "s");

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
