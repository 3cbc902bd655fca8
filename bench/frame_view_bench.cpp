// Building the FrameView of one frame (running order, gaps, leader lap,
// retirements, tyre health) over a full demo race, sampled across the race.
// Prints `name: value unit` lines.
//
// Target: < 50 us per frame. Also the one-off derivation of the race's
// moments (`[` / `]`) when the window opens.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "records/race_telemetry.h"
#include "replay/frame_view.h"
#include "replay/pit_rejoin.h"
#include "replay/race_moments.h"
#include "replay/race_replay.h"
#include "timing/source.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median microseconds of building the view of `samples` frames spread over the
// race, `passes` times each (the first pass warms caches).
double median_build_us(const tarvella::FrameViewBuilder& builder, int n_frames,
                       tarvella::TyreHealthProvider* tyres) {
    constexpr int kSamples = 2000;
    tarvella::FrameView view;
    std::vector<double> us;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kSamples; ++k) {
            const int frame = static_cast<int>(static_cast<long long>(k) * n_frames / kSamples);
            const auto start = Clock::now();
            builder.build(frame, tyres, view);
            const auto end = Clock::now();
            if (pass == 1)
                us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

}  // namespace

int main() {
    using namespace tarvella;
    const auto source = timing::make_source("demo");
    const auto session = source->load_session(2025, 12, SessionKind::Race);
    std::ostringstream quiet;
    auto* old = std::cout.rdbuf(quiet.rdbuf());  // the builder's progress lines
    RaceRecord record = build_race_record(*session, 2);
    auto tyres = make_degradation_integrator(session);
    std::cout.rdbuf(old);

    const MemoryFrameStore frames(std::move(record.frames));
    const RaceRecord data = std::move(record);
    const FrameViewBuilder builder(data, frames);
    const int n = static_cast<int>(frames.size());

    std::printf("frame_view_build_median: %.2f us\n", median_build_us(builder, n, nullptr));
    if (tyres) {
        std::printf("frame_view_build_with_tyre_model_median: %.2f us\n",
                    median_build_us(builder, n, tyres.get()));
    }

    // The race's moments, derived once when the window opens (median of 5).
    std::vector<double> ms;
    std::size_t moments = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        const RaceMoments m(frames, data.track_statuses);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        moments = m.race_wide().size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("race_moments_build_median: %.1f ms\n", ms[ms.size() / 2]);
    std::printf("race_moments_race_wide: %zu moments\n", moments);

    // The pit-rejoin ghost: the loss estimate once, a prediction per drawn
    // frame for the car in the middle of the field (target: a few us).
    const auto estimate_start = Clock::now();
    const PitLossEstimate loss = estimate_pit_loss(*session);
    const auto estimate_end = Clock::now();
    std::printf("pit_loss_estimate_time: %.2f ms\n",
                std::chrono::duration<double, std::milli>(estimate_end - estimate_start).count());
    const PitRejoinPredictor predictor(frames, loss);
    constexpr int kSamples = 2000;
    std::vector<double> us;
    FrameView view;
    for (int k = 0; k < kSamples; ++k) {
        builder.build(static_cast<int>(static_cast<long long>(k) * n / kSamples), nullptr, view);
        if (view.cars.size() < 2)
            continue;
        const std::string code = view.cars[view.cars.size() / 2].code;
        const auto start = Clock::now();
        const auto p = predictor.predict(view, code);
        const auto end = Clock::now();
        if (p)
            us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty())
        std::printf("pit_rejoin_predict_median: %.2f us\n", us[us.size() / 2]);
    return 0;
}
