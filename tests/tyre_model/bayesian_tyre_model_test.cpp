// Fitting the tyre model: preparation, abrasion, rates, latent variances.

#include "tyre_model/bayesian_tyre_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tarvella {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using tyre_test::add_stint;
using tyre_test::contains_line;
using tyre_test::make_lap;
using tyre_test::StintSpec;

TEST(TyreProfile, RejectsNegativeRateAndWarmup) {
    struct Case {
        const char* name;
        double rate;
        int warmup;
        std::string message;
    };
    const Case cases[] = {
        {"negative rate", -0.01, 2, "Degradation rate must be non-negative: -0.01"},
        {"negative warm-up", 0.02, -3, "Warmup laps must be non-negative: -3"},
        {"whole negative rate", -1.0, 2, "Degradation rate must be non-negative: -1.0"},
    };
    for (const Case& c : cases) {
        try {
            // The temporary is built only to run the constructor's checks; reaching ADD_FAILURE
            // means nothing was thrown.
            TyreProfile("X", TyreCategory::SLICK, c.rate, 70.0, c.warmup, std::nullopt, 2.0);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
    // Zero is accepted for both the rate and the warm-up count.
    EXPECT_NO_THROW(TyreProfile("X", TyreCategory::SLICK, 0.0, 70.0, 0, std::nullopt, 2.0));
}

// The table mixes two drivers in unsorted lap order and holds five laps that must go: lap 1, a lap
// with no time, one with no compound, an in-lap (PitInTime set) and an out-lap (PitOutTime set).
// The four survivors come back sorted by driver, then by lap number.
TEST(PrepareData, DropsUnusableLapsAddsFuelAndSorts) {
    timing::LapsTable table;
    table.push_back(make_lap("VER", 70, 80.0, "HARD", 2, "DRY"));
    table.push_back(make_lap("VER", 1, 90.0, "SOFT", 1, "DRY"));  // first lap
    table.push_back(make_lap("HAM", 10, 81.0, "MEDIUM", 1, "DRY"));
    table.push_back(make_lap("VER", 2, 80.5, "SOFT", 1, "DRY"));
    table.push_back(make_lap("VER", 3, std::nullopt, "SOFT", 1, "DRY"));  // no time
    table.push_back(make_lap("VER", 4, 80.7, std::nullopt, 1, "DRY"));    // no compound
    table.push_back(make_lap("VER", 69, 80.1, "HARD", 2, "DRY"));
    timing::Lap in_lap = make_lap("VER", 20, 99.0, "SOFT", 1, "DRY");
    in_lap.PitInTime = 1500.0;
    timing::Lap out_lap = make_lap("VER", 21, 101.0, "HARD", 2, "DRY");
    out_lap.PitOutTime = 1530.0;
    table.push_back(in_lap);
    table.push_back(out_lap);

    const BayesianTyreDegradationModel model;
    // _prepare_data can be called on a const model; it returns the filtered rows with FuelMass
    // added.
    const PreparedLaps rows = model._prepare_data(table);

    struct Expected {
        std::string driver;
        int lap;
        double fuel;
    };
    // FuelMass is 110 - (lap - 1) * 1.6 kg, floored at zero, as in fixtures' fuel_on_lap. Lap 10
    // gives 110 - 14.4 = 95.6, lap 69 gives 1.2, and lap 70 would be -0.4, so it reads 0.0.
    const std::vector<Expected> expected = {
        {"HAM", 10, 95.6}, {"VER", 2, 108.4}, {"VER", 69, 1.2}, {"VER", 70, 0.0}};
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Driver, expected[i].driver) << i;
        EXPECT_EQ(rows[i].LapNumber, expected[i].lap) << i;
        EXPECT_NEAR(rows[i].FuelMass, expected[i].fuel, 1e-9) << i;
    }
    // The raw lap time passes through unchanged; fuel goes into its own column.
    EXPECT_DOUBLE_EQ(rows[1].LapTimeSeconds, 80.5);
}

