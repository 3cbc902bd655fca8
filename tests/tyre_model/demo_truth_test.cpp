// The model fitted on demo races against the rates the demo simulator used.
//
// Fitted rates are slopes divided by the track abrasion A, so they compare
// with the simulator's rates before its circuit abrasion. The simulator's
// slopes are several times the model's abrasion baselines, so A comes out
// at its 1.4 ceiling on every demo race and the fitted rates stay below the
// truth; the check is that fitting moves them from the priors toward it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "timing/demo_truth.h"
#include "timing/source.h"
#include "tyre_model/bayesian_tyre_model.h"

namespace tarvella {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Stints behind a compound's fitted rate, read from the fit's lines.
int stints_used(const std::string& fit_output, const std::string& compound) {
    const std::regex line("  " + compound + ": [0-9.]+ s/lap \\(from ([0-9]+) stints\\)");
    std::smatch m;
    return std::regex_search(fit_output, m, line) ? std::stoi(m[1]) : 0;
}

TEST(DemoTruth, FittedSlickRatesMoveFromPriorsTowardTheTruth) {
    struct Race {
        int year;
        int round;
    };
    // Dry races: the slick rates are the model's main business.
    const std::vector<Race> races = {{2024, 1}, {2024, 2}, {2024, 3},
                                     {2024, 4}, {2024, 5}, {2023, 7}};
    const std::vector<std::string> slicks = {"HARD", "MEDIUM", "SOFT"};
    const BayesianTyreDegradationModel priors;
    std::map<std::string, double> fitted_sum, true_sum;

    const std::unique_ptr<timing::Source> source = timing::make_source("demo");
    for (const Race& race : races) {
        const auto session = source->load_session(race.year, race.round, SessionKind::Race);
        const timing::DemoTruth truth = timing::demo_truth(race.year, race.round);
        BayesianTyreDegradationModel model;
        CaptureStdout();
        model.fit(session->laps);
        const std::string out = GetCapturedStdout();
        std::printf("%d round %d: %zu laps, true abrasion %.2f, fitted A %.3f\n", race.year,
                    race.round, session->laps.size(), truth.abrasion, model.track_abrasion);
        for (const TyreProfile& p : model.tyre_profiles) {
            if (!model.shows_profile(p))  // a range the demo does not use
                continue;
            const int stints = stints_used(out, p.name);
            std::printf("  %-12s prior %.4f  fitted %.4f  true %.4f  (%d stints)\n", p.name.c_str(),
                        priors.get_degradation_rate(p.name), p.degradation_rate,
                        truth.degradation_rate.at(p.name), stints);
            if (p.category == TyreCategory::SLICK) {
                // Enough long dry stints survive the lap filters and warm-up rules.
                EXPECT_GE(stints, 5) << race.year << " round " << race.round << " " << p.name;
                fitted_sum[p.name] += p.degradation_rate;
                true_sum[p.name] += truth.degradation_rate.at(p.name);
            } else {
                // Not raced on a dry day: the prior stays.
                EXPECT_EQ(stints, 0) << p.name;
                EXPECT_DOUBLE_EQ(p.degradation_rate, priors.get_degradation_rate(p.name));
            }
        }
    }
    for (const std::string& compound : slicks) {
        const double n = static_cast<double>(races.size());
        const double fitted = fitted_sum[compound] / n;
        const double truth = true_sum[compound] / n;
        const double prior = priors.get_degradation_rate(compound);
        std::printf("%-6s mean over races: prior %.4f  fitted %.4f  true %.4f\n", compound.c_str(),
                    prior, fitted, truth);
        EXPECT_LT(std::abs(fitted - truth), std::abs(prior - truth)) << compound;
    }
}

}  // namespace
}  // namespace tarvella
