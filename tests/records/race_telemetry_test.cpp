/*
 * Tests that turn a timing session's per-lap telemetry into a race record and store it. A record
 * holds frames on a 25 fps clock that starts at the earliest sample, the order and positions of
 * the cars, and tyre, weather, track-status and race-control data moved onto that clock. The tests
 * also cover the computed-data file that caches the record. Each test builds a fake session with
 * the fixture helpers (make_session, add_driver, PlannedLap), calls build_race_record,
 * get_race_telemetry or get_race_telemetry_frames, and captures stdout so it can check the
 * progress lines word for word. The file tests run inside InWorkDir, so their "computed_data"
 * folder is relative to a scratch working directory. The last tests check that a LazySource reads
 * its chosen cache folder on every enable_cache call and makes its source only once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <unistd.h>

#include "fixtures.h"
#include "lib/process_args.h"
#include "records/race_record_file.h"
#include "records/race_telemetry.h"
#include "records/session_service.h"
#include "timing/lazy_source.h"

namespace tarvella {
namespace {
namespace fs = std::filesystem;
using testing::add_driver;
using testing::build_quietly;
using testing::codes_in_order;
using testing::InWorkDir;
using testing::lap_samples;
using testing::make_session;
using testing::PlannedLap;

// Sample times from `from` to `to` (inclusive) every `step` seconds.
std::vector<double> times(double from, double to, double step) {
    std::vector<double> t;
    // Each time is computed as from + i * step rather than by adding step again and again, so
    // rounding does not build up. The 1e-9 slack keeps `to` in the list when the product lands
    // just above it, so times(100.0, 102.0, 0.25) gives all nine samples from 100.0 through 102.0.
    for (int i = 0; from + i * step <= to + 1e-9; ++i)
        t.push_back(from + i * step);
    return t;
}

// Wraps lap_samples, which builds samples from the times and the start and end distances. By
// default the lap is on MEDIUM with tyre life 1.0. Passing std::nullopt for the compound or the
// life tests how missing tyre data is encoded.
PlannedLap lap(int number, std::vector<double> t, double dist0, double dist1,
               std::optional<std::string> compound = "MEDIUM", std::optional<double> life = 1.0) {
    return PlannedLap{number, std::move(compound), life, lap_samples(t, dist0, dist1)};
}

// ---------------------------------------------------------------- per driver

TEST(ProcessSingleDriver, JoinsLapsSortedByTimeWithLapColumns) {
    auto s = make_session();
    // Laps listed out of time order, one without telemetry, one without a compound.
    add_driver(
        s, "7", "SEV",
        {lap(2, {10.0, 11.0}, 0, 100, "hard", 3.0),
         lap(1, {5.0, 6.0}, 0, 100, std::nullopt, std::nullopt), PlannedLap{3, "SOFT", 1.0, {}}});
    ::testing::internal::CaptureStdout();
    // The argument is the driver number, a pointer to the session, the driver code and an empty
    // last member. The laps go in out of order (2 before 1), and the result must still come out
    // sorted by time.
    const auto result = _process_single_driver({"7", &s, "SEV", {}});
    const auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(result);
    EXPECT_EQ(lines, (std::vector<std::string>{"Getting telemetry for driver: SEV",
                                               "Completed telemetry for driver: SEV"}));
    // Lap 3 has no samples, yet it still counts toward max_lap.
    EXPECT_EQ(result->max_lap, 3);
    EXPECT_EQ(result->data.t, (std::vector<double>{5, 6, 10, 11}));
    EXPECT_EQ(result->data.lap, (std::vector<double>{1, 1, 2, 2}));
    // The lowercase "hard" gets code 2, the same code HARD has in MaxTyreLifeFloorsPerCompound, so
    // compound names match regardless of case.
    EXPECT_EQ(result->data.tyre, (std::vector<double>{-1, -1, 2, 2}));  // missing compound is -1
    // The lap with no tyre life reads 0, while the "hard" lap keeps its life of 3.
    EXPECT_EQ(result->data.tyre_life, (std::vector<double>{0, 0, 3, 3}));
    // t_min and t_max are raw session times, before any shift onto the frame clock.
    EXPECT_EQ(result->t_min, 5.0);
    EXPECT_EQ(result->t_max, 11.0);
}

// The result is falsy in two cases: a driver with no laps, and a driver whose only lap has no
// samples.
TEST(ProcessSingleDriver, AbsentWithoutLapsOrWithoutSamples) {
    auto s = make_session();
    add_driver(s, "1", "ONE", {});
    add_driver(s, "2", "TWO", {PlannedLap{1, "SOFT", 1.0, {}}});
    ::testing::internal::CaptureStdout();
    // Stdout is captured only to keep the progress lines out of the test log; the
    // GetCapturedStdout call below throws the text away.
    EXPECT_FALSE(_process_single_driver({"1", &s, "ONE", {}}));
    EXPECT_FALSE(_process_single_driver({"2", &s, "TWO", {}}));
    ::testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------- building

TEST(BuildRaceRecord, ClockStartsAtEarliestSampleAt25Fps) {
    // The earliest sample of any car (100.0 s) becomes t = 0. The latest sample (102.0 s) sets the
    // end.
    auto s = make_session();
    add_driver(s, "1", "AAA", {lap(1, times(100.0, 102.0, 0.25), 0, 500)});
    add_driver(s, "2", "BBB", {lap(1, times(100.5, 101.0, 0.25), 0, 100)});
    ::testing::internal::CaptureStdout();
    // The second argument is the number of workers; the progress line below echoes the number of
    // drivers.
    const RaceRecord r = build_race_record(s, 2);
    const auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(testing::has_line(lines, "Processing 2 drivers in parallel..."));
    EXPECT_EQ(testing::count_lines_starting(lines, "Getting telemetry for driver: "), 2);
    // The span is 102.0 - 100.0 = 2.0 s, and at 0.04 s a frame that gives 50 frames, from 0.0 to
    // 1.96. No frame falls on the last sample's time itself.
    ASSERT_EQ(r.frames.size(), 50u);  // ceil(2.0 / 0.04)
    EXPECT_DOUBLE_EQ(r.frames[0].t, 0.0);
    EXPECT_DOUBLE_EQ(r.frames[1].t, 0.04);
    EXPECT_DOUBLE_EQ(r.frames[49].t, 1.96);
    EXPECT_EQ(r.total_laps, 1);
    // No colour is passed to add_driver here, so this is the fixture's default colour text after
    // conversion to Rgb.
    EXPECT_EQ(r.driver_colors.at("AAA"), (Rgb{255, 128, 0}));
}

// Cars are ranked by lap first, then by distance into the lap. When both are equal, the car listed
// earlier in the session's driver numbers stays ahead.
TEST(BuildRaceRecord, EqualLapAndDistanceKeepDriverNumberOrder) {
    auto s = make_session();
    const auto t = times(0.0, 1.0, 0.2);
    // "44" comes before "1" in the service's list: it wins the tie.
    add_driver(s, "44", "HAM", {lap(2, t, 0, 300)});
    add_driver(s, "1", "VER", {lap(2, t, 0, 300)});
    // LEC is only 10 m into its lap but leads, because it is on lap 3.
    add_driver(s, "16", "LEC", {lap(3, t, 0, 10)});   // a lap ahead
    add_driver(s, "4", "NOR", {lap(2, t, 50, 350)});  // same lap, further on
    const RaceRecord r = build_quietly(s);
    for (const auto& frame : r.frames) {
        // The order must hold in every frame, not just on average. The streamed frame time tells
        // which frame failed.
        ASSERT_EQ(codes_in_order(frame), (std::vector<std::string>{"LEC", "NOR", "HAM", "VER"}))
            << frame.t;
        for (std::size_t p = 0; p < frame.drivers.size(); ++p)
            EXPECT_EQ(frame.drivers[p].position, p + 1);
        // A frame's lap is the leader's lap: LEC's lap 3.
        EXPECT_EQ(frame.lap, 3);
    }
}

// Near 4000 m the gap between neighbouring float values is larger than 0.1 mm. The stored float
// progress of the two cars can therefore be equal, and the ranking has to come from distances held
// more precisely.
TEST(BuildRaceRecord, CarsCloserThanAFloatStepAreOrderedByTheirTrueDistance) {
    auto s = make_session();
    const auto t = times(0.0, 1.0, 0.2);
    // At 4 km a float cannot tell these apart; BBB is 0.1 mm ahead at the same pace.
    add_driver(s, "1", "AAA", {lap(1, t, 4000.0, 4500.0)});
    add_driver(s, "2", "BBB", {lap(1, t, 4000.0001, 4500.0001)});
    const RaceRecord r = build_quietly(s);
    for (const auto& frame : r.frames) {
        // This confirms the stored progress cannot tell the cars apart, so the order asserted next
        // must come from elsewhere.
        ASSERT_NEAR(frame.drivers[0].progress, frame.drivers[1].progress, 1e-3) << frame.t;
        EXPECT_EQ(codes_in_order(frame), (std::vector<std::string>{"BBB", "AAA"})) << frame.t;
    }
}

TEST(BuildRaceRecord, SideBySideCarsKeepTheirOrderThroughoutALongRace) {
    // A minute of racing (1,500 frames, built in blocks on two workers). AAA
    // starts half a metre ahead; from 30 s BBB is 0.7 m ahead, never the
    // metre it needs to pass. No frame may show BBB in front before the flag.
    auto s = make_session();
    // There are 61 samples, one per second. The frames cover 60 s, giving 1,500 frames at 25 fps.
    const auto t = times(0.0, 60.0, 1.0);
    // lap_samples(t, 0, 0) is used only for its layout. The distances are overwritten in the loop
    // below.
    timing::Telemetry a = lap_samples(t, 0, 0);
    timing::Telemetry b = lap_samples(t, 0, 0);
    for (std::size_t k = 0; k < t.size(); ++k) {
        a.Distance[k] = 50.0 * t[k] + 0.5;
        // Up to 30 s, BBB is 0.5 m behind AAA; from 30 s it is 1.2 - 0.5 = 0.7 m ahead.
        b.Distance[k] = 50.0 * t[k] + (t[k] >= 30.0 ? 1.2 : 0.0);
    }
    // Both cars end at 3001.0 so that neither finishes ahead; in the last second the two cars
    // converge on that shared value.
    a.Distance.back() = b.Distance.back() = 3001.0;  // both reach the line together
    add_driver(s, "1", "AAA", {PlannedLap{1, "MEDIUM", 1.0, a}});
    add_driver(s, "2", "BBB", {PlannedLap{1, "MEDIUM", 1.0, b}});
    const RaceRecord r = build_quietly(s);
    ASSERT_EQ(r.frames.size(), 1500u);
    for (const auto& frame : r.frames) {
        // The check stops at 59 s, where the distances start to meet at the shared final value.
        if (frame.t >= 59.0)
            break;
        ASSERT_EQ(codes_in_order(frame), (std::vector<std::string>{"AAA", "BBB"})) << frame.t;
    }
    // Frame 1200 is t = 48.0 s. There BBB's progress (2401.2) is above AAA's (2400.5), yet the
    // loop above still required AAA first. Being ahead on distance alone is not enough to change
    // places.
    EXPECT_GT(r.frames[1200].driver("BBB")->progress, r.frames[1200].driver("AAA")->progress);
}

// At the start SLO is 100 m up the road. By the end FST is on lap 2 at 100 m while SLO is still on
// lap 1, so lap count puts FST ahead.
TEST(BuildRaceRecord, OvertakeChangesOrderAndPositions) {
    auto s = make_session();
    // SLO starts a quarter lap up the road; FST gets round first and is on
    // lap 2 by the end.
    add_driver(s, "1", "SLO", {lap(1, times(0.0, 3.0, 0.5), 100, 400)});
    add_driver(s, "2", "FST",
               {lap(1, times(0.0, 2.0, 0.5), 0, 400), lap(2, times(2.5, 3.0, 0.5), 0, 100)});
    const RaceRecord r = build_quietly(s);
    EXPECT_EQ(codes_in_order(r.frames.front()), (std::vector<std::string>{"SLO", "FST"}));
    EXPECT_EQ(codes_in_order(r.frames.back()), (std::vector<std::string>{"FST", "SLO"}));
    EXPECT_EQ(r.frames.back().drivers[0].position, 1);
    EXPECT_EQ(r.frames.back().drivers[1].position, 2);
}

TEST(BuildRaceRecord, SameBytesWithOneWorkerAndWithTwo) {
    // The demo source gives a full race, large enough that two workers each build part of it.
    const auto demo = timing::make_source("demo");
    const auto session = demo->load_session(2024, 1, SessionKind::Race);
    ::testing::internal::CaptureStdout();
    const std::string one = encode_race_record(build_race_record(*session, 1));
    const std::string two = encode_race_record(build_race_record(*session, 2));
    ::testing::internal::GetCapturedStdout();
    // The strings are compared inside EXPECT_TRUE so that a failure prints the short note, not two
    // whole encoded records.
    EXPECT_TRUE(one == two) << "records differ";
}

// A race built a stretch at a time straight into its file, as a replay's
// first start builds it, gives byte for byte the file of the whole record
// built in memory (frames, head tables and all).
TEST(BuildRaceRecord, AStreamedFileIsTheWholeRecordsFile) {
    const auto demo = timing::make_source("demo");
    const auto session = demo->load_session(2024, 1, SessionKind::Race);
    // The process id in the folder name keeps this test's folder apart from other runs at the same
    // time.
    const fs::path folder =
        fs::temp_directory_path() / ("streamed_race_" + std::to_string(::getpid()));
    PreparationOptions options;
    options.computed_data_folder = folder;
    options.max_workers = 2;
    // A reporter that does nothing keeps progress lines off stdout for both builds.
    options.report = [](std::string_view) {};
    // This writes the file into the folder while returning the frames and the head tables.
    const RaceRecordFrames opened = get_race_telemetry_frames(*session, SessionKind::Race, options);
    std::string streamed;
    {
        std::ifstream in(race_record_file_path(*session, SessionKind::Race, folder),
                         std::ios::binary);
        streamed.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The folder is removed before the in-memory build, which does not use it.
    fs::remove_all(folder);
    RaceRecord whole = build_race_record(*session, 2, options.report);
    EXPECT_TRUE(streamed == encode_race_record(whole)) << "the files differ";
    EXPECT_EQ(opened.frames->size(), whole.frames.size());
    // opened.record holds everything except the frames, which live in the FrameStore. With the
    // frames cleared, the in-memory record must equal it field for field.
    whole.frames.clear();
    EXPECT_EQ(opened.record, whole);
}

// A whole demo race read from its file a segment at a time, as a replay
// around the playhead reads it, is frame for frame the record it was built
// as: played forward, then backward, then seeking.
TEST(BuildRaceRecord, AWholeRaceReadAroundThePlayheadIsTheRecordBuilt) {
    const auto demo = timing::make_source("demo");
    const auto session = demo->load_session(2024, 1, SessionKind::Race);
    ::testing::internal::CaptureStdout();
    const RaceRecord built = build_race_record(*session, 2);
    ::testing::internal::GetCapturedStdout();
    const fs::path file =
        fs::temp_directory_path() / ("whole_race_" + std::to_string(::getpid()) + ".trec");
    // The record is written whole, then read back segment by segment.
    write_race_record_file(file, built);
    {
        const RaceRecordFrames opened = open_race_record_frames(file);
        const FrameStore& frames = *opened.frames;
        ASSERT_EQ(frames.size(), built.frames.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // play_hint tells the store where the playhead is and a signed rate. Here it is a fast
            // forward rate; the backward pass uses a negative one.
            frames.play_hint(i, 25.0 * 256);
            // Mismatches are counted instead of asserted frame by frame, so a failure gives one
            // number instead of thousands of lines.
            differ += frames.frame(i) == built.frames[i] ? 0 : 1;
        }
        // i-- > 0 counts down from size() - 1 to 0 without the unsigned index wrapping below zero.
        for (std::size_t i = frames.size(); i-- > 0;) {
            frames.play_hint(i, -25.0 * 64);
            differ += frames.frame(i) == built.frames[i] ? 0 : 1;
        }
        for (std::size_t k = 0; k < 500; ++k) {
            // Multiplying by a large stride and taking the remainder scatters 500 reads across the
            // race, jumping far both ways between reads.
            const std::size_t i = (k * 104729) % frames.size();
            differ += frames.frame(i) == built.frames[i] ? 0 : 1;
        }
        EXPECT_EQ(differ, 0U);
    }
    fs::remove(file);
}

TEST(BuildRaceRecord, LapAndDistanceChangeTogetherAtTheLine) {
    // Samples at 0 s (end of lap 1, 400 m) and 0.08 s (start of lap 2, 0 m):
    // the frame between them is on one lap or the other, never a mix.
    auto s = make_session();
    // The earliest sample is at -1.0 s, so session time 0.0 is frame 25 and 0.08 is frame 27.
    // Frame 26 (session time 0.04) lies between the lap-1 end and the lap-2 start.
    add_driver(s, "1", "AAA", {lap(1, {-1.0, -0.5, 0.0}, 0, 400), lap(2, {0.08, 0.5}, 0, 200)});
    const RaceRecord r = build_quietly(s);
    for (const Frame& frame : r.frames) {
        const DriverEntry& e = frame.drivers[0];
        // progress = (lap - 1) * lap_length + dist. For frame 26, that is 400 m on lap 1 or 0 m on
        // lap 2. A frame mixing lap 2 with 400 m, or lap 1 with 0 m, would miss by 400.
        EXPECT_NEAR((e.lap - 1) * r.lap_length + e.dist, e.progress, 1e-3) << frame.t;
    }
    // The lap length, 400 m, is the distance reached at the end of lap 1.
    EXPECT_DOUBLE_EQ(r.lap_length, 400.0);
}

TEST(BuildRaceRecord, ConversionsOfGearDrsRelDist) {
    auto s = make_session();
    // There are two samples, 0.08 s apart, so frame 1 (0.04 s) lies exactly halfway between them.
    timing::Telemetry tel = lap_samples({0.0, 0.08}, 0, 0);
    tel.nGear = {3, 4};
    tel.DRS = std::vector<double>{8, 12};
    tel.RelativeDistance = {0.1, 0.10002};
    add_driver(s, "1", "AAA", {PlannedLap{1, "SOFT", 1.0, tel}});
    const RaceRecord r = build_quietly(s);
    const DriverEntry& e = r.frames[1].drivers[0];
    // Halfway between gears 3 and 4 is 3.5, which truncates to 3 instead of rounding up.
    EXPECT_EQ(e.gear, 3);         // 3.5 truncated
    // Halfway between DRS 8 and 12 is exactly 10.
    EXPECT_EQ(e.drs, 10);         // 10.0 stays
    // Halfway between 0.1 and 0.10002 is 0.10001, which rounds to four decimals (0.1) and so
    // compares equal to the float 0.1f.
    EXPECT_EQ(e.rel_dist, 0.1f);  // 0.10001 rounded to 4 decimals
    // Frame 0 sits on the first sample and takes its DRS value unchanged.
    EXPECT_EQ(r.frames[0].drivers[0].drs, 8);
}

TEST(BuildRaceRecord, CarWhoseDataEndsEarlyKeepsItsLastValues) {
    auto s = make_session();
    // RUN's data goes to 10.0 s, which sets the record's end: 10.0 / 0.04 = 250 frames.
    add_driver(s, "1", "RUN",
               {lap(1, times(0.0, 4.0, 0.5), 0, 800), lap(2, times(4.5, 10.0, 0.5), 0, 900)});
    // RET's data stops at 5.0 s, but the car stays in every later frame.
    add_driver(s, "2", "RET",
               {lap(1, times(0.0, 4.0, 0.5), 0, 700), lap(2, times(4.5, 5.0, 0.5), 0, 80)});
    const RaceRecord r = build_quietly(s);
    ASSERT_EQ(r.frames.size(), 250u);
    // Its last sample is at 5.0 s (frame 125): x = 800, lap 2, 80 m into the lap.
    for (std::size_t i = 126; i < r.frames.size(); ++i) {
        // driver() returns a pointer, which is null when the code is absent. The assertion below
        // checks that RET is still present.
        const DriverEntry* e = r.frames[i].driver("RET");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->x, 800.0f);
        EXPECT_EQ(e->y, 0.0f);
        EXPECT_EQ(e->lap, 2);
        EXPECT_EQ(e->dist, 80.0f);
    }
    // The total counts the laps seen in the data, not just those of the car still running.
    EXPECT_EQ(r.total_laps, 2);
}

TEST(BuildRaceRecord, NoTelemetryAtAllIsAnError) {
    auto s = make_session();
    add_driver(s, "1", "AAA", {});
    add_driver(s, "2", "BBB", {PlannedLap{1, "SOFT", 1.0, {}}});
    ::testing::internal::CaptureStdout();
    try {
        // Neither car has a sample: AAA has no laps, and BBB has a lap with no telemetry.
        build_race_record(s, 2);
        ADD_FAILURE() << "expected an error";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
        EXPECT_EQ(message.rfind("No valid telemetry data found for any driver", 0), 0u) << message;
        // Says which car streams the session lacks.
        EXPECT_NE(message.find("CarData.z and Position.z"), std::string::npos) << message;
    }
    ::testing::internal::GetCapturedStdout();
}

TEST(BuildRaceRecord, DriverWithoutTelemetryStandsOutFromTheStart) {
    // A car of the driver list that never moved (it did not start) is shown:
    // standing where the first car's data begins, out in every frame.
    auto s = make_session();
    // AAA is the only car with data, so it sets the clock and the position that BBB is placed at.
    add_driver(s, "1", "AAA", {lap(1, {0.0, 1.0}, 0, 100)});
    add_driver(s, "2", "BBB", {});
    const RaceRecord r = build_quietly(s);
    for (const auto& frame : r.frames) {
        ASSERT_EQ(codes_in_order(frame), (std::vector<std::string>{"AAA", "BBB"}));
        const DriverEntry& standing = frame.drivers[1];
        EXPECT_EQ(standing.state, CarState::Out);
        // BBB stands where AAA is in the first frame, in every frame.
        EXPECT_EQ(standing.x, r.frames.front().drivers[0].x);
        EXPECT_EQ(standing.y, r.frames.front().drivers[0].y);
        // With no progress, BBB is ranked behind every moving car.
        EXPECT_EQ(standing.progress, 0.0f);
    }
}

TEST(BuildRaceRecord, TrackStatusesOnTheFramesClock) {
    auto s = make_session();
    add_driver(s, "1", "AAA", {lap(1, times(100.0, 110.0, 1.0), 0, 1000)});
    // The times are session times. Subtracting the first sample time (100.0) gives -5.0, 3.5 and
    // 8.0 on the frame clock.
    s.track_status = {{95.0, "1"}, {103.5, "4"}, {108.0, "1"}};
    const RaceRecord r = build_quietly(s);
    ASSERT_EQ(r.track_statuses.size(), 3u);
    EXPECT_EQ(r.track_statuses[0].status, "1");
    EXPECT_DOUBLE_EQ(r.track_statuses[0].start_time, -5.0);  // set before the first sample
    // Each status ends when the next one starts.
    EXPECT_EQ(r.track_statuses[0].end_time, 3.5);
    EXPECT_EQ(r.track_statuses[1].status, "4");
    EXPECT_EQ(r.track_statuses[1].end_time, 8.0);
    // end_time is an empty optional for the last status, because nothing follows it.
    EXPECT_FALSE(r.track_statuses[2].end_time);  // the last one stays open
}

// Messages move onto the frames' clock in time order; one without a lap gets
// the leader's lap of its frame, one outside the frames keeps none.
TEST(BuildRaceRecord, RaceControlMessagesOnTheFramesClock) {
    auto s = make_session();
    add_driver(
        s, "1", "AAA",
        {lap(1, times(100.0, 110.0, 1.0), 0, 1000), lap(2, times(111.0, 120.0, 1.0), 0, 1000)});
    // The messages are listed out of time order, and the result must come back sorted. The 115.0 s
    // message has no lap; the 103.5 s one carries lap 1.
    s.race_control_messages = {
        {115.0, std::nullopt, "Flag", "YELLOW IN TRACK SECTOR 2", "YELLOW"},
        {103.5, 1, "SafetyCar", "SAFETY CAR DEPLOYED", std::nullopt},
        {50.0, std::nullopt, "Flag", "GREEN LIGHT - PIT EXIT OPEN", "GREEN"}};
    const RaceRecord r = build_quietly(s);
    // Times shift by 100.0. The 115.0 s message lands at 15.0 s, inside lap 2 (which starts at
    // 111.0 s, or 11.0 s on the clock), so it takes the leader's lap 2. The 50.0 s message lands
    // at -50.0 s, before any frame, and stays without a lap.
    const std::vector<RaceControlRecord> expected = {
        {-50.0, std::nullopt, "Flag", "GREEN LIGHT - PIT EXIT OPEN", "GREEN"},
        {3.5, 1, "SafetyCar", "SAFETY CAR DEPLOYED", std::nullopt},
        {15.0, 2, "Flag", "YELLOW IN TRACK SECTOR 2", "YELLOW"}};
    EXPECT_EQ(r.race_control_messages, expected);
}

TEST(BuildRaceRecord, MaxTyreLifeFloorsPerCompound) {
    auto s = make_session();
    // One compound per car, so no frame mixes compounds.
    add_driver(s, "1", "SFT",
               {lap(1, {0.0, 1.0}, 0, 10, "SOFT", 3.0), lap(2, {1.04, 2.0}, 0, 10, "SOFT", 12.7)});
    // HARD is only ever seen with life 0, yet its entry below is 1: each entry is at least 1.
    add_driver(s, "2", "HRD", {lap(1, {0.0, 2.0}, 0, 10, "HARD", 0.0)});             // only life 0
    add_driver(s, "3", "UNK", {lap(1, {0.0, 2.0}, 0, 10, std::nullopt, 5.0)});       // no compound
    add_driver(s, "4", "MED", {lap(1, {0.0, 2.0}, 0, 10, "MEDIUM", std::nullopt)});  // no tyre life
    const RaceRecord r = build_quietly(s);
    // The keys are compound codes: -1 with no compound, 0 for SOFT, 1 for MEDIUM, 2 for HARD.
    // SOFT's lives of 3.0 and 12.7 give 12, so the largest life is floored to an integer. MEDIUM
    // without any life gets 1.
    EXPECT_EQ(r.max_tyre_life, (std::map<int, int>{{-1, 5}, {0, 12}, {1, 1}, {2, 1}}));
    // A car with no compound carries tyre -1 in its frames as well.
    EXPECT_EQ(r.frames.back().driver("UNK")->tyre, -1.0f);
    EXPECT_EQ(r.frames.back().driver("MED")->tyre_life, 0.0f);
}

// ---------------------------------------------------------------- weather

timing::Session session_with_weather(std::optional<timing::WeatherTable> weather) {
    auto s = make_session();
    add_driver(s, "1", "AAA", {lap(1, {0.0, 0.08}, 0, 10)});
    s.weather = std::move(weather);
    return s;
}

TEST(BuildRaceRecord, WeatherSnapshots) {
    timing::WeatherTable full;
    full.Time = {0.0, 0.08};
    full.TrackTemp = std::vector<double>{30, 32};
    full.AirTemp = std::vector<double>{20, 22};
    full.Humidity = std::vector<double>{50, 60};
    full.WindSpeed = std::vector<double>{1, 3};
    full.WindDirection = std::vector<double>{90, 100};
    // Halfway between false and true is a rainfall of 0.5. The rain1 snapshot expects "RAINING" at
    // that value.
    full.Rainfall = std::vector<bool>{false, true};  // 0.5 at frame 1
    timing::WeatherTable no_rain = full;
    no_rain.Rainfall.reset();
    timing::WeatherTable time_only;
    time_only.Time = {0.0, 0.08};
    timing::WeatherTable mismatched = full;
    mismatched.AirTemp = std::vector<double>{20};
    timing::WeatherTable unsorted = full;  // same rows, listed backwards
    unsorted.Time = {0.08, 0.0};
    unsorted.TrackTemp = std::vector<double>{32, 30};
    unsorted.AirTemp = std::vector<double>{22, 20};
    unsorted.Humidity = std::vector<double>{60, 50};
    unsorted.WindSpeed = std::vector<double>{3, 1};
    unsorted.WindDirection = std::vector<double>{100, 90};
    unsorted.Rainfall = std::vector<bool>{true, false};
    timing::WeatherTable timeless = full;  // a row in the middle without a time
    // The NaN time marks the middle row as timeless. Its 99 values must not leak into either
    // frame.
    timeless.Time = {0.0, std::nan(""), 0.08};
    timeless.TrackTemp = std::vector<double>{30, 99, 32};
    timeless.AirTemp = std::vector<double>{20, 99, 22};
    timeless.Humidity = std::vector<double>{50, 99, 60};
    timeless.WindSpeed = std::vector<double>{1, 99, 3};
    timeless.WindDirection = std::vector<double>{90, 99, 100};
    timeless.Rainfall = std::vector<bool>{false, false, true};

    WeatherSnapshot dry0{30.f, 20.f, 50.f, 1.f, 90.f, "DRY"};
    // rain1 is the midpoint of full's two rows: 31, 21, 55, 2 and 95.
    WeatherSnapshot rain1{31.f, 21.f, 55.f, 2.f, 95.f, "RAINING"};
    WeatherSnapshot dry1 = rain1;
    dry1.rain_state = "DRY";
    // A default snapshot is what a table with only a Time column yields: the weather is present
    // but holds no readings.
    WeatherSnapshot nothing{};

    // One case per row: the weather table, the snapshots expected on frames 0 and 1 (nullopt means
    // no weather at all), and whether each of the two report lines is printed.
    struct Row {
        const char* name;
        std::optional<timing::WeatherTable> table;
        std::optional<WeatherSnapshot> frame0, frame1;
        bool message = false;
        bool left_out = false;  // "Weather: 1 rows without a time were left out."
    };
    const std::vector<Row> rows = {
        {"no weather table", std::nullopt, std::nullopt, std::nullopt},
        {"empty weather table", timing::WeatherTable{}, std::nullopt, std::nullopt},
        {"rainfall exactly 0.5 is raining", full, dry0, rain1},
        {"unsorted rows", unsorted, dry0, rain1},
        {"no Rainfall column is dry", no_rain, dry0, dry1},
        {"only Time", time_only, nothing, nothing},
        {"column of the wrong length", mismatched, std::nullopt, std::nullopt, true},
        {"a row without a time is left out", timeless, dry0, rain1, false, true},
    };
    for (const auto& row : rows) {
        const auto s = session_with_weather(row.table);
        ::testing::internal::CaptureStdout();
        // One worker suffices, since the weather does not depend on how the frames are split.
        const RaceRecord r = build_race_record(s, 1);
        const auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
        ASSERT_EQ(r.frames.size(), 2u) << row.name;
        EXPECT_EQ(r.frames[0].weather, row.frame0) << row.name;
        EXPECT_EQ(r.frames[1].weather, row.frame1) << row.name;
        EXPECT_EQ(testing::count_lines_starting(lines, "Weather data could not be processed: "),
                  row.message ? 1 : 0)
            << row.name;
        EXPECT_EQ(testing::count_lines_starting(lines, "Weather: 1 rows without a time"),
                  row.left_out ? 1 : 0)
            << row.name;
        // Each frame's weather is the record's track at the frame's time on
        // the clock, which the file stores instead of the snapshots.
        for (std::size_t i = 0; i < r.frames.size() && r.frames[i].weather; ++i) {
            // DT is the frame step, so i * DT is frame i's time. same_weather_bits demands an
            // exact match between the snapshot on the frame and the record's weather track at that
            // time.
            EXPECT_TRUE(same_weather_bits(*r.frames[i].weather, r.weather.at(i * DT)))
                << row.name << ", frame " << i;
        }
        // The weather track is empty exactly when no frame has a snapshot.
        EXPECT_EQ(r.weather.empty(), !row.frame0.has_value()) << row.name;
    }
}

TEST(DriverColors, HexTextsBecomeRgb) {
    auto s = make_session();
    // The fourth argument to add_driver is the colour text: "#FF8000" is the plain form, the
    // others are unusual cases.
    add_driver(s, "1", "AAA", {}, "#FF8000");
    add_driver(s, "2", "BBB", {}, "##00ff7f");
    add_driver(s, "3", "CCC", {}, std::nullopt);
    add_driver(s, "4", "DDD", {}, "#12345");
    ::testing::internal::CaptureStdout();
    const auto colors = get_driver_colors(s);
    const auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(colors.at("AAA"), (Rgb{255, 128, 0}));
    // A doubled '#' and lowercase digits still parse.
    EXPECT_EQ(colors.at("BBB"), (Rgb{0, 255, 127}));
    // A driver with no colour, or a text with five digits, still gets an entry, in white.
    EXPECT_EQ(colors.at("CCC"), (Rgb{255, 255, 255}));  // shown, in white
    EXPECT_EQ(colors.at("DDD"), (Rgb{255, 255, 255}));
    // Exactly two of the four drivers produce a "Driver colour of " line.
    EXPECT_EQ(testing::count_lines_starting(lines, "Driver colour of "), 2);
}

TEST(CircuitRotation, ComesFromTheCircuitInformation) {
    auto s = make_session();
    s.circuit_info.rotation = 92.5;
    // The rotation is passed through unchanged from the session's circuit information.
    EXPECT_EQ(get_circuit_rotation(s), 92.5);
}

// ---------------------------------------------------------------- files

class RaceTelemetryFile : public InWorkDir {
  protected:
    // Two cars over 0 to 2 s give 50 frames, which the unwritable-folder tests rely on.
    timing::Session session_ = [] {
        auto s = make_session();
        add_driver(s, "1", "AAA", {lap(1, times(0.0, 2.0, 0.5), 0, 400)});
        add_driver(s, "2", "BBB", {lap(1, times(0.0, 2.0, 0.5), 0, 300)});
        s.track_status = {{0.0, "1"}};
        return s;
    }();

    // The same event with different cars: tells a rebuilt record from a stored one.
    timing::Session changed_session_ = [this] {
        // The copy keeps session_'s event, and with it the file name, while replacing every car.
        // It needs session_ declared above, because members are initialised in declaration order.
        auto s = session_;
        s.laps.clear();
        s.lap_telemetry.clear();
        s.driver_numbers.clear();
        s.drivers.clear();
        add_driver(s, "9", "NEW", {lap(1, times(0.0, 1.0, 0.5), 0, 200)});
        return s;
    }();

    // Captures stdout around one get_race_telemetry call and returns the record together with the
    // printed lines.
    std::pair<RaceRecord, std::vector<std::string>> run(const timing::Session& s,
                                                        SessionKind kind = SessionKind::Race,
                                                        PreparationOptions options = {}) {
        ::testing::internal::CaptureStdout();
        RaceRecord r = get_race_telemetry(s, kind, options);
        return {std::move(r), testing::lines_of(::testing::internal::GetCapturedStdout())};
    }

    fs::path file() const {
        // The relative "computed_data" folder lands inside InWorkDir's scratch directory.
        return race_record_file_path(session_, SessionKind::Race, "computed_data");
    }
};

TEST_F(RaceTelemetryFile, FileNameHasUnderscoresForSpaces) {
    const std::string text = session_.text_form();
    std::string expected = text;
    std::replace(expected.begin(), expected.end(), ' ', '_');
    // This guards the test itself: without a space in the text there would be nothing to replace.
    ASSERT_NE(text.find(' '), std::string::npos);
    EXPECT_EQ(race_record_file_path(session_, SessionKind::Race, "computed_data"),
              fs::path("computed_data") / (expected + "_race_telemetry.trec"));
    EXPECT_EQ(race_record_file_path(session_, SessionKind::Sprint, "computed_data"),
              fs::path("computed_data") / (expected + "_sprint_telemetry.trec"));
}

TEST_F(RaceTelemetryFile, FileGoesIntoTheFolderTheOptionsName) {
    // main fills the folder from the settings (app/source_setup.h).
    PreparationOptions options;
    options.computed_data_folder = "elsewhere/prepared";
    run(session_, SessionKind::Race, options);
    EXPECT_TRUE(
        fs::exists(race_record_file_path(session_, SessionKind::Race, "elsewhere/prepared")));
}

TEST_F(RaceTelemetryFile, FirstRunBuildsAndStoresSecondRunLoads) {
    const auto [built, lines] = run(session_);
    EXPECT_TRUE(testing::has_line(lines, "Processing 2 drivers in parallel..."));
    // The tail of the build, in order.
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"completed telemetry extraction...",
                                              "Saving to cache file...", "Saved Successfully!",
                                              "The replay should begin in a new window shortly"}));
    ASSERT_TRUE(fs::exists(file()));

    // A second start with other data in the session returns what was stored,
    // without touching a driver.
    const auto [loaded, lines2] = run(changed_session_);
    EXPECT_EQ(lines2,
              (std::vector<std::string>{"Loaded precomputed race telemetry data.",
                                        "The replay should begin in a new window shortly!"}));
    // The loaded record equals the one built, showing the file round-trips every field.
    EXPECT_EQ(loaded, built);
}

TEST_F(RaceTelemetryFile, ProgressLinesGoToTheReporterWhenGiven) {
    std::vector<std::string> reported;
    PreparationOptions options;
    options.report = [&](std::string_view line) { reported.emplace_back(line); };
    // The first run, without a reporter, only builds and stores the file so that the second run
    // has something to load.
    run(session_);
    const auto [loaded, printed] = run(session_, SessionKind::Race, options);
    // With a reporter set, nothing goes to stdout: every line goes to the reporter instead.
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(reported,
              (std::vector<std::string>{"Loaded precomputed race telemetry data.",
                                        "The replay should begin in a new window shortly!"}));
}

TEST_F(RaceTelemetryFile, SprintUsesItsOwnFileAndWording) {
    run(session_, SessionKind::Sprint);
    const auto [loaded, lines] = run(session_, SessionKind::Sprint);
    EXPECT_EQ(lines.front(), "Loaded precomputed sprint telemetry data.");
    EXPECT_TRUE(fs::exists(race_record_file_path(session_, SessionKind::Sprint, "computed_data")));
    // A sprint run never creates the race file.
    EXPECT_FALSE(fs::exists(race_record_file_path(session_, SessionKind::Race, "computed_data")));
}

TEST_F(RaceTelemetryFile, RefreshDataRebuildsAnExistingFile) {
    const auto [first, lines1] = run(session_);
    // The option, not the process's arguments, asks for the rebuild.
    process_arguments() = {"tarvella", "--viewer", "--refresh-data"};
    // With refresh_data unset, the process arguments asking for a refresh are ignored and the
    // stored record is returned.
    EXPECT_EQ(run(changed_session_).first, first);
    // The arguments are cleared so later tests do not see them.
    process_arguments().clear();
    PreparationOptions refresh;
    refresh.refresh_data = true;
    const auto [rebuilt, lines2] = run(changed_session_, SessionKind::Race, refresh);
    EXPECT_TRUE(testing::has_line(lines2, "Processing 1 drivers in parallel..."));
    EXPECT_FALSE(testing::has_line(lines2, "Loaded precomputed race telemetry data."));
    // "NEW" is only in changed_session_, so seeing it proves a rebuild and not a load.
    EXPECT_EQ(rebuilt.frames.front().drivers.front().code.str(), "NEW");

    const auto [loaded, lines3] = run(session_);
    // Loading with the original session_ now returns the rebuilt record, so the rebuild overwrote
    // the stored file.
    EXPECT_EQ(loaded, rebuilt);  // the rebuilt record replaced the old file
}

TEST_F(RaceTelemetryFile, DamagedFileIsRebuiltWithAMessage) {
    struct Row {
        const char* name;
        // Each damage function edits the file's bytes in place.
        void (*damage)(std::string& bytes);
        const char* message_part;
    };
    const std::vector<Row> rows = {
        {"flipped payload byte", [](std::string& b) { b[b.size() / 2] ^= 0x40; }, "is damaged"},
        {"cut short", [](std::string& b) { b.resize(b.size() - 7); }, "is damaged"},
        {"header only", [](std::string& b) { b.resize(RACE_RECORD_HEADER_SIZE); }, "is damaged"},
        {"empty file", [](std::string& b) { b.clear(); }, "is damaged"},
        {"older format version", [](std::string& b) { b[8] = 0; }, "has another format"},
    };
    for (const auto& row : rows) {
        // Each row starts from a freshly stored, intact file.
        run(session_);
        std::string bytes;
        {
            std::ifstream in(file(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        row.damage(bytes);
        {
            std::ofstream out(file(), std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        // Each row loads with changed_session_, so a record with "NEW" shows that the damaged file
        // was rebuilt, not used.
        const auto [rebuilt, lines] = run(changed_session_);
        ASSERT_FALSE(lines.empty()) << row.name;
        EXPECT_NE(lines.front().find(row.message_part), std::string::npos)
            << row.name << ": " << lines.front();
        // The first printed line starts with this prefix for every kind of damage. The part
        // checked above tells the kinds apart.
        EXPECT_EQ(lines.front().rfind("Computed-data file ", 0), 0u) << row.name;
        EXPECT_TRUE(testing::has_line(lines, "Saved Successfully!")) << row.name;
        EXPECT_EQ(rebuilt.frames.front().drivers.front().code.str(), "NEW") << row.name;
        // The rewritten file must read back as the rebuilt record.
        EXPECT_EQ(read_race_record_file(file()), rebuilt) << row.name;
        // The file is removed so the next row's first run builds fresh.
        fs::remove(file());
    }
}

TEST_F(RaceTelemetryFile, UnwritableFolderIsReportedAndTheReplayGoesOn) {
    { std::ofstream("blocker") << "a file where the folder should be"; }
    PreparationOptions options;
    options.computed_data_folder = "blocker/computed";
    const auto [record, lines] = run(session_, SessionKind::Race, options);
    EXPECT_EQ(testing::count_lines_starting(lines, "Could not save the computed-data file ("), 1);
    EXPECT_FALSE(testing::has_line(lines, "Saved Successfully!"));
    // The run still ends with the build's closing line, with no '!'.
    EXPECT_EQ(lines.back(), "The replay should begin in a new window shortly");
    // The record is still returned whole, 50 frames, although it could not be saved.
    EXPECT_EQ(record.frames.size(), 50u);
}

// The replay's path, which builds the frames straight into the file, says
// the same lines and falls back to frames in memory alike.
TEST_F(RaceTelemetryFile, TheFramesPathSaysTheSameAndHoldsTheFramesWhenItCannotSave) {
    // The same capture as run(), but through the path that builds frames straight into the file.
    const auto run_frames = [](const timing::Session& s, PreparationOptions options = {}) {
        ::testing::internal::CaptureStdout();
        RaceRecordFrames r = get_race_telemetry_frames(s, SessionKind::Race, options);
        return std::pair{std::move(r), testing::lines_of(::testing::internal::GetCapturedStdout())};
    };
    const auto [built, lines] = run_frames(session_);
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"completed telemetry extraction...",
                                              "Saving to cache file...", "Saved Successfully!",
                                              "The replay should begin in a new window shortly"}));
    EXPECT_EQ(built.frames->size(), 50u);
    // The file written while streaming is complete: it reads back with all 50 frames.
    EXPECT_EQ(read_race_record_file(file()).frames.size(), 50u);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        files.push_back(entry.path());
    // The folder holds the record file and nothing else, so no partial or temporary file is left
    // beside it.
    EXPECT_EQ(files, std::vector<fs::path>{file()});

    { std::ofstream("blocker") << "a file where the folder should be"; }
    PreparationOptions options;
    options.computed_data_folder = "blocker/computed";
    // When the file cannot be written, the frames are kept in memory instead.
    const auto [held, unsaved_lines] = run_frames(session_, options);
    EXPECT_EQ(
        testing::count_lines_starting(unsaved_lines, "Could not save the computed-data file ("), 1);
    // The build happens exactly once, even though saving failed.
    EXPECT_EQ(testing::count_lines_starting(unsaved_lines, "Processing 2 drivers"), 1);
    EXPECT_EQ(unsaved_lines.back(), "The replay should begin in a new window shortly");
    EXPECT_EQ(held.frames->size(), 50u);
}

TEST_F(RaceTelemetryFile, NoTemporaryFileIsLeftBehind) {
    run(session_);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        files.push_back(entry.path());
    // After a normal save, the folder's only entry is the record file.
    EXPECT_EQ(files, std::vector<fs::path>{file()});
}

// ---------------------------------------------------------------- cache

TEST(EnableCache, CreatesTheConfiguredFolderAndHandsItToTheSource) {
    // The folder is read at every call, so a folder changed in the settings
    // dialog applies to the next fetch.
    const fs::path first = testing::scratch_root() / "cache" / "nested" / "deeper";
    const fs::path second = testing::scratch_root() / "cache" / "other";
    fs::path configured = first;
    auto source = std::make_unique<testing::FakeSource>();
    auto* fake = source.get();
    // The chooser captures `configured` by reference, so each call sees the folder's current
    // value.
    timing::LazySource lazy(std::move(source), [&](const Reporter&) {
        timing::SourceChoice choice;
        choice.options.cache_folder = configured;
        return choice;
    });
    // The three nested levels do not exist beforehand; enable_cache creates all of them.
    lazy.enable_cache();
    EXPECT_TRUE(fs::is_directory(first));
    configured = second;
    lazy.enable_cache();
    EXPECT_TRUE(fs::is_directory(second));
    // The fake source receives each folder in turn, once per call.
    EXPECT_EQ(fake->cache_dirs, (std::vector<fs::path>{first, second}));
    // The LazySource hands out the source it was given instead of making another.
    EXPECT_EQ(&lazy.source(), fake);
}

TEST(EnableCache, TheLazySourceIsMadeOnceByNameOnFirstUse) {
    int reads = 0;
    // With no source passed in, the source is made from the chooser's name.
    timing::LazySource lazy([&](const Reporter&) {
        ++reads;
        timing::SourceChoice choice;
        choice.name = "demo";
        choice.options.cache_folder = testing::scratch_root() / "lazy_cache";
        return choice;
    });
    timing::Source& made = lazy.source();
    EXPECT_EQ(made.name(), "demo");
    lazy.enable_cache();
    // Calling source() again, after enable_cache, returns the same object.
    EXPECT_EQ(&lazy.source(), &made);
    // The chooser is read once to make the source and once more by enable_cache for the folder.
    EXPECT_EQ(reads, 2);  // once to make it, once for the cache folder

    timing::LazySource unknown([](const Reporter&) {
        timing::SourceChoice choice;
        choice.name = "nosuchsource";
        return choice;
    });
    // An unknown name fails only when the source is first used, not when the LazySource is built.
    EXPECT_THROW(unknown.source(), timing::TimingError);
}

}  // namespace
}  // namespace tarvella
