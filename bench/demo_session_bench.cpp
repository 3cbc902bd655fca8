// Build times and memory of demo sessions: a full race and a qualifying, and
// the generation of the demo circuits. A session's samples are made when first
// read: "load" figures read none (a viewer with its prepared record on disk),
// "build" figures read every lap. Prints "name: value unit" lines.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "timing/demo/circuit.h"
#include "timing/demo/world.h"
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
    using tarvella::SessionKind;
    using tarvella::timing::make_source;
    namespace demo = tarvella::timing::demo;
    auto source = make_source("demo");
    source->event_schedule(2024);

    // Every venue's circuit from scratch; the slowest one is what a first
    // session at that venue pays on top of its own build.
    double slowest_circuit = 0.0;
    const double circuits = seconds_of([&] {
        for (int venue = 0; venue < static_cast<int>(demo::venues().size()); ++venue)
            slowest_circuit =
                std::max(slowest_circuit, seconds_of([&] { demo::make_circuit(venue); }));
    });
    // A process makes a circuit once; warm that up so the figures below are
    // the cost of a session itself.
    demo::circuit_for_venue(demo::calendar_event(2024, 5).venue);

    const double race_load = seconds_of([&] { source->load_session(2024, 5, SessionKind::Race); });
    std::size_t samples = 0;
    const double race = seconds_of([&] {
        const auto session = source->load_session(2024, 5, SessionKind::Race);
        for (const auto& t : session->lap_telemetry)
            samples += t.size();
    });
    const double rss = peak_rss_mb();
    const double quali_load =
        seconds_of([&] { source->load_session(2024, 5, SessionKind::Qualifying); });

    std::printf("demo_circuits_build_time: %.3f s\n", circuits);
    std::printf("demo_circuit_slowest_build_time: %.3f s\n", slowest_circuit);
    std::printf("demo_race_load_time: %.3f s\n", race_load);
    std::printf("demo_race_build_time: %.3f s\n", race);
    std::printf("demo_race_peak_rss: %.1f MB\n", rss);
    std::printf("demo_race_samples: %zu samples\n", samples);
    std::printf("demo_quali_load_time: %.3f s\n", quali_load);
    return 0;
}
