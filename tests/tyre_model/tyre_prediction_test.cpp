// Queries on a fitted tyre model: next-lap prediction, health, penalties.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tyre_model/bayesian_tyre_model.h"

namespace tarvella {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using tyre_test::make_lap;

// A fitted model that kept every prior rate and A = 1: fitted on two laps of
// another driver, so VER has no fitted laps either.
BayesianTyreDegradationModel model_with_priors(StateSpaceConfig config = {}) {
    // ZZZ gets two laps so that fit has rows to work on, while VER, the driver every query asks
    // about, has none; its pace and variance therefore come from the priors alone.
    timing::LapsTable other;
    other.push_back(make_lap("ZZZ", 2, 80.0, "HARD", 1, "DRY"));
    other.push_back(make_lap("ZZZ", 3, 80.0, "HARD", 1, "DRY"));
    BayesianTyreDegradationModel model(config);
    // fit prints to stdout, and capturing it keeps that text out of the test log; the captured
    // text is thrown away.
    CaptureStdout();
    model.fit(other);
    GetCapturedStdout();
    return model;
}

// VER: a first stint on SOFT, then `stint_laps` laps of `compound` ending on
// `last_lap`, every lap with the given condition (none = no column).
timing::LapsTable driver_laps(const std::string& compound, int stint_laps, int last_lap = 20,
                              std::optional<std::string> condition = std::nullopt) {
    timing::LapsTable table;
    // With last_lap 20 and stint_laps 10 this is lap 11, so laps 1–10 are SOFT stint 1 and laps
    // 11–20 are the given compound in stint 2.
    const int first_of_stint = last_lap - stint_laps + 1;
    for (int lap = 1; lap <= last_lap; ++lap) {
        const bool second = lap >= first_of_stint;
        table.push_back(
            make_lap("VER", lap, 80.0, second ? compound : "SOFT", second ? 2 : 1, condition));
    }
    // Later laps and other drivers are not the query's business.
    table.push_back(make_lap("VER", last_lap + 1, 80.0, "HARD", 3, condition));
    table.push_back(make_lap("HAM", 5, 80.0, "WET", 1, condition));
    return table;
}

TEST(PredictNextLap, MediumWorkedExample) {
    const BayesianTyreDegradationModel model = model_with_priors();
    const timing::LapsTable laps = driver_laps("MEDIUM", 10);

    const NextLapPrediction p = model.predict_next_lap("VER", 20, laps);
    ASSERT_TRUE(p.predicted_time && p.std_dev && p.detail);
    EXPECT_NEAR(*p.predicted_time, 71.766, 1e-9);
    EXPECT_NEAR(*p.std_dev, std::sqrt(0.1), 1e-12);
    const PredictionDetail& d = *p.detail;
    // 69.27 is the zero-rate case's 69.0 plus 0.03 × 9, the rate applied over the nine laps after
    // the stint's first.
    EXPECT_NEAR(d.latent_pace, 69.27, 1e-9);
    EXPECT_EQ(d.health, 85);
    EXPECT_EQ(d.laps_on_tyre, 10);
    EXPECT_EQ(d.compound, "MEDIUM");
    EXPECT_EQ(d.category, "SLICK");
    EXPECT_DOUBLE_EQ(d.degradation_rate, 0.03);
    EXPECT_DOUBLE_EQ(d.effective_degradation, 0.03);
    EXPECT_DOUBLE_EQ(d.track_abrasion, 1.0);
    EXPECT_DOUBLE_EQ(d.mismatch_penalty, 0.0);
    EXPECT_EQ(d.track_condition, "DRY");
    // The interval is 71.766 ± 1.96 × √0.1 ≈ 71.766 ± 0.620, which gives 71.146 and 72.386.
    EXPECT_NEAR(d.confidence_95.first, 71.146, 1e-3);
    EXPECT_NEAR(d.confidence_95.second, 72.386, 1e-3);

    const std::optional<TyreHealthRecord> h = model.get_health("VER", 20, laps);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->compound, "MEDIUM");
    EXPECT_EQ(h->category, "SLICK");
    EXPECT_EQ(h->laps_on_tyre, 10);
    EXPECT_EQ(h->health, 85);
    // expected_delta is the rate times the laps on the tyre: 0.03 × 10 = 0.3.
    EXPECT_NEAR(h->expected_delta, 0.3, 1e-12);
    EXPECT_EQ(h->actual_delta, 0.0);
    EXPECT_FALSE(h->overdriving);
    EXPECT_NEAR(h->uncertainty, 0.3162, 1e-4);
    EXPECT_NEAR(h->latent_pace, 69.27, 1e-9);
    EXPECT_EQ(h->track_condition, "DRY");
    EXPECT_DOUBLE_EQ(h->track_abrasion, 1.0);
}

