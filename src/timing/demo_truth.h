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

    double effective_rate(const std::string& compound) const {
        const auto it = degradation_rate.find(compound);
        return it == degradation_rate.end() ? 0.0 : it->second * abrasion;
    }
};

// The truth of a demo round. Throws TimingError for an unknown season or round.
DemoTruth demo_truth(int year, int round_number);

}  // namespace tarvella::timing
