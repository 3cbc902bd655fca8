// Build times and memory of demo sessions: a full race and a qualifying.
// Prints "name: value unit" lines.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "timing/source.h"

namespace {

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

template <class F>
double seconds_of(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    using tarvella::timing::make_source;
    auto source = make_source("demo");
    // Circuits are generated once per process; warm that up so the figures
    // below are the cost of a session itself.
    source->event_schedule(2024);

    std::size_t samples = 0;
    const double race = seconds_of([&] {
        const auto session = source->load_session(2024, 5, "R");
        for (const auto& t : session->lap_telemetry)
            samples += t.size();
    });
    const double rss = peak_rss_mb();
    const double quali = seconds_of([&] { source->load_session(2024, 5, "Q"); });

    std::printf("demo_race_build_time: %.3f s\n", race);
    std::printf("demo_race_peak_rss: %.1f MB\n", rss);
    std::printf("demo_race_samples: %zu samples\n", samples);
    std::printf("demo_quali_build_time: %.3f s\n", quali);
    return 0;
}