TEST(PrepareData, TrackConditionColumnAndInvalidValues) {
    const BayesianTyreDegradationModel model;

    // When no lap carries a TrackCondition, one warning goes to stdout and every row becomes DRY,
    // even a lap on WET tyres.
    timing::LapsTable no_column;
    no_column.push_back(make_lap("VER", 2, 80.0, "WET", 1));
    CaptureStdout();
    PreparedLaps rows = model._prepare_data(no_column);
    EXPECT_EQ(GetCapturedStdout(),
              "Warning: TrackCondition column missing, assuming DRY conditions\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TrackCondition, TrackCondition::DRY);

    timing::LapsTable mixed;
    mixed.push_back(make_lap("VER", 1, 90.0, "SOFT", 1, "MOIST"));  // dropped later, still listed
    mixed.push_back(make_lap("VER", 2, 80.0, "SOFT", 1, "wet"));
    mixed.push_back(make_lap("VER", 3, 80.0, "SOFT", 1, "DAMP"));
    mixed.push_back(make_lap("VER", 4, 80.0, "SOFT", 1));
    mixed.push_back(make_lap("VER", 5, 80.0, "SOFT", 1, "wet"));
    mixed.push_back(make_lap("VER", 6, 80.0, "SOFT", 1, "WET"));
    CaptureStdout();
    rows = model._prepare_data(mixed);
    // Invalid values are gathered before unusable laps are dropped, so lap 1's MOIST is still
    // listed. Matching is case-sensitive, so 'wet' is invalid, and a missing value prints as nan.
    // Each distinct value appears once.
    EXPECT_EQ(GetCapturedStdout(),
              "Warning: Invalid track conditions found: {'MOIST', 'wet', nan}, setting to DRY\n");
    // Lap 1 is gone, leaving laps 2 to 6: lowercase wet and the missing value become DRY, while
    // DAMP and WET keep their values.
    const std::vector<TrackCondition> expected = {TrackCondition::DRY, TrackCondition::DAMP,
                                                  TrackCondition::DRY, TrackCondition::DRY,
                                                  TrackCondition::WET};
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].TrackCondition, expected[i]);
}

// Each case builds 8-lap stints on separate drivers and checks the abrasion and the single debug
// line. Abrasion is the median, across all slick compounds together, of each stint's slope over a
// per-compound baseline, clamped to [0.7, 1.4]. Fewer than three samples fall back to a neutral
// 1.0.
TEST(TrackAbrasion, SamplesMedianClampAndNeutralFallback) {
    struct Case {
        const char* name;
        std::vector<StintSpec> stints;
        double abrasion;
        std::string debug_line;
    };
    // Makes one StintSpec per (compound, slope) pair, each on its own driver D0, D1, ..., so the
    // stints never merge; the lap count and condition apply to all of them.
    auto stints = [](std::vector<std::pair<std::string, double>> compound_slopes, int laps = 8,
                     std::string condition = "DRY") {
        std::vector<StintSpec> out;
        int n = 0;
        for (const auto& [compound, slope] : compound_slopes) {
            StintSpec s;
            s.driver = "D" + std::to_string(n++);
            s.compound = compound;
            s.slope = slope;
            s.laps = laps;
            s.condition = condition;
            out.push_back(s);
        }
        return out;
    };
    const std::string insufficient = "  Track abrasion: 1.000 (insufficient data, using neutral)";
    // MEDIUM at 0.009 per lap is the neutral case (ratio 1.0), so 0.018 is a ratio of 2.0, clamped
    // to 1.4. A median above 1.0 is labelled abrasive and one below it smooth. Falling or flat
    // slopes, stints under 8 laps, DAMP laps and wet-weather compounds all add no sample.
    const Case cases[] = {
        {"two samples stay neutral", stints({{"MEDIUM", 0.018}, {"MEDIUM", 0.018}}), 1.0,
         insufficient},
        {"median 2.0 clamps to 1.4",
         stints({{"MEDIUM", 0.018}, {"MEDIUM", 0.018}, {"MEDIUM", 0.018}}), 1.4,
         "  Track abrasion: 1.400 (abrasive, from 3 stints)"},
        {"median 0.5 clamps to 0.7",
         stints({{"MEDIUM", 0.0045}, {"HARD", 0.0015}, {"SOFT", 0.0075}}), 0.7,
         "  Track abrasion: 0.700 (smooth, from 3 stints)"},
        {"median over all slick compounds",
         stints({{"HARD", 0.0033}, {"MEDIUM", 0.0108}, {"SOFT", 0.0165}, {"SOFT", 0.012}}), 1.1,
         "  Track abrasion: 1.100 (abrasive, from 4 stints)"},
        {"neutral track", stints({{"MEDIUM", 0.009}, {"MEDIUM", 0.009}, {"MEDIUM", 0.009}}), 1.0,
         "  Track abrasion: 1.000 (neutral, from 3 stints)"},
        {"stints under 8 laps are skipped",
         stints({{"MEDIUM", 0.018}, {"MEDIUM", 0.018}, {"MEDIUM", 0.018}}, 7), 1.0, insufficient},
        {"falling and flat stints add no sample",
         stints({{"MEDIUM", 0.018}, {"MEDIUM", 0.018}, {"MEDIUM", -0.05}, {"MEDIUM", 0.0}}), 1.0,
         insufficient},
        {"damp laps are not used",
         stints({{"MEDIUM", 0.018}, {"MEDIUM", 0.018}, {"MEDIUM", 0.018}}, 8, "DAMP"), 1.0,
         insufficient},
        {"wet-weather compounds are not used",
         stints({{"INTERMEDIATE", 0.018}, {"INTERMEDIATE", 0.018}, {"INTERMEDIATE", 0.018}}), 1.0,
         insufficient},
    };
    // The abrasion line prints only with debug_logging on; SilentWithoutDebugLogging checks that
    // the same data prints nothing by default.
    StateSpaceConfig config;
    config.debug_logging = true;
    for (const Case& c : cases) {
        timing::LapsTable table;
        for (const StintSpec& s : c.stints)
            add_stint(table, s);
        // A fresh model is built for each case.
        const BayesianTyreDegradationModel model(config);
        const PreparedLaps prepared = model._prepare_data(table);
        // Capture starts after preparation, so only estimate_track_abrasion's output is compared.
        CaptureStdout();
        const double a = model.estimate_track_abrasion(prepared);
        const std::string out = GetCapturedStdout();
        EXPECT_NEAR(a, c.abrasion, 1e-9) << c.name;
        EXPECT_EQ(out, c.debug_line + "\n") << c.name;
    }
}

