/*
 * Tests the timing session model and its helpers. duration_text writes seconds as days plus a
 * clock with six fraction digits. Telemetry reports its optional columns only when present.
 * Session looks up drivers and their laps and picks fastest laps. It also splits qualifying laps
 * by segment start times and builds a file-name-friendly title. The source registry names its
 * known sources and refuses unknown names, and without_lap_telemetry drops only the per-lap
 * samples. Most session tests share small_session, whose laps are deliberately out of lap order.
 */
#include <gtest/gtest.h>

#include "timing/session.h"
#include "timing/source.h"

namespace tarvella::timing {
namespace {

TEST(DurationText, WritesDaysClockAndSixFractionDigits) {
    struct Row {
        const char* name;
        double seconds;
        const char* expected;
    };
    // 90061.25 s is one day (86400 s) plus 3661.25 s, which is 01:01:01.25. The value 59.9999996
    // rounds at microseconds to 60.000000, which carries into a whole minute.
    const Row rows[] = {
        {"lap time", 86.123, "0 days 00:01:26.123000"},
        {"zero", 0.0, "0 days 00:00:00.000000"},
        {"hours", 5190.5, "0 days 01:26:30.500000"},
        {"microseconds", 1.000001, "0 days 00:00:01.000001"},
        {"rounds up into the next second", 59.9999996, "0 days 00:01:00.000000"},
        {"more than a day", 90061.25, "1 days 01:01:01.250000"},
        {"negative clamps to zero", -3.0, "0 days 00:00:00.000000"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(duration_text(row.seconds), row.expected) << row.name;
}

TEST(TelemetryColumns, ListsOptionalColumnsOnlyWhenPresent) {
    Telemetry t;
    // A default Telemetry lists only its always-present columns. Present optional ones are added
    // in place; Time goes right after SessionTime.
    EXPECT_EQ(t.columns(),
              (std::vector<std::string>{"SessionTime", "X", "Y", "Distance", "RelativeDistance",
                                        "Speed", "nGear", "Throttle", "Brake"}));
    EXPECT_FALSE(t.has_column("DRS"));
    EXPECT_FALSE(t.has_column("Time"));
    t.DRS.emplace();
    t.Time.emplace();
    EXPECT_TRUE(t.has_column("DRS"));
    EXPECT_TRUE(t.has_column("Time"));
    EXPECT_EQ(t.columns()[1], "Time");
    EXPECT_FALSE(t.has_column("Rpm"));
}

// DriverNumber is "1" for AAA and "2" for anything else, matching the two drivers of
// small_session.
Lap make_lap(const char* code, int number, std::optional<double> time, double start,
             bool deleted = false) {
    Lap lap;
    lap.Driver = code;
    lap.DriverNumber = std::string(code) == "AAA" ? "1" : "2";
    lap.LapNumber = number;
    lap.LapTime = time;
    lap.LapStartTime = start;
    lap.Deleted = deleted;
    return lap;
}

// Laps by index: 0 = AAA lap 2 (80.5), 1 = AAA lap 1 (untimed), 2 = BBB lap 1 (79.0, deleted), 3 =
// BBB lap 2 (81.0), 4 = AAA lap 3 (80.1), 5 = BBB lap 3 (80.2).
Session small_session() {
    Session s;
    s.year = 2024;
    s.kind = SessionKind::Qualifying;
    s.name = "Qualifying";
    s.event.EventName = "Harbour Grand Prix";
    s.event.RoundNumber = 5;
    s.drivers = {{"1", "AAA", "Aa Aa", "Team A", "#FF0000"},
                 {"2", "BBB", "Bb Bb", "Team B", "#00FF00"}};
    s.driver_numbers = {"1", "2"};
    // Laps listed out of lap order on purpose.
    s.laps = {make_lap("AAA", 2, 80.5, 200.0),       make_lap("AAA", 1, std::nullopt, 100.0),
              make_lap("BBB", 1, 79.0, 110.0, true), make_lap("BBB", 2, 81.0, 700.0),
              make_lap("AAA", 3, 80.1, 1300.0),      make_lap("BBB", 3, 80.2, 1310.0)};
    // One lap_telemetry entry per lap, so the two stay aligned by index.
    s.lap_telemetry.resize(s.laps.size());
    // Second and third qualifying segments start at 600 s and 1200 s of session time.
    s.segment_starts = {600.0, 1200.0};
    return s;
}

TEST(SessionLookups, FindDriversByNumberAndCode) {
    const Session s = small_session();
    ASSERT_NE(s.driver_by_number("2"), nullptr);
    EXPECT_EQ(s.driver_by_number("2")->Abbreviation, "BBB");
    ASSERT_NE(s.driver_by_code("AAA"), nullptr);
    EXPECT_EQ(s.driver_by_code("AAA")->DriverNumber, "1");
    EXPECT_EQ(s.driver_by_number("99"), nullptr);
    EXPECT_EQ(s.driver_by_code("ZZZ"), nullptr);
}

TEST(SessionLookups, LapsOfADriverComeInLapOrder) {
    const Session s = small_session();
    // AAA's laps 1, 2 and 3 sit at indices 1, 0 and 4, so lap order gives {1, 0, 4}.
    EXPECT_EQ(s.laps_of_driver("AAA"), (std::vector<std::size_t>{1, 0, 4}));
    EXPECT_EQ(s.laps_of_driver_number("2"), (std::vector<std::size_t>{2, 3, 5}));
    EXPECT_TRUE(s.laps_of_driver("ZZZ").empty());
}

TEST(FastestLap, SkipsDeletedAndUntimedLaps) {
    const Session s = small_session();
    // BBB's 79.0 is deleted, AAA's lap 1 has no time.
    EXPECT_EQ(s.fastest_lap(), std::optional<std::size_t>(4));
    // Among valid laps, BBB has 81.0 at index 3 and 80.2 at index 5, so 5 wins. Overall, 80.1 at
    // index 4 beats 80.2 and 80.5.
    EXPECT_EQ(s.fastest_lap_of_driver("BBB"), std::optional<std::size_t>(5));
    // Index 1 is untimed and index 2 is deleted, so neither counts and no lap is returned.
    EXPECT_EQ(s.fastest_lap_of({1, 2}), std::nullopt);
    EXPECT_EQ(s.fastest_lap_of({}), std::nullopt);
    // The out-of-range index 99 is passed over without error, leaving lap 0.
    EXPECT_EQ(s.fastest_lap_of({99, 0}), std::optional<std::size_t>(0));
    EXPECT_EQ(s.fastest_lap_of_driver("ZZZ"), std::nullopt);
}

TEST(SplitQualifying, LapBelongsToTheSegmentItStartedIn) {
    const Session s = small_session();
    const QualifyingSplit split = s.split_qualifying_laps();
    ASSERT_TRUE(split[0] && split[1] && split[2]);
    // Start times 200, 100 and 110 fall before 600, so they go to Q1. Only 700 falls in [600,
    // 1200), giving Q2. Both 1300 and 1310 come at or after 1200, so they form Q3.
    EXPECT_EQ(*split[0], (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(*split[1], (std::vector<std::size_t>{3}));
    EXPECT_EQ(*split[2], (std::vector<std::size_t>{4, 5}));
}

TEST(SplitQualifying, MissingSegmentsAreAbsent) {
    Session s = small_session();
    s.segment_starts = {600.0};  // no Q3
    QualifyingSplit split = s.split_qualifying_laps();
    ASSERT_TRUE(split[0] && split[1]);
    EXPECT_FALSE(split[2]);
    // With only one start given, Q2 takes every lap from 600 s on: indices 3, 4 and 5.
    EXPECT_EQ(split[1]->size(), 3u);

    s.kind = SessionKind::Race;
    s.segment_starts.clear();
    split = s.split_qualifying_laps();
    // A race with no segment starts yields no segment at all.
    EXPECT_FALSE(split[0] || split[1] || split[2]);
}

TEST(TextForm, NamesYearRoundEventAndSessionSafelyForFileNames) {
    Session s = small_session();
    EXPECT_EQ(s.text_form(), "2024 Round 5 Harbour Grand Prix - Qualifying");
    Session race = s;
    race.kind = SessionKind::Race;
    race.name = "Race";
    EXPECT_NE(race.text_form(), s.text_form());
    s.event.EventName = "A/B: Grand Prix?";
    // The event name carries path and wildcard characters, and none of them may survive into the
    // text.
    EXPECT_EQ(s.text_form().find_first_of("/\\:*?\"<>|"), std::string::npos);
}

TEST(Sources, KnownSourcesAndUnknownNamesAreRefused) {
    // Names come back in a fixed order, which the comparison checks.
    EXPECT_EQ(source_names(), (std::vector<std::string>{"demo", "archive", "openf1"}));
    const auto demo = make_source("demo");
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->name(), "demo");
    // try/catch is used instead of EXPECT_THROW so the message can be checked for the refused
    // name.
    try {
        make_source("archive-x");
        FAIL() << "expected TimingError";
    } catch (const TimingError& e) {
        EXPECT_NE(std::string(e.what()).find("archive-x"), std::string::npos);
    }
}

// Checked on a whole demo race, whose session fills every member: a member
// added to Session but not to without_lap_telemetry shows up here.
TEST(SessionWithoutLapTelemetry, KeepsEverythingButTheSamples) {
    const auto session = make_source("demo")->load_session(2024, 1, SessionKind::Race);
    // The expected session differs from the loaded one only by cleared lap_telemetry, so Session
    // equality catches any other member that was changed or dropped.
    Session expected = *session;
    expected.lap_telemetry.clear();
    const Session light = session->without_lap_telemetry();
    EXPECT_TRUE(light.lap_telemetry.empty());
    EXPECT_EQ(light, expected);
}

}  // namespace
}  // namespace tarvella::timing
