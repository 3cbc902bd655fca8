// The pit-rejoin prediction against the demo simulator over several races:
// the estimated pit loss against the simulator's true pit-lane loss, and the
// predicted rejoin position against the car's real position as it left the
// pit lane (and once its out-lap ended), over every real stop, predicted at
// the pit entry.
// Prints `name: value unit` lines; one line per race, then the totals.
//
// Target: median rejoin-position error under one position.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "records/race_telemetry.h"
#include "replay/pit_rejoin.h"
#include "timing/demo_truth.h"
#include "timing/source.h"

namespace {

using namespace tarvella;

constexpr int kYear = 2024;
constexpr int kRaces = 6;  // rounds 1..kRaces

double median(std::vector<double> v) {
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const auto source = timing::make_source("demo");
    std::vector<double> all_errors;  // at the pit exit
    std::vector<double> neutralised_errors;
    std::vector<double> out_lap_errors;  // where the out-lap ends
    double bias = 0;                     // predicted minus real position, summed
    std::vector<double> loss_errors;     // estimate minus truth, s
    for (int round = 1; round <= kRaces; ++round) {
        const auto session = source->load_session(kYear, round, SessionKind::Race);
        const RaceRecord record = build_race_record(*session, 2, [](std::string_view) {});
        RaceRecord data;
        data.frames = record.frames;
        data.track_statuses = record.track_statuses;
        const MemoryFrameStore frames(record.frames);
        const FrameViewBuilder builder(data, frames);
        const PitLossEstimate loss = estimate_pit_loss(*session);
        const PitRejoinPredictor predictor(frames, loss);
        const double truth = timing::demo_truth(kYear, round).pit_lane_loss;
        loss_errors.push_back(loss.green - truth);

        // The frames' clock starts at the earliest telemetry sample.
        double origin = std::numeric_limits<double>::infinity();
        for (const auto& t : session->lap_telemetry) {
            if (!t.empty())
                origin = std::min(origin, t.SessionTime.front());
        }
        auto frame_at = [&](double session_time) {
            const long f = std::lround((session_time - origin) * FPS);
            return static_cast<int>(
                std::clamp<long>(f, 0, static_cast<long>(data.frames.size()) - 1));
        };

        std::vector<double> errors;
        for (const timing::DriverRecord& driver : session->drivers) {
            const auto laps = session->laps_of_driver(driver.Abbreviation);
            for (std::size_t k = 0; k + 2 < laps.size(); ++k) {
                const timing::Lap& in = session->laps[laps[k]];
                const timing::Lap& out = session->laps[laps[k + 1]];
                const timing::Lap& after = session->laps[laps[k + 2]];
                if (!in.PitInTime || !out.PitOutTime || !after.LapStartTime)
                    continue;
                const FrameView at_entry = builder.build(frame_at(*in.PitInTime));
                if (at_entry.track_status == TrackStatus::RedFlag)
                    continue;  // a stop during a suspension costs nothing
                const auto predicted = predictor.predict(at_entry, driver.Abbreviation);
                if (!predicted)
                    continue;
                const FrameView exit = builder.build(frame_at(*out.PitOutTime));
                const FrameView lap_end = builder.build(frame_at(*after.LapStartTime));
                const CarView* car = exit.car(driver.Abbreviation);
                const CarView* later = lap_end.car(driver.Abbreviation);
                if (!car || !later)
                    continue;
                const double error = std::abs(predicted->position - car->position);
                bias += predicted->position - car->position;
                errors.push_back(error);
                (predicted->neutralised ? neutralised_errors : all_errors).push_back(error);
                out_lap_errors.push_back(std::abs(predicted->position - later->position));
            }
        }
        std::printf(
            "pit_rejoin_round_%d: %zu stops, median error %.1f positions, loss %.1f s "
            "(truth %.1f s, %d green stops), neutralised loss %.1f s (%d stops)\n",
            round, errors.size(), median(errors), loss.green, truth, loss.green_stops,
            loss.neutralised, loss.neutralised_stops);
    }
    std::vector<double> together = all_errors;
    together.insert(together.end(), neutralised_errors.begin(), neutralised_errors.end());
    double mean = 0;
    for (double e : together)
        mean += e / static_cast<double>(together.size());
    std::vector<double> abs_loss;
    for (double e : loss_errors)
        abs_loss.push_back(std::abs(e));
    std::printf("pit_rejoin_stops: %zu stops\n", together.size());
    std::printf("pit_rejoin_median_position_error: %.1f positions\n", median(together));
    std::printf("pit_rejoin_mean_position_error: %.2f positions\n", mean);
    std::printf(
        "pit_rejoin_mean_signed_error: %+.2f positions (positive: predicted too far back)\n",
        bias / static_cast<double>(together.size()));
    std::printf("pit_rejoin_median_position_error_at_out_lap_end: %.1f positions\n",
                median(out_lap_errors));
    std::printf("pit_rejoin_median_position_error_under_sc_vsc: %.1f positions (%zu stops)\n",
                median(neutralised_errors), neutralised_errors.size());
    std::printf("pit_loss_median_abs_error: %.2f s\n", median(abs_loss));
    return 0;
}