// Three 8-lap MEDIUM stints at 0.018 clamp to 1.4, as in the case table, yet the default config
// prints nothing.
TEST(TrackAbrasion, SilentWithoutDebugLogging) {
    timing::LapsTable table;
    for (int d = 0; d < 3; ++d)
        add_stint(
            table,
            {.driver = "D" + std::to_string(d), .laps = 8, .slope = 0.018, .condition = "DRY"});
    const BayesianTyreDegradationModel model;
    const PreparedLaps prepared = model._prepare_data(table);
    CaptureStdout();
    EXPECT_DOUBLE_EQ(model.estimate_track_abrasion(prepared), 1.4);
    EXPECT_EQ(GetCapturedStdout(), "");
}

// The rate lines of a whole fit, and the fitted rate of one compound.
TEST(RateFit, StintRulesWarmupAndAnalysisWindows) {
    // Each case runs a whole fit(), then checks one compound's rate and that its summary line is
    // among the printed lines. A fitted rate is 0.3 * prior + 0.7 * stint estimate. For example,
    // the MEDIUM prior of 0.03 with stint slopes 0.05, 0.07 and 0.06 gives 0.009 + 0.7 * 0.06 =
    // 0.051.
    struct Case {
        const char* name;
        std::vector<StintSpec> stints;
        std::function<void(StateSpaceConfig&)> configure;
        std::string compound;
        double rate;
        std::string line;
    };
    auto dry = [](StintSpec s) {
        s.condition = "DRY";
        return s;
    };
    // keep leaves the default config untouched.
    const auto keep = [](StateSpaceConfig&) {};
    // Warm-up laps made slow on purpose: a fit that used them would see a falling stint.
    const std::vector<double> slow_warmup = {1.0, 0.5, 0.2};
    // The first lap on tyre is 2 s slow, and laps on tyre 11 to 20 get 13 to 22 s extra, rising 1
    // s per lap. A fit that used any of them would move far from 0.1, so 0.085 = 0.3 * 0.05 + 0.7
    // * 0.1 shows that only laps 2 to 10 on tyre were used.
    std::vector<double> soft_extra(20, 0.0);
    soft_extra[0] = 2.0;
    for (int k = 10; k < 20; ++k)
        soft_extra[k] = 3.0 + k;

    // HARD: 6 laps minus 3 warm-up laps leave 3 laps at 0.02, giving 0.3 * 0.01 + 0.7 * 0.02 =
    // 0.017. With 5 laps only 2 remain, so the 0.01 prior stays. A falling stint yields 0.3 * 0.03
    // + 0 = 0.009, while a flat one leaves the prior.
    const Case cases[] = {
        {"medium slopes shrink toward the prior",
         {dry({.driver = "AAA", .laps = 7, .slope = 0.05}),
          dry({.driver = "BBB", .laps = 7, .slope = 0.07}),
          dry({.driver = "CCC", .laps = 7, .slope = 0.06})},
         keep,
         "MEDIUM",
         0.051,
         "  MEDIUM: 0.0510 s/lap (from 3 stints)"},
        {"hard stint of 6 laps gives a slope after 3 warm-up laps",
         {dry({.compound = "HARD", .laps = 6, .slope = 0.02, .per_lap_extra = slow_warmup})},
         keep,
         "HARD",
         0.017,
         "  HARD: 0.0170 s/lap (from 1 stints)"},
        {"hard stint of 5 laps gives none",
         {dry({.compound = "HARD", .laps = 5, .slope = 0.02, .per_lap_extra = slow_warmup})},
         keep,
         "HARD",
         0.01,
         "  HARD: 0.0100 s/lap (using prior - insufficient valid stints)"},
        {"without warm-up a 5-lap hard stint counts",
         {dry({.compound = "HARD", .laps = 5, .slope = 0.02})},
         [](StateSpaceConfig& c) { c.enable_warmup = false; },
         "HARD",
         0.017,
         "  HARD: 0.0170 s/lap (from 1 stints)"},
        {"soft is fitted on laps on tyre 2 to 10 only",
         {dry({.compound = "SOFT", .laps = 20, .slope = 0.1, .per_lap_extra = soft_extra})},
         keep,
         "SOFT",
         0.085,
         "  SOFT: 0.0850 s/lap (from 1 stints)"},
        {"a compound with fewer than 5 laps keeps its prior",
         {dry({.laps = 4, .slope = 0.2})},
         [](StateSpaceConfig& c) { c.enable_warmup = false; },
         "MEDIUM",
         0.03,
         "  MEDIUM: 0.0300 s/lap (using prior - insufficient valid stints)"},
        {"a stint of 4 laps among enough laps yields nothing",
         {dry({.driver = "AAA", .laps = 4, .slope = 0.2}),
          dry({.driver = "BBB", .laps = 4, .slope = 0.2})},
         [](StateSpaceConfig& c) { c.enable_warmup = false; },
         "MEDIUM",
         0.03,
         "  MEDIUM: 0.0300 s/lap (using prior - insufficient valid stints)"},
        {"a falling stint counts as a slope of 0",
         {dry({.laps = 8, .slope = -0.05})},
         keep,
         "MEDIUM",
         0.009,
         "  MEDIUM: 0.0090 s/lap (from 1 stints)"},
        {"a flat stint yields no slope",
         {dry({.laps = 8, .slope = 0.0})},
         keep,
         "MEDIUM",
         0.03,
         "  MEDIUM: 0.0300 s/lap (using prior - insufficient valid stints)"},
        {"slick laps on a damp track do not count",
         {StintSpec{.laps = 8, .slope = 0.05, .condition = "DAMP"}},
         keep,
         "MEDIUM",
         0.03,
         "  MEDIUM: 0.0300 s/lap (using prior - insufficient valid stints)"},
        {"wet tyres count on a wet track",
         {StintSpec{.compound = "WET", .laps = 8, .slope = 0.04, .condition = "WET"}},
         keep,
         "WET",
         0.03,
         "  WET: 0.0300 s/lap (from 1 stints)"},
        {"inters on a wet track are not capped",
         {StintSpec{.compound = "INTERMEDIATE", .laps = 8, .slope = 0.2, .condition = "WET"}},
         keep,
         "INTERMEDIATE",
         0.136,
         "  INTERMEDIATE: 0.1360 s/lap (from 1 stints)"},
        {"slopes are divided by the track abrasion",
         {dry({.driver = "AAA", .laps = 8, .slope = 0.018}),
          dry({.driver = "BBB", .laps = 8, .slope = 0.018}),
          dry({.driver = "CCC", .laps = 8, .slope = 0.018})},
         keep,
         "MEDIUM",
         0.3 * 0.03 + 0.7 * 0.018 / 1.4,
         "  MEDIUM: 0.0180 s/lap (from 3 stints)"},
        {"without abrasion slopes are not divided",
         {dry({.driver = "AAA", .laps = 8, .slope = 0.018}),
          dry({.driver = "BBB", .laps = 8, .slope = 0.018}),
          dry({.driver = "CCC", .laps = 8, .slope = 0.018})},
         [](StateSpaceConfig& c) { c.enable_track_abrasion = false; },
         "MEDIUM",
         0.3 * 0.03 + 0.7 * 0.018,
         "  MEDIUM: 0.0216 s/lap (from 3 stints)"},
    };
    // In the abrasion case, three 8-lap stints at 0.018 set A = 1.4, so each slope counts as 0.018
    // / 1.4 = 0.012857. The rate is then 0.009 + 0.009 = 0.018; without abrasion it is 0.009 +
    // 0.0126 = 0.0216.
    for (const Case& c : cases) {
        timing::LapsTable table;
        for (const StintSpec& s : c.stints)
            add_stint(table, s);
        StateSpaceConfig config;
        // configure edits a default config before the model is built from it.
        c.configure(config);
        BayesianTyreDegradationModel model(config);
        CaptureStdout();
        // The capture spans the whole fit, warnings included, so contains_line looks for one line
        // rather than matching the full output.
        model.fit(table);
        const std::string out = GetCapturedStdout();
        EXPECT_NEAR(model.get_degradation_rate(c.compound), c.rate, 1e-9) << c.name;
        EXPECT_TRUE(contains_line(out, c.line)) << c.name << "\n" << out;
    }
}