TEST(PredictNextLap, HealthAcrossCompoundsConditionsAndAbrasion) {
    struct Case {
        const char* name;
        std::string compound;
        int stint_laps;
        std::optional<std::string> row_condition;  // in the laps table
        std::optional<std::string> asked_condition;
        double abrasion;
        std::optional<double> rate;  // overrides the profile's
        int health;
        double effective_rate;
        double mismatch;
        double latent_pace;
    };
    // Each latent pace is a base plus effective rate × (stint laps − 1); for example, abrasion 1.4
    // on WET gives 80 + 0.0224 × 9 = 80.2016. A wrong condition shifts health and mismatch but
    // leaves the latent pace unchanged.
    const Case cases[] = {
        {"first lap of a medium stint", "MEDIUM", 1, {}, {}, 1.0, {}, 98, 0.03, 0.0, 69.3},
        {"zero rate", "MEDIUM", 10, {}, {}, 1.0, 0.0, 99, 0.0, 0.0, 69.0},
        {"inters on a dry track count 13 laps",
         "INTERMEDIATE",
         10,
         {},
         {},
         1.0,
         {},
         82,
         0.04,
         1.5,
         75.36},
        {"inters on a wet track are not scaled",
         "INTERMEDIATE",
         10,
         {},
         "WET",
         1.0,
         {},
         86,
         0.04,
         0.5,
         75.36},
        {"condition read from the table",
         "INTERMEDIATE",
         10,
         "WET",
         {},
         1.0,
         {},
         86,
         0.04,
         0.5,
         75.36},
        {"asked condition wins over the table",
         "INTERMEDIATE",
         10,
         "WET",
         "DAMP",
         1.0,
         {},
         86,
         0.04,
         0.0,
         75.36},
        {"wets on a dry track count 18 laps", "WET", 10, {}, {}, 1.0, {}, 85, 0.02, 4.0, 80.18},
        {"unknown condition text counts as dry",
         "WET",
         10,
         {},
         "drizzle",
         1.0,
         {},
         85,
         0.02,
         4.0,
         80.18},
        {"abrasion 1.4 on slicks", "MEDIUM", 10, {}, {}, 1.4, {}, 79, 0.042, 0.0, 69.378},
        {"abrasion 1.4 damped on wets", "WET", 10, "WET", {}, 1.4, {}, 91, 0.0224, 0.0, 80.2016},
        {"slick on a wet track", "SOFT", 10, "WET", {}, 1.0, {}, 35, 0.05, 8.0, 68.95},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so that the abrasion and the rate override from one case
        // never reach the next.
        BayesianTyreDegradationModel model = model_with_priors();
        model.track_abrasion = c.abrasion;
        if (c.rate) {
            // The profile is found by exact name, and only the profile that matches the case's
            // compound gets the overriding rate.
            for (TyreProfile& p : model.tyre_profiles) {
                if (p.name == c.compound)
                    p.degradation_rate = *c.rate;
            }
        }
        // A row_condition of none leaves the table without a condition column; an asked_condition,
        // when present, overrides whatever the rows say.
        const timing::LapsTable laps = driver_laps(c.compound, c.stint_laps, 20, c.row_condition);
        const NextLapPrediction p = model.predict_next_lap(
            "VER", 20, laps,
            c.asked_condition ? std::optional<std::string_view>(*c.asked_condition) : std::nullopt);
        ASSERT_TRUE(p.detail) << c.name;
        EXPECT_EQ(p.detail->health, c.health) << c.name;
        EXPECT_NEAR(p.detail->effective_degradation, c.effective_rate, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(p.detail->mismatch_penalty, c.mismatch) << c.name;
        EXPECT_NEAR(p.detail->latent_pace, c.latent_pace, 1e-9) << c.name;
        // The term 0.032 × 78 is the same for every case, because every query is VER at lap 20.
        EXPECT_NEAR(*p.predicted_time, c.latent_pace + 0.032 * 78.0 + c.mismatch, 1e-9) << c.name;
    }
}

TEST(PredictNextLap, NoFuelFromLap69AndFittedVariance) {
    // The stint runs laps 61–70 on HARD with DRY rows, and this time the model is fitted on VER's
    // own laps.
    timing::LapsTable laps = driver_laps("HARD", 10, 70, "DRY");
    BayesianTyreDegradationModel model;
    CaptureStdout();
    model.fit(laps);
    GetCapturedStdout();
    const NextLapPrediction p = model.predict_next_lap("VER", 70, laps);
    ASSERT_TRUE(p.detail);
    // At lap 70 the predicted time equals the latent pace: no fuel term is added, and HARD on DRY
    // has no mismatch.
    EXPECT_DOUBLE_EQ(*p.predicted_time, p.detail->latent_pace);
    const double last_variance = model.latent_uncertainty("VER").back();
    // The 0.09 is added to the last filtered variance; with priors only, the √0.1 in the worked
    // example matches this sum.
    EXPECT_DOUBLE_EQ(*p.std_dev, std::sqrt(last_variance + 0.09));
    // The variance is the one after the driver's last fitted lap, whatever lap is asked.
    EXPECT_DOUBLE_EQ(*model.predict_next_lap("VER", 15, laps).std_dev, *p.std_dev);
}

TEST(PredictNextLap, NoRowsOrUnknownCompoundGiveNothing) {
    const BayesianTyreDegradationModel model = model_with_priors();
    timing::LapsTable laps = driver_laps("MEDIUM", 10);

    CaptureStdout();
    // Lap 0 has no VER row and NOR has no rows at all; both return empty results without printing
    // anything.
    const NextLapPrediction none = model.predict_next_lap("VER", 0, laps);
    EXPECT_FALSE(model.get_health("NOR", 20, laps));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(none.predicted_time || none.std_dev || none.detail);

    // The lap 23 row has neither a time nor a compound, and its missing compound appears in the
    // warning text as 'nan'.
    laps.push_back(make_lap("VER", 22, 80.0, "PROTOTYPE", 3));
    laps.push_back(make_lap("VER", 23, std::nullopt, std::nullopt, 3));
    CaptureStdout();
    EXPECT_FALSE(model.get_health("VER", 22, laps));
    EXPECT_FALSE(model.get_health("VER", 22, laps));
    EXPECT_FALSE(model.predict_next_lap("VER", 23, laps).detail);
    // The warning is printed again on each call, so two identical get_health calls give two lines.
    EXPECT_EQ(GetCapturedStdout(),
              "Warning: Unknown compound 'PROTOTYPE'\n"
              "Warning: Unknown compound 'PROTOTYPE'\n"
              "Warning: Unknown compound 'nan'\n");
}

TEST(Penalties, WarmupByCompoundAndLap) {
    struct Case {
        std::string compound;
        std::vector<double> by_lap;  // laps on tyre 1, 2, 3, 4
    };
    const Case cases[] = {
        {"HARD", {0.3, 0.2, 0.1, 0.0}},   {"MEDIUM", {0.3, 0.2, 0.1, 0.0}},
        {"SOFT", {0.3, 0.0, 0.0, 0.0}},   {"INTERMEDIATE", {0.2, 0.1, 0.0, 0.0}},
        {"WET", {0.15, 0.075, 0.0, 0.0}},
    };
    const BayesianTyreDegradationModel model;
    StateSpaceConfig no_warmup;
    no_warmup.enable_warmup = false;
    const BayesianTyreDegradationModel model_without(no_warmup);
    for (const Case& c : cases) {
        for (int lap = 1; lap <= 4; ++lap) {
            // SOFT is back to 0 by lap 2, HARD and MEDIUM take three laps, and WET starts from
            // half the INTERMEDIATE value.
            EXPECT_NEAR(model._compute_warmup_penalty(*model.profile(c.compound), lap),
                        c.by_lap[lap - 1], 1e-12)
                << c.compound << " lap " << lap;
            // With enable_warmup false the penalty is 0 for every compound and lap, even when
            // given the other model's profile.
            EXPECT_EQ(model_without._compute_warmup_penalty(*model.profile(c.compound), lap), 0.0);
        }
    }
    // Even with warm-up enabled, this profile gives a penalty of 0 on its first lap.
    const TyreProfile no_warmup_laps("X", TyreCategory::SLICK, 0.01, 70.0, 0, std::nullopt, 2.0);
    EXPECT_EQ(model._compute_warmup_penalty(no_warmup_laps, 1), 0.0);
}

TEST(Penalties, MismatchByCategoryAndCondition) {
    struct Case {
        std::string compound;
        std::string condition;
        double penalty;
    };
    // Condition text is matched exactly: "wet" and "" are treated as DRY, which is why WET gets
    // 4.0 for them. A compound with no known category gets 0.
    const Case cases[] = {
        {"SOFT", "DRY", 0.0},
        {"HARD", "DAMP", 2.0},
        {"MEDIUM", "WET", 8.0},
        {"INTERMEDIATE", "DRY", 1.5},
        {"INTERMEDIATE", "DAMP", 0.0},
        {"INTERMEDIATE", "WET", 0.5},
        {"WET", "DRY", 4.0},
        {"WET", "DAMP", 1.0},
        {"WET", "WET", 0.0},
        {"WET", "wet", 4.0},
        {"WET", "", 4.0},
        {"PROTOTYPE", "WET", 0.0},
        // The 2018 range are slicks like the current one.
        {"HYPERSOFT", "WET", 8.0},
        {"SUPERHARD", "DAMP", 2.0},
        {"ULTRASOFT", "DRY", 0.0},
    };
    const BayesianTyreDegradationModel model;
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(model._compute_mismatch_penalty(c.compound, c.condition), c.penalty)
            << c.compound << " on " << c.condition;
    }
    StateSpaceConfig sparse;
    // A map with only some entries falls back to 0 for any category and condition pair that it
    // lacks.
    sparse.mismatch_penalties = {{{TyreCategory::WET, TrackCondition::DRY}, 3.0}};
    const BayesianTyreDegradationModel sparse_model(sparse);
    EXPECT_DOUBLE_EQ(sparse_model._compute_mismatch_penalty("WET", "DRY"), 3.0);
    EXPECT_DOUBLE_EQ(sparse_model._compute_mismatch_penalty("SOFT", "WET"), 0.0);
}

TEST(DegradationRate, ProfileRateOrDefault) {
    const BayesianTyreDegradationModel model;
    EXPECT_DOUBLE_EQ(model.get_degradation_rate("HARD"), 0.01);
    EXPECT_DOUBLE_EQ(model.get_degradation_rate("WET"), 0.02);
    // A compound with no profile gets the default of 0.05.
    EXPECT_DOUBLE_EQ(model.get_degradation_rate("PROTOTYPE"), 0.05);
    // Names are case-sensitive: "medium" finds no profile and also gets the default.
    EXPECT_DOUBLE_EQ(model.get_degradation_rate("medium"), 0.05);
}

}  // namespace
}  // namespace tarvella
