#pragma once
// Ground truth of the demo simulator, for tests that check fitted models
// against what the simulator really did.

#include <map>
#include <string>

namespace tarvella::timing {

struct DemoTruth {
    // Seconds lost per lap of tyre age, per compound name ("SOFT" ... "WET"),
    // before the circuit's abrasion is applied.
    std::map<std::string, double> degradation_rate;
    // Circuit abrasion factor (1 = neutral): the lap-time loss per lap of a
    // compound is degradation_rate x abrasion.
    double abrasion = 1.0;
    // Seconds a green-flag pit stop costs against staying out: the in-lap's
    // run down the pit lane under the limiter, a typical 2.6 s at the box and
    // the out-lap's run to the pit exit, each against the same stretch at
    // racing speed, at the circuit's typical race pace. Tyre warm-up on the
    // out-lap is not part of it.
    double pit_lane_loss = 0.0;

    double effective_rate(const std::string& compound) const {
        const auto it = degradation_rate.find(compound);
        return it == degradation_rate.end() ? 0.0 : it->second * abrasion;
    }
};

// The truth of a demo round. Throws TimingError for an unknown season or round.
DemoTruth demo_truth(int year, int round_number);

}  // namespace tarvella::timing