// With only 7-lap MEDIUM stints, every other compound keeps its prior. Lines follow profile order
// (HARD, MEDIUM, SOFT, INTERMEDIATE, WET), and 7-lap stints are under the 8-lap abrasion minimum,
// so track_abrasion stays 1.0.
TEST(RateFit, PrintsOneLinePerCompoundInProfileOrder) {
    timing::LapsTable table;
    add_stint(table, {.driver = "AAA", .laps = 7, .slope = 0.05, .condition = "DRY"});
    add_stint(table, {.driver = "BBB", .laps = 7, .slope = 0.07, .condition = "DRY"});
    add_stint(table, {.driver = "CCC", .laps = 7, .slope = 0.06, .condition = "DRY"});
    BayesianTyreDegradationModel model;
    CaptureStdout();
    model.fit(table);
    EXPECT_EQ(GetCapturedStdout(),
              "  HARD: 0.0100 s/lap (using prior - insufficient valid stints)\n"
              "  MEDIUM: 0.0510 s/lap (from 3 stints)\n"
              "  SOFT: 0.0500 s/lap (using prior - insufficient valid stints)\n"
              "  INTERMEDIATE: 0.0400 s/lap (using prior - insufficient valid stints)\n"
              "  WET: 0.0200 s/lap (using prior - insufficient valid stints)\n");
    EXPECT_TRUE(model.is_fitted());
    EXPECT_DOUBLE_EQ(model.track_abrasion, 1.0);

    // A second fit starts from the first fit's rates.
    CaptureStdout();
    model.fit(table);
    const std::string again = GetCapturedStdout();
    // The second fit treats the first fit's 0.051 as its prior: 0.3 * 0.051 + 0.7 * 0.06 = 0.0153
    // + 0.042 = 0.0573, so repeated fits keep moving toward the data.
    EXPECT_NEAR(model.get_degradation_rate("MEDIUM"), 0.3 * 0.051 + 0.7 * 0.06, 1e-9);
    EXPECT_TRUE(contains_line(again, "  MEDIUM: 0.0573 s/lap (from 3 stints)")) << again;
}

