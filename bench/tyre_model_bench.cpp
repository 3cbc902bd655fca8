// Tyre model costs on a full race: one fit of the laps table (target under
// 50 ms) and one uncached health query (target under 100 us). Prints
// "name: value unit" lines.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "timing/source.h"
#include "tyre_model/bayesian_tyre_model.h"
#include "tyre_model/tyre_degradation_integrator.h"

namespace {

using Clock = std::chrono::steady_clock;

// 20 drivers x 60 laps, two dry stints each, for when the demo source fails.
tarvella::timing::LapsTable synthetic_race() {
    // Compounds are picked by (d + stint) % 3, so each driver changes compound at the stop and
    // neighbouring drivers start on different ones: driver 0 runs MEDIUM then HARD, driver 1 HARD
    // then SOFT.
    static const char* compounds[] = {"SOFT", "MEDIUM", "HARD"};
    tarvella::timing::LapsTable laps;
    for (int d = 0; d < 20; ++d) {
        const std::string driver = "D" + std::to_string(10 + d);
        for (int lap = 1; lap <= 60; ++lap) {
            // Laps 1 to 25 form stint 1 and laps 26 to 60 stint 2; the tyre age restarts at the
            // stop, so lap 26 has age 1.
            const int stint = lap <= 25 ? 1 : 2;
            const int age = stint == 1 ? lap : lap - 25;
            tarvella::timing::Lap row;
            row.Driver = driver;
            row.LapNumber = lap;
            // The lap time is a 90 s base, plus a term falling by 0.032 × 1.6 s each lap that
            // stays positive through lap 60, plus 0.05 s per lap of tyre age, plus a repeatable 0
            // to 0.4 s spread from (lap*7 + d*3) % 5. For driver 0 on lap 1: 90 + 3.52 + 0.05 +
            // 0.2 = 93.77 s.
            row.LapTime = 90.0 + 0.032 * std::max(0.0, 110.0 - (lap - 1) * 1.6) + 0.05 * age +
                          0.1 * ((lap * 7 + d * 3) % 5);
            row.Compound = compounds[(d + stint) % 3];
            row.Stint = stint;
            // Every driver gets the same fixed pit-in time on lap 25 and pit-out time on lap 26,
            // marking the single stop between the two stints.
            if (lap == 25)
                row.PitInTime = 2000.0;
            if (lap == 26)
                row.PitOutTime = 2030.0;
            laps.push_back(row);
        }
    }
    return laps;
}

// Runs `work` `runs` times and returns the middle of the sorted wall times; with the odd counts
// used here (21 and 5) that is the true median, e.g. index 2 of 5. `runs` must be at least 1.
template <class F>
double median_seconds(int runs, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    using namespace tarvella;
    std::string source_name = "demo 2024 round 1";
    std::shared_ptr<const timing::Session> session;
    try {
        session = timing::make_source("demo")->load_session(2024, 1, SessionKind::Race);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo source unavailable (%s), using a synthetic race\n", e.what());
    }
    // When the demo load throws, `session` stays null and the synthetic table is used instead.
    const timing::LapsTable laps = session ? session->laps : synthetic_race();
    if (!session)
        source_name = "synthetic";
    // Drivers are kept in the order they first appear, each once, so the queries below cycle
    // through them evenly.
    std::vector<std::string> drivers;
    for (const timing::Lap& lap : laps) {
        if (std::find(drivers.begin(), drivers.end(), lap.Driver) == drivers.end())
            drivers.push_back(lap.Driver);
    }
    int max_lap = 0;
    for (const timing::Lap& lap : laps)
        max_lap = std::max(max_lap, lap.LapNumber);

    // The model's progress lines are not part of the cost being measured.
    std::ostringstream sink;
    // Console output is redirected for both timed sections and restored only after the query
    // batch. Each run empties the sink so it does not grow from run to run; that clearing falls
    // inside the timed work.
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());

    const double fit_s = median_seconds(21, [&] {
        BayesianTyreDegradationModel model;
        model.fit(laps);
        sink.str("");
    });

    // The integrator is built from the laps table alone, with no session pointer, and set up once
    // outside the timed batch, so only the health queries are measured.
    TyreDegradationIntegrator integrator(nullptr, laps);
    integrator.initialize_from_session();
    sink.str("");
    const int queries = 2000;
    std::size_t answered = 0;
    const double batch_s = median_seconds(5, [&] {
        for (int i = 0; i < queries; ++i) {
            const std::string& driver = drivers[static_cast<std::size_t>(i) % drivers.size()];
            // The lap runs from 2 to max_lap: with 60 laps the modulus is 59, so query 1 asks for
            // lap 9. The max(1, …) keeps the modulus from being zero when max_lap is 1 or less;
            // every query then asks for lap 2.
            const int lap = 2 + (i * 7) % std::max(1, max_lap - 1);
            // `answered` adds up over all 5 batches, so the printed count is at most 5 × 2000.
            answered += integrator.get_tyre_health(driver, lap, std::nullopt, true) ? 1 : 0;
        }
        sink.str("");
    });
    std::cout.rdbuf(console);

    std::printf("tyre_model_source: %s (%zu laps, %zu drivers)\n", source_name.c_str(), laps.size(),
                drivers.size());
    std::printf("tyre_model_fit_race: %.3f ms\n", fit_s * 1e3);
    // The per-query figure is the median batch time divided by the 2000 queries in a batch.
    std::printf("tyre_model_uncached_health_query: %.2f us\n", batch_s / queries * 1e6);
    std::printf("tyre_model_queries_answered: %zu\n", answered);
    return 0;
}
