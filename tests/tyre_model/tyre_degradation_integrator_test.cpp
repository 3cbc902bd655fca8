// The tyre-health adapter: initialisation, caching, frames and formatting.

#include "tyre_model/tyre_degradation_integrator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures.h"

namespace tarvella {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using tyre_test::add_stint;
using tyre_test::make_lap;

// VER on MEDIUM from lap 2 to 21 (stint 1), HAM on an unknown compound.
timing::LapsTable race_laps() {
    // VER's lap 1 brings the session table to 26 laps. Preparation drops it, but it still counts
    // toward laps on tyre. HAM's five PROTOTYPE laps produce four unknown-compound warnings, one
    // for each of laps 2 to 5.
    timing::LapsTable table;
    table.push_back(make_lap("VER", 1, 90.0, "MEDIUM", 1, "DRY"));
    add_stint(table, {.laps = 20, .slope = 0.05, .condition = "DRY"});
    for (int lap = 1; lap <= 5; ++lap) {
        table.push_back(make_lap("HAM", lap, 80.0, "PROTOTYPE", 1, "DRY"));
    }
    return table;
}

// Wraps a table in a session, so tests can hand the integrator a session rather than a bare table.
std::shared_ptr<const timing::Session> session_with(timing::LapsTable laps) {
    auto session = std::make_shared<timing::Session>();
    session->laps = std::move(laps);
    return session;
}

// Builds the integrator with no session and the table as its laps, initialises it and throws away
// the fit output.
TyreDegradationIntegrator initialised(timing::LapsTable laps) {
    TyreDegradationIntegrator integrator(nullptr, std::move(laps));
    CaptureStdout();
    EXPECT_TRUE(integrator.initialize_from_session());
    GetCapturedStdout();
    return integrator;
}

// Two failures are told apart: with neither session nor table the first message prints, while an
// empty session table or an empty bare table prints the second. None of them leaves the integrator
// initialised.
TEST(Integrator, MissingOrEmptyTableFails) {
    TyreDegradationIntegrator nothing(nullptr);
    CaptureStdout();
    EXPECT_FALSE(nothing.initialize_from_session());
    EXPECT_EQ(GetCapturedStdout(), "BayesianModel: No session or laps data provided\n");
    EXPECT_FALSE(nothing.is_initialized());

    TyreDegradationIntegrator empty_session(session_with({}));
    TyreDegradationIntegrator empty_table(nullptr, timing::LapsTable{});
    for (TyreDegradationIntegrator* integrator : {&empty_session, &empty_table}) {
        CaptureStdout();
        EXPECT_FALSE(integrator->initialize_from_session());
        EXPECT_EQ(GetCapturedStdout(), "BayesianModel: Empty laps dataframe\n");
        EXPECT_FALSE(integrator->is_initialized());
    }
}

TEST(Integrator, FitsTheSessionTableAndPrintsRates) {
    TyreDegradationIntegrator integrator(session_with(race_laps()));
    CaptureStdout();
    ASSERT_TRUE(integrator.initialize_from_session());
    // The output runs in order: the lap count, fit's rate lines, one warning per kept HAM lap,
    // then every profile with its category. MEDIUM's 0.0440 is 0.3 * 0.03 + 0.7 * 0.05, with
    // abrasion at 1.0 from a single stint.
    EXPECT_EQ(GetCapturedStdout(),
              "BayesianModel: Fitting state-space model on 26 laps...\n"
              "  HARD: 0.0100 s/lap (using prior - insufficient valid stints)\n"
              "  MEDIUM: 0.0440 s/lap (from 1 stints)\n"
              "  SOFT: 0.0500 s/lap (using prior - insufficient valid stints)\n"
              "  INTERMEDIATE: 0.0400 s/lap (using prior - insufficient valid stints)\n"
              "  WET: 0.0200 s/lap (using prior - insufficient valid stints)\n"
              "Warning: Unknown compound 'PROTOTYPE' for HAM, carrying forward state\n"
              "Warning: Unknown compound 'PROTOTYPE' for HAM, carrying forward state\n"
              "Warning: Unknown compound 'PROTOTYPE' for HAM, carrying forward state\n"
              "Warning: Unknown compound 'PROTOTYPE' for HAM, carrying forward state\n"
              "BayesianModel: Degradation rates (seconds/lap) (If a set of tyres were not used "
              "in the race, the deg value denoted is the prior assumed in the model):\n"
              "  HARD (SLICK): 0.0100\n"
              "  MEDIUM (SLICK): 0.0440\n"
              "  SOFT (SLICK): 0.0500\n"
              "  INTERMEDIATE (INTER): 0.0400\n"
              "  WET (WET): 0.0200\n");
    EXPECT_TRUE(integrator.is_initialized());
    ASSERT_TRUE(integrator.get_tyre_health("VER", 10));
}

TEST(Integrator, CachesRecordsPerDriverLapAndCondition) {
    TyreDegradationIntegrator integrator = initialised(race_laps());
    const std::optional<TyreHealthRecord> first = integrator.get_tyre_health("VER", 21);
    ASSERT_TRUE(first);
    // laps_on_tyre comes from the unprepared session table, where VER's stint starts at lap 1, so
    // lap 21 is the 21st lap on the tyre.
    EXPECT_EQ(first->laps_on_tyre, 21);  // the session's full table: lap 1 counts
    EXPECT_EQ(integrator.cache_size(), 1u);

    // Change the model behind the cache: only a forced refresh sees it.
    integrator.model().track_abrasion = 1.4;
    // Records are cached by driver, lap and condition. A cached record comes back as stored even
    // after track_abrasion is raised to 1.4, until the fourth argument forces a recompute; that
    // replaces the same entry with the lower health.
    EXPECT_EQ(integrator.get_tyre_health("VER", 21)->health, first->health);
    EXPECT_EQ(integrator.cache_size(), 1u);
    const std::optional<TyreHealthRecord> refreshed =
        integrator.get_tyre_health("VER", 21, std::nullopt, true);
    ASSERT_TRUE(refreshed);
    EXPECT_LT(refreshed->health, first->health);
    EXPECT_EQ(integrator.get_tyre_health("VER", 21)->health, refreshed->health);
    EXPECT_EQ(integrator.cache_size(), 1u);

    // Another condition or lap is another entry.
    EXPECT_EQ(integrator.get_tyre_health("VER", 21, "WET")->mismatch_penalty, 8.0);
    // A WET condition on slicks carries a mismatch penalty of 8.0 and gets its own cache entry, as
    // does lap 20, making three entries.
    integrator.get_tyre_health("VER", 20);
    EXPECT_EQ(integrator.cache_size(), 3u);

    integrator.clear_cache();
    EXPECT_EQ(integrator.cache_size(), 0u);
}

// Misses are never cached. HAM's unknown compound warns again on every query, and the unknown
// driver NOR returns nothing and prints nothing.
TEST(Integrator, EmptyAndFailedQueriesAreAskedAgain) {
    TyreDegradationIntegrator integrator = initialised(race_laps());
    CaptureStdout();
    EXPECT_FALSE(integrator.get_tyre_health("HAM", 4));
    EXPECT_FALSE(integrator.get_tyre_health("HAM", 4));
    EXPECT_FALSE(integrator.get_tyre_health("NOR", 4));
    EXPECT_EQ(GetCapturedStdout(),
              "Warning: Unknown compound 'PROTOTYPE'\nWarning: Unknown compound 'PROTOTYPE'\n");
    EXPECT_EQ(integrator.cache_size(), 0u);

    // A fit without a usable lap still initialises; every query then reports the error.
    timing::LapsTable first_laps;
    // Only lap 1 exists, so preparation leaves nothing to fit. Initialisation still succeeds, but
    // each query prints the not-fitted message with driver and lap, and nothing is cached.
    first_laps.push_back(make_lap("VER", 1, 90.0, "SOFT", 1));
    TyreDegradationIntegrator unfitted(nullptr, first_laps);
    CaptureStdout();
    EXPECT_TRUE(unfitted.initialize_from_session());
    GetCapturedStdout();
    CaptureStdout();
    EXPECT_FALSE(unfitted.get_tyre_health("VER", 5));
    EXPECT_FALSE(unfitted.get_tyre_health("VER", 5));
    const std::string line =
        "BayesianModel query error for VER lap 5: Model must be fitted before prediction\n";
    EXPECT_EQ(GetCapturedStdout(), line + line);
    EXPECT_EQ(unfitted.cache_size(), 0u);
}

TEST(Integrator, NotInitialisedGivesNothing) {
    TyreDegradationIntegrator integrator(nullptr, race_laps());
    CaptureStdout();
    // Without initialize_from_session, a query returns nothing and prints nothing.
    EXPECT_FALSE(integrator.get_tyre_health("VER", 10));
    EXPECT_EQ(GetCapturedStdout(), "");
}

// The frame supplies the lap. An empty frame, or a driver not in it, gives nothing. VER, found
// after LEC at lap 12, gets the table's DRY condition and is stored under the same key as a
// get_tyre_health call with no condition.
TEST(Integrator, HealthForFrame) {
    TyreDegradationIntegrator integrator = initialised(race_laps());
    Frame frame;
    EXPECT_FALSE(integrator.get_health_for_frame("VER", frame));

    DriverEntry ver;
    ver.code = DriverCode("VER");
    ver.lap = 12;
    DriverEntry lec;
    lec.code = DriverCode("LEC");
    lec.lap = 12;
    frame.drivers = {lec, ver};
    EXPECT_FALSE(integrator.get_health_for_frame("NOR", frame));

    const std::optional<TyreHealthRecord> from_frame =
        integrator.get_health_for_frame("VER", frame);
    ASSERT_TRUE(from_frame);
    EXPECT_EQ(from_frame->laps_on_tyre, 12);
    EXPECT_EQ(from_frame->track_condition, "DRY");
    EXPECT_EQ(integrator.cache_size(), 1u);
    EXPECT_EQ(integrator.get_tyre_health("VER", 12)->health, from_frame->health);
    EXPECT_EQ(integrator.cache_size(), 1u);  // the same entry: no condition
}

// Health is clamped to [0, 100]. From 75 up the colour is green (0, 220, 0). From 75 down to 50,
// red rises as 220 * (75 - h) / 25, truncated: 74 gives 8.8, stored as 8. From 50 down to 25,
// green falls as 220 * (h - 25) / 25, so 49 gives 211 and 25 gives 0. Below 25, green is 4.4 * h,
// so 24 gives 105 and 10 gives 44.
TEST(HealthBar, ColourRampAndClamp) {
    struct Case {
        double health;
        Rgb color;
    };
    const Case cases[] = {
        {100, {0, 220, 0}},  {75, {0, 220, 0}},   {74, {8, 220, 0}},  {60, {132, 220, 0}},
        {50, {220, 220, 0}}, {49, {220, 211, 0}}, {25, {220, 0, 0}},  {24, {220, 105, 0}},
        {10, {220, 44, 0}},  {0, {220, 0, 0}},    {150, {0, 220, 0}}, {-20, {220, 0, 0}},
    };
    for (const Case& c : cases) {
        const HealthBar bar = format_tyre_health_bar(c.health);
        EXPECT_EQ(bar.color, c.color) << c.health;
    }
    // fill_width scales with the clamped health, so 150 becomes 100 and fills all 80. With default
    // sizes, 85 fills 85 and -5 fills 0.
    const HealthBar full = format_tyre_health_bar(150, 80, 10);
    EXPECT_DOUBLE_EQ(full.health, 100);
    EXPECT_DOUBLE_EQ(full.fill_width, 80);
    EXPECT_DOUBLE_EQ(full.width, 80);
    EXPECT_DOUBLE_EQ(full.height, 10);
    EXPECT_DOUBLE_EQ(format_tyre_health_bar(85).fill_width, 85);
    EXPECT_DOUBLE_EQ(format_tyre_health_bar(-5).fill_width, 0);
}

// The delta prints with one decimal after a bullet, and the uncertainty with two, so 0.3162 shows
// as ±0.32s. A zero delta drops the bullet part, overdriving adds ⚠ after the delta, an empty
// compound shows ?, and an empty optional gives N/A.
TEST(DegradationText, SummaryLine) {
    TyreHealthRecord worked;
    worked.compound = "MEDIUM";
    worked.laps_on_tyre = 10;
    worked.health = 85;
    worked.expected_delta = 0.3;
    worked.uncertainty = 0.3162;
    EXPECT_EQ(format_degradation_text(worked), "MEDIUM (L10): 85% \u2022 +0.3s (\u00b10.32s)");

    TyreHealthRecord fresh = worked;
    fresh.laps_on_tyre = 1;
    fresh.health = 98;
    fresh.expected_delta = 0.0;
    EXPECT_EQ(format_degradation_text(fresh), "MEDIUM (L1): 98% (\u00b10.32s)");

    TyreHealthRecord over = worked;
    over.overdriving = true;
    EXPECT_EQ(format_degradation_text(over), "MEDIUM (L10): 85% \u2022 +0.3s \u26a0 (\u00b10.32s)");

    TyreHealthRecord unnamed = fresh;
    unnamed.compound.clear();
    EXPECT_EQ(format_degradation_text(unnamed), "? (L1): 98% (\u00b10.32s)");

    EXPECT_EQ(format_degradation_text(std::optional<TyreHealthRecord>{}), "N/A");
    EXPECT_EQ(format_degradation_text(std::optional<TyreHealthRecord>{worked}),
              format_degradation_text(worked));
}

}  // namespace
}  // namespace tarvella
