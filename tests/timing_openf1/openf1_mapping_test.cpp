// How OpenF1's answers become a timing::Session: the documentation's own
// sample answers, and a made-up three-car session checked as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "three_car_session.h"
#include "timing/openf1/session_mapping.h"
#include "timing/source.h"

namespace tarvella::timing::openf1 {
namespace {

using testing::ThreeCarSession;

// Sample answers live in the samples folder under TARVELLA_REFERENCE_DIR, a path given at build
// time.
std::filesystem::path samples_dir() {
    return std::filesystem::path(TARVELLA_REFERENCE_DIR) / "samples";
}

// Reads one endpoint's whole sample, e.g. "laps" opens openf1-laps.json, in binary so the bytes
// reach the parser unchanged.
std::string sample(const std::string& endpoint) {
    std::ifstream in(samples_dir() / ("openf1-" + endpoint + ".json"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The five accepted forms name one instant: 15:03:35 at +02:00 and 09:03:35 at -04:00 are both
// 13:03:35 UTC, a trailing Z or no zone reads as UTC, and .292000 equals .292. A date without a
// time, a one-digit offset and an empty string give no value.
TEST(Openf1Dates, ReadsZonesAndFractions) {
    EXPECT_DOUBLE_EQ(*parse_openf1_date("2023-09-16T13:03:35.292000+00:00"), 1694869415.292);
    EXPECT_DOUBLE_EQ(*parse_openf1_date("2023-09-16T15:03:35.292+02:00"), 1694869415.292);
    EXPECT_DOUBLE_EQ(*parse_openf1_date("2023-09-16T09:03:35-04:00"), 1694869415.0);
    EXPECT_DOUBLE_EQ(*parse_openf1_date("2023-09-16T13:03:35Z"), 1694869415.0);
    EXPECT_DOUBLE_EQ(*parse_openf1_date("2023-09-16T13:03:35"), 1694869415.0);
    EXPECT_FALSE(parse_openf1_date("2023-09-16"));
    EXPECT_FALSE(parse_openf1_date("2023-09-16T13:03:35+0"));
    EXPECT_FALSE(parse_openf1_date(""));
}

// The documentation's samples, with a drivers list naming every car in them
// (each sample comes from a different session).
TEST(Openf1Samples, MapOntoTheSessionModel) {
    // Skipping instead of failing lets the suite run where the documentation samples are not
    // installed.
    if (!std::filesystem::is_directory(samples_dir()))
        GTEST_SKIP() << "OpenF1 samples not found in " << samples_dir();
    SessionAnswers a;
    nlohmann::json drivers = nlohmann::json::parse(sample("drivers"));
    // The appended cars get acronyms built from their numbers, e.g. 63 becomes "C63"; entries
    // already in the sample, such as car 1, keep their own.
    for (int n : {63, 16, 20, 55, 81, 14, 31})
        drivers.push_back({{"driver_number", n}, {"name_acronym", "C" + std::to_string(n)}});
    a.drivers = drivers.dump();
    a.laps = sample("laps");
    a.stints = sample("stints");
    a.pit = sample("pit");
    a.race_control = sample("race_control");
    a.weather = sample("weather");
    a.session_result = sample("session_result");
    // Each map is keyed by the driver number as a string and holds a list of answer bodies, here
    // one each for 55 and 81.
    a.car_data["55"] = {sample("car_data")};
    a.location["81"] = {sample("location")};
    MappingContext context;
    context.year = 2023;
    context.kind = SessionKind::Race;
    // Session times are counted from this start, so the expected lap start 59 * 60 + 7.606 =
    // 3547.606 s lies that far after 13:00:00 UTC.
    context.start_utc = *parse_openf1_date("2023-09-16T13:00:00+00:00");
    MappingReport report;
    const auto session = build_session(a, context, report);

    const DriverRecord* ver = session->driver_by_number("1");
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(ver->Abbreviation, "VER");
    EXPECT_EQ(ver->TeamColor, "#3671C6");
    EXPECT_EQ(ver->TeamName, "Red Bull Racing");
    ASSERT_EQ(session->laps.size(), 1u);
    const Lap& lap = session->laps[0];
    EXPECT_EQ(lap.DriverNumber, "63");
    EXPECT_EQ(lap.LapNumber, 8);
    EXPECT_DOUBLE_EQ(*lap.LapTime, 91.743);
    EXPECT_DOUBLE_EQ(*lap.Sector2Time, 38.657);
    EXPECT_NEAR(*lap.LapStartTime, 59 * 60 + 7.606, 1e-6);
    ASSERT_EQ(session->race_control_messages.size(), 1u);
    EXPECT_EQ(session->race_control_messages[0].Flag, "BLACK AND WHITE");
    EXPECT_EQ(session->race_control_messages[0].Lap, 59);
    ASSERT_TRUE(session->weather);
    EXPECT_DOUBLE_EQ(session->weather->WindSpeed->at(0), 2.4);  // m/s unchanged
    EXPECT_EQ(session->weather->Rainfall->at(0), false);
    ASSERT_EQ(session->results.size(), 3u);
    EXPECT_EQ(session->results[0].DriverNumber, "1");
    EXPECT_EQ(session->results[2].Status, "Finished");
    // Car data without locations for 55, locations without car data for 81:
    // both named, the session still loads.
    std::string warnings;
    // Joining the warnings lets each check search all of them and print the whole list when it
    // fails.
    for (const auto& w : report.warnings)
        warnings += w + "\n";
    EXPECT_NE(warnings.find("no car locations for"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("no car data for"), std::string::npos) << warnings;
}

class ThreeCars : public ::testing::Test {
  protected:
    std::shared_ptr<Session> build(const ThreeCarSession& fake) {
        // Clearing the report first makes the warnings seen after a build belong to that build
        // only, which MissingTelemetryIsNamed needs when it builds three sessions in a row.
        report_ = {};
        return build_session(fake.answers(), fake.context(), report_);
    }
    // Linear search by driver and lap number; a missing lap throws, so the test fails with a
    // message naming it instead of using a bad reference.
    const Lap& lap(const Session& s, const std::string& number, int lap_number) {
        for (const Lap& l : s.laps)
            if (l.DriverNumber == number && l.LapNumber == lap_number)
                return l;
        throw std::runtime_error("no lap " + std::to_string(lap_number) + " of " + number);
    }
    MappingReport report_;
};

TEST_F(ThreeCars, LapsTyresAndPitStops) {
    const auto s = build(ThreeCarSession{});
    ASSERT_EQ(s->drivers.size(), 3u);
    EXPECT_EQ(s->drivers[2].TeamColor, std::nullopt);  // a null colour stays absent
    // 14 laps are five each for cars 1 and 4 plus four for the lapped car 16; TotalLaps is the
    // leader's five.
    EXPECT_EQ(s->laps.size(), 14u);
    EXPECT_EQ(s->TotalLaps, 5);

    // TyreLife is the tyre age at the stint start plus the laps run in the stint: car 4 starts on
    // mediums aged 2, so its lap 1 has life 3 and lap 5 has 7.
    struct Row {
        const char* name;
        const char* car;
        int lap;
        std::optional<double> lap_time;
        std::optional<std::string> compound;
        std::optional<double> tyre_life;
        std::optional<int> stint;
        bool pit_in, pit_out;
    };
    // Car 16's stint compound is UNKNOWN, expected to leave Compound empty; its lap 1 lacks
    // lap_duration, so the 90 s must come from three 30 s sectors.
    const Row rows[] = {
        {"first lap on softs", "1", 1, 90.0, "SOFT", 1, 1, false, false},
        {"in-lap", "1", 2, 90.0, "SOFT", 2, 1, true, false},
        {"out-lap on new hards", "1", 3, 90.0, "HARD", 1, 2, false, true},
        {"third lap on hards", "1", 5, 90.0, "HARD", 3, 2, false, false},
        {"used mediums count their age", "4", 1, 90.0, "MEDIUM", 3, 1, false, false},
        {"a lap with no time at all", "4", 5, std::nullopt, "MEDIUM", 7, 1, false, false},
        {"lap time from the sectors; pit-lane start", "16", 1, 90.0, std::nullopt, 1, 1, false,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Lap& l = lap(*s, r.car, r.lap);
        EXPECT_EQ(l.LapTime, r.lap_time);
        EXPECT_EQ(l.Compound, r.compound);
        EXPECT_EQ(l.TyreLife, r.tyre_life);
        EXPECT_EQ(l.Stint, r.stint);
        EXPECT_EQ(l.PitInTime.has_value(), r.pit_in);
        EXPECT_EQ(l.PitOutTime.has_value(), r.pit_out);
        // Car numbers 1, 4 and 16 are car indexes 0, 1 and 2 of ThreeCarSession, whose lap_start
        // staggers them by one second.
        EXPECT_NEAR(*l.LapStartTime,
                    ThreeCarSession::lap_start(r.car == std::string("1")   ? 0
                                               : r.car == std::string("4") ? 1
                                                                           : 2,
                                               r.lap),
                    1e-6);
    }
    // Car 1 enters the pit lane 205 s after the start, 5 s before its lap 3, and the 20 s lane
    // duration puts its pit exit at 225 s.
    EXPECT_NEAR(*lap(*s, "1", 2).PitInTime, ThreeCarSession::pit_entry(), 1e-6);
    EXPECT_NEAR(*lap(*s, "1", 3).PitOutTime, ThreeCarSession::pit_entry() + 20.0, 1e-6);
    // A pit-lane start has no pit row, so its pit exit is expected to equal the lap's own start.
    EXPECT_NEAR(*lap(*s, "16", 1).PitOutTime, *lap(*s, "16", 1).LapStartTime, 1e-9);
}

TEST_F(ThreeCars, TrackStatusFromRaceControl) {
    const auto s = build(ThreeCarSession{});
    // Expected codes: session start 1, sector yellow 2 until its clear, virtual safety car 6 and
    // its ending 7, safety car 4, red flag 5. SAFETY CAR IN THIS LAP, the black-and-white flag and
    // the chequered flag add no row.
    const std::vector<TrackStatusRow> expected = {{0, "1"},   {100, "2"}, {110, "1"}, {150, "6"},
                                                  {200, "7"}, {215, "1"}, {250, "4"}, {330, "1"},
                                                  {360, "5"}, {380, "1"}};
    ASSERT_EQ(s->track_status.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s->track_status[i].Time, expected[i].Time, 1e-6);
        EXPECT_EQ(s->track_status[i].Status, expected[i].Status);
    }
    // Messages keep every row but the session-status ones, in time order.
    EXPECT_EQ(s->race_control_messages.size(), 11u);
    // Thirteen rows less the two session starts leave eleven, and dropping the start at 0 s makes
    // the 100 s yellow the first.
    EXPECT_EQ(s->race_control_messages.front().Message, "YELLOW IN TRACK SECTOR 3");
    EXPECT_EQ(s->race_control_messages.back().Flag, "CHEQUERED");
}

// The answer lists cars 16, 1, 4 and the results are expected in position order. Numeric gaps 0
// and 5.2 give Finished, the text "+1 LAP" gives "+1 Lap", and races carry no Q1.
TEST_F(ThreeCars, RaceResultsWithLappedCars) {
    const auto s = build(ThreeCarSession{});
    ASSERT_EQ(s->results.size(), 3u);
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"1", "VER", "Finished"}, {"4", "NOR", "Finished"}, {"16", "LEC", "+1 Lap"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s->results[i].DriverNumber, std::get<0>(expected[i]));
        EXPECT_EQ(s->results[i].Abbreviation, std::get<1>(expected[i]));
        EXPECT_EQ(s->results[i].Status, std::get<2>(expected[i]));
        EXPECT_EQ(s->results[i].Position, static_cast<int>(i) + 1);
        EXPECT_FALSE(s->results[i].Q1);
    }
}

TEST_F(ThreeCars, QualifyingPartsAndResults) {
    ThreeCarSession fake;
    fake.qualifying = true;
    const auto s = build(fake);
    // Q2 restarted at 250 s: its first start counts.
    EXPECT_EQ(s->segment_starts, (std::vector<Seconds>{180.0, 300.0}));
    const QualifyingSplit split = s->split_qualifying_laps();
    ASSERT_TRUE(split[0] && split[1] && split[2]);
    // Laps start at 30 + 90 k (+ car index): 30, 120 in Q1; 210 in Q2; 300+ in Q3.
    EXPECT_EQ(split[0]->size(), 6u);
    EXPECT_EQ(split[1]->size(), 3u);
    EXPECT_EQ(split[2]->size(), 5u);
    ASSERT_EQ(s->results.size(), 3u);
    // Each duration array fills Q1, Q2 and Q3 in turn, a null leaving that part empty; qualifying
    // results carry an empty Status.
    EXPECT_EQ(s->results[0].DriverNumber, "4");
    EXPECT_EQ(s->results[0].Q3, 79.0);
    EXPECT_EQ(s->results[1].Q2, 79.6);
    EXPECT_EQ(s->results[1].Q3, std::nullopt);
    EXPECT_EQ(s->results[2].Q1, 80.5);
    EXPECT_EQ(s->results[2].Q2, std::nullopt);
    EXPECT_EQ(s->results[2].Status, "");
}

TEST_F(ThreeCars, TelemetryOnOneClockWithDistancePerLap) {
    const auto s = build(ThreeCarSession{});
    // One telemetry block per lap, at the lap's own index.
    ASSERT_EQ(s->lap_telemetry.size(), s->laps.size());
    for (std::size_t i = 0; i < s->laps.size(); ++i) {
        const Telemetry& tel = s->lap_telemetry[i];
        SCOPED_TRACE(s->laps[i].DriverNumber + " lap " + std::to_string(s->laps[i].LapNumber));
        ASSERT_FALSE(tel.empty());
        EXPECT_GE(tel.SessionTime.front(), *s->laps[i].LapStartTime);
        EXPECT_TRUE(std::is_sorted(tel.SessionTime.begin(), tel.SessionTime.end()));
        EXPECT_EQ(tel.Distance.front(), 0.0);
        EXPECT_TRUE(std::is_sorted(tel.Distance.begin(), tel.Distance.end()));
        // X and DRS matching the block's length means locations and car data share one list of
        // times.
        EXPECT_EQ(tel.X.size(), tel.size());
        EXPECT_EQ(tel.DRS->size(), tel.size());
        if (s->laps[i].LapTime) {
            // 200 km/h for 90 s less one 0.25 s step: 4986 m.
            EXPECT_NEAR(tel.Distance.back(), 200 / 3.6 * 89.75, 1.0);
            // Once round the ellipse: the lap ends near where it began.
            EXPECT_NEAR(tel.X.front(), tel.X.back(), 200.0);
        }
    }
    // telemetry_samples in the report must equal the total length of all lap blocks, summed by
    // this immediately called lambda.
    EXPECT_EQ(report_.telemetry_samples, [&] {
        std::size_t n = 0;
        for (const auto& t : s->lap_telemetry)
            n += t.size();
        return n;
    }());
    // The ellipse is turned 30 degrees counter-clockwise; the map turns it back.
    EXPECT_NEAR(s->circuit_info.rotation, -30.0, 1.0);
}

// build resets report_ each time, so warnings[0] is the first warning of the latest build.
TEST_F(ThreeCars, MissingTelemetryIsNamed) {
    ThreeCarSession no_map;
    no_map.with_locations = false;
    const auto s = build(no_map);
    ASSERT_FALSE(report_.warnings.empty());
    EXPECT_NE(report_.warnings[0].find("no car locations"), std::string::npos);
    EXPECT_NE(report_.warnings[0].find("without the track map"), std::string::npos);
    EXPECT_FALSE(s->lap_telemetry[0].empty());  // order and laps still replay

    ThreeCarSession no_car_data;
    no_car_data.with_car_data = false;
    const auto t = build(no_car_data);
    // Without car data the distance comes from positions in whole location units on a 3000 by 1000
    // ellipse, which the expected 1336 m reads as 300 m by 100 m; the 15 m tolerance covers
    // rounding and the straight steps between samples.
    EXPECT_NE(report_.warnings[0].find("speeds come from the car locations"), std::string::npos);
    // Round the 300 m x 100 m ellipse (about 1336 m) in 90 s.
    EXPECT_NEAR(t->lap_telemetry[2].Distance.back(), 1336.0 * 89.75 / 90.0, 15.0);

    ThreeCarSession nothing;
    nothing.with_car_data = nothing.with_locations = false;
    // With neither telemetry source there is nothing to replay, so TimingError is expected;
    // reaching FAIL means a session was returned.
    try {
        build(nothing);
        FAIL() << "a session with neither car data nor locations loaded";
    } catch (const TimingError& e) {
        EXPECT_NE(std::string(e.what()).find("neither car data nor car locations"),
                  std::string::npos);
    }
}

// An empty laps list or drivers text that is not JSON stops the build, while a weather answer that
// is an object instead of a list of rows costs only the weather and adds a warning; the report is
// cleared before that last build so its warnings are checked alone.
TEST(Openf1Mapping, SessionsThatCannotReplayAreRefused) {
    ThreeCarSession fake;
    auto a = fake.answers();
    MappingReport report;
    a.laps = "[]";
    EXPECT_THROW(build_session(a, fake.context(), report), TimingError);
    a = fake.answers();
    a.drivers = "not json";
    EXPECT_THROW(build_session(a, fake.context(), report), TimingError);
    a = fake.answers();
    a.weather = "{\"detail\": \"oops\"}";  // an optional endpoint: warned, skipped
    report = {};
    EXPECT_FALSE(build_session(a, fake.context(), report)->weather);
    EXPECT_FALSE(report.warnings.empty());
}

}  // namespace
}  // namespace tarvella::timing::openf1
