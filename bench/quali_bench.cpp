// Qualifying viewer figures on the demo source (2024 round 5 qualifying by
// default): building the qualifying record with 2 workers, writing and
// reloading its computed-data file, the file's size, installing a stored lap
// on a click, and a full qualifying frame drawn at 1920 x 1080 with charts,
// map, comparison and panels. Prints `name: value unit` lines; medians of a
// few runs (the machine is shared, so figures are noisy).

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "f1_data/quali_record_file.h"
#include "f1_data/quali_telemetry.h"
#include "interfaces/qualifying_replay.h"
#include "lib/huge_page_heap.h"
#include "timing/demo/demo_source.h"
#include "toolkit/offscreen_host.h"

namespace {

using namespace tarvella;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: on a shared, loaded machine the wall time mostly
// measures the other processes.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    restart_with_huge_page_heap(argv);  // measure the heap the viewer runs with
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int year = argc > 1 ? std::atoi(argv[1]) : 2024;
    const int round = argc > 2 ? std::atoi(argv[2]) : 5;

    timing::demo::DemoSource source;
    const auto session = source.load_session(year, round, "Q");

    // The build prints a line per driver; keep the figures readable.
    std::vector<double> build_ms;
    QualifyingRecord record;
    for (int i = 0; i < 5; ++i) {
        std::ostringstream sink;
        auto* old = std::cout.rdbuf(sink.rdbuf());
        const auto start = Clock::now();
        record = build_quali_record(*session, 2);
        build_ms.push_back(ms_since(start));
        std::cout.rdbuf(old);
    }
    std::printf("quali_record_build_2_workers_median: %.1f ms\n", median(build_ms));

    const auto path = std::filesystem::temp_directory_path() / "tarvella_quali_bench.trec";
    write_quali_record_file(path, record);
    std::printf("quali_record_file_size: %.2f MB\n",
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    std::vector<double> load_ms, load_cpu_ms;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        const QualifyingRecord back = read_quali_record_file(path);
        load_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        load_ms.push_back(ms_since(start));
        if (back != record) {
            std::fprintf(stderr, "reloaded record differs\n");
            return 1;
        }
    }
    std::filesystem::remove(path);
    std::printf("quali_record_load_median: %.2f ms\n", median(load_ms));
    std::printf("quali_record_load_cpu_median: %.2f ms\n", median(load_cpu_ms));

    auto data = std::make_shared<const QualifyingRecord>(std::move(record));
    QualifyingReplay window(session, data);
    toolkit::OffscreenHost host(window);  // maximised: 1920 x 1080
    const std::string pole = data->results.front().code;
    const std::string second = data->results.at(1).code;

    {
        std::vector<double> empty_ms;
        for (int i = 0; i < 60; ++i) {
            const auto start = Clock::now();
            host.render();
            empty_ms.push_back(ms_since(start));
        }
        std::printf("quali_draw_without_lap_median: %.3f ms\n", median(empty_ms));
    }
    std::vector<double> install_us;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        window.load_driver_telemetry(i % 2 ? pole : second, i % 2 ? "Q1" : "Q3");
        install_us.push_back(ms_since(start) * 1000.0);
    }
    std::printf("quali_lap_install_median: %.1f us\n", median(install_us));
    std::printf("quali_lap_install_max: %.1f us\n",
                *std::max_element(install_us.begin(), install_us.end()));

    // Second driver's Q3 against the pole lap; the help popup open. Frames
    // spread over the whole lap so traces of every length are drawn.
    window.load_driver_telemetry(second, "Q3");
    window.on_key_press(toolkit::Key::H, 0);
    const int n_frames = window.state().clock().n_frames();
    std::vector<double> draw_ms, draw_cpu_ms;
    for (int i = 0; i < 330; ++i) {
        host.update(static_cast<double>(n_frames) / 25.0 / 400.0);
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        host.render();
        if (i >= 30) {
            draw_ms.push_back(ms_since(start));
            draw_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        }
    }
    std::printf("quali_draw_1920x1080_cpu_median: %.3f ms\n", median(draw_cpu_ms));
    std::sort(draw_ms.begin(), draw_ms.end());
    std::printf("quali_draw_1920x1080_median: %.3f ms\n", draw_ms[draw_ms.size() / 2]);
    std::printf("quali_draw_1920x1080_p90: %.3f ms\n", draw_ms[draw_ms.size() * 9 / 10]);
    if (argc > 3)
        host.save_png(argv[3]);
    return 0;
}