// With no condition column every lap counts as DRY. The WET stint is therefore unused and WET
// keeps its 0.02 prior, while INTERMEDIATE is fitted but held at 0.064, below the 0.136 the same
// 0.2 slope gives on a wet track.
TEST(RateFit, WithoutConditionColumnWetIsUnusedAndInterCapped) {
    timing::LapsTable table;
    add_stint(table, {.compound = "WET", .laps = 10, .slope = 0.05});
    add_stint(table, {.driver = "HAM", .compound = "INTERMEDIATE", .laps = 10, .slope = 0.2});
    BayesianTyreDegradationModel model;
    CaptureStdout();
    model.fit(table);
    const std::string out = GetCapturedStdout();
    // The missing-column warning comes first, ahead of every rate line.
    EXPECT_EQ(tyre_test::split_lines(out).front(),
              "Warning: TrackCondition column missing, assuming DRY conditions");
    EXPECT_TRUE(contains_line(out, "  WET: 0.0200 s/lap (using prior - insufficient valid stints)"))
        << out;
    EXPECT_TRUE(contains_line(out, "  INTERMEDIATE: 0.0640 s/lap (from 1 stints)")) << out;
}

// PROTOTYPE matches no profile, and HAM's MEDIUM laps lose their stint number, so MEDIUM gets no
// stint and stays at 0.03; the model still counts as fitted.
TEST(RateFit, RowsWithUnknownCompoundOrNoStintAreNotUsed) {
    timing::LapsTable table;
    add_stint(table, {.compound = "PROTOTYPE", .laps = 8, .slope = 0.1, .condition = "DRY"});
    add_stint(table, {.driver = "HAM", .laps = 8, .slope = 0.1, .condition = "DRY"});
    for (timing::Lap& lap : table) {
        if (lap.Driver == "HAM")
            lap.Stint.reset();
    }
    BayesianTyreDegradationModel model;
    CaptureStdout();
    model.fit(table);
    // Output is captured only to keep it out of the test log.
    GetCapturedStdout();
    EXPECT_DOUBLE_EQ(model.get_degradation_rate("MEDIUM"), 0.03);
    EXPECT_TRUE(model.is_fitted());
}

TEST(LatentVariance, KalmanSequenceAndResets) {
    // Stint 1 dry (laps 2-6), damp from lap 7, wet from lap 8, stint 2 from lap 9,
    // and one lap on an unknown compound in between.
    timing::LapsTable table;
    for (int lap = 2; lap <= 6; ++lap)
        table.push_back(make_lap("VER", lap, 80.0, "MEDIUM", 1, "DRY"));
    table.push_back(make_lap("VER", 7, 80.0, "MEDIUM", 1, "DAMP"));
    table.push_back(make_lap("VER", 8, 80.0, "MEDIUM", 1, "WET"));
    table.push_back(make_lap("VER", 9, 80.0, "PROTOTYPE", 1, "WET"));
    table.push_back(make_lap("VER", 10, 80.0, "INTERMEDIATE", 2, "WET"));
    table.push_back(make_lap("VER", 11, 80.0, "INTERMEDIATE", 2, "WET"));
    // Unknown compound first: nothing to carry forward yet.
    table.push_back(make_lap("HAM", 2, 80.0, "PROTOTYPE", 1, "DRY"));
    table.push_back(make_lap("HAM", 3, 80.0, "SOFT", 1, "DRY"));

    StateSpaceConfig config;
    config.debug_logging = true;
    BayesianTyreDegradationModel model(config);
    CaptureStdout();
    model.fit(table);
    const std::string out = GetCapturedStdout();

    // Each expected value follows from the previous by v' = (v + 0.01) * 0.09 / (v + 0.1),
    // starting at 0.01. That gives 0.02 * 0.09 / 0.11 = 0.016364, then 0.026364 * 0.09 / 0.116364
    // = 0.020391. The DAMP lap 7 resets to 0.01, the WET lap 8 continues the sequence, the
    // PROTOTYPE lap 9 repeats 0.016364, and stint 2 at lap 10 resets again.
    const std::vector<double> expected = {0.01, 0.016364, 0.020391, 0.022719, 0.023996,
                                          0.01, 0.016364, 0.016364, 0.01,     0.016364};
    const std::vector<double>& got = model.latent_uncertainty("VER");
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 5e-7) << i;
    // HAM's PROTOTYPE lap comes first, so it warns but adds no entry, leaving one entry for lap 3.
    // An unknown driver gives an empty vector, not an error.
    ASSERT_EQ(model.latent_uncertainty("HAM").size(), 1u);
    EXPECT_NEAR(model.latent_uncertainty("HAM")[0], 0.01, 1e-12);
    EXPECT_TRUE(model.latent_uncertainty("XXX").empty());

    // The only transition line is DRY→WET at the DAMP lap; the DAMP-to-WET step at lap 8 prints
    // none.
    EXPECT_TRUE(contains_line(out, "  VER: Track transition DRY\u2192WET, resetting pace")) << out;
    EXPECT_EQ(out.find("Track transition WET"), std::string::npos) << out;
    EXPECT_TRUE(contains_line(
        out, "Warning: Unknown compound 'PROTOTYPE' for VER, carrying forward state"));
    EXPECT_TRUE(contains_line(
        out, "Warning: Unknown compound 'PROTOTYPE' for HAM, carrying forward state"));
}

TEST(LatentVariance, ConvergesWithinALongStint) {
    timing::LapsTable table;
    for (int lap = 2; lap <= 60; ++lap)
        table.push_back(make_lap("VER", lap, 80.0, "HARD", 1, "DRY"));
    BayesianTyreDegradationModel model;
    CaptureStdout();
    model.fit(table);
    GetCapturedStdout();
    // After 59 laps in one stint the value settles at the recurrence's fixed point: v = (v + 0.01)
    // * 0.09 / (v + 0.1) reduces to v^2 + 0.01v - 0.0009 = 0, whose positive root is 0.025414.
    EXPECT_NEAR(model.latent_uncertainty("VER").back(), 0.025414, 5e-7);
}

TEST(Fit, DriverFilterUsesOnlyThatDriver) {
    timing::LapsTable table;
    add_stint(table, {.driver = "VER", .laps = 7, .slope = 0.05, .condition = "DRY"});
    add_stint(table, {.driver = "HAM", .laps = 7, .slope = 0.09, .condition = "DRY"});
    BayesianTyreDegradationModel model;
    CaptureStdout();
    // The second argument restricts the fit to one driver. MEDIUM then uses only HAM's 0.09 slope,
    // giving 0.3 * 0.03 + 0.7 * 0.09 = 0.072; VER gets no variances, and HAM gets one per lap from
    // 2 to 8.
    model.fit(table, "HAM");
    GetCapturedStdout();
    EXPECT_NEAR(model.get_degradation_rate("MEDIUM"), 0.3 * 0.03 + 0.7 * 0.09, 1e-9);
    EXPECT_TRUE(model.latent_uncertainty("VER").empty());
    EXPECT_EQ(model.latent_uncertainty("HAM").size(), 7u);
}

// Preparation removes both laps (lap 1 and the in-lap), so fit prints one warning and returns
// without marking the model fitted. Predictions and health queries then throw ModelNotFittedError.
TEST(Fit, NoUsableLapLeavesModelAsItWas) {
    timing::LapsTable unusable;
    unusable.push_back(make_lap("VER", 1, 90.0, "SOFT", 1, "DRY"));
    timing::Lap in_lap = make_lap("VER", 12, 99.0, "SOFT", 1, "DRY");
    in_lap.PitInTime = 900.0;
    unusable.push_back(in_lap);

    BayesianTyreDegradationModel model;
    CaptureStdout();
    model.fit(unusable);
    EXPECT_EQ(GetCapturedStdout(), "Warning: No valid laps after data preparation\n");
    EXPECT_FALSE(model.is_fitted());
    try {
        model.predict_next_lap("VER", 5, unusable);
        ADD_FAILURE() << "no error from an unfitted model";
    } catch (const ModelNotFittedError& e) {
        EXPECT_STREQ(e.what(), "Model must be fitted before prediction");
    }
    EXPECT_THROW(model.get_health("VER", 5, unusable), ModelNotFittedError);

    // After a real fit, an unusable table changes nothing.
    timing::LapsTable good;
    add_stint(good, {.laps = 8, .slope = 0.05, .condition = "DRY"});
    CaptureStdout();
    model.fit(good);
    const double rate = model.get_degradation_rate("MEDIUM");
    // The variances are copied into a local vector, so the check below compares against a snapshot
    // taken before the second fit.
    const std::vector<double> variances = model.latent_uncertainty("VER");
    // A later fit with no usable lap keeps the earlier rates, variances and fitted flag.
    model.fit(unusable);
    GetCapturedStdout();
    EXPECT_TRUE(model.is_fitted());
    EXPECT_DOUBLE_EQ(model.get_degradation_rate("MEDIUM"), rate);
    EXPECT_EQ(model.latent_uncertainty("VER"), variances);
}

}  // namespace
}  // namespace tarvella
