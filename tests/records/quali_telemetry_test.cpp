// The qualifying record: segment split, fastest lap per segment, the lap
// clock, brake and DRS spans, the results table, and its computed-data file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fixtures.h"
#include "lib/process_args.h"
#include "records/quali_record_file.h"
#include "records/quali_telemetry.h"
#include "records/race_record_file.h"
#include "timing/demo/demo_source.h"

namespace tarvella {
namespace {
namespace fs = std::filesystem;

// One lap sampled every `step` seconds from session time `start` for
// `duration` seconds over 1000 m; Time counts from the lap start.
timing::Telemetry quali_lap(double start, double duration, double step = 0.3) {
    // Times start at `start` and step by `step`. The small tolerance keeps the last sample when
    // repeated addition lands just past the duration.
    std::vector<double> times;
    for (double t = 0.0; t < duration + 1e-9; t += step)
        times.push_back(start + t);
    // Adds the exact end when the steps miss it. For example, a duration of 89.9 with step 0.3
    // ends the loop at 89.7, so 89.9 is appended.
    if (std::abs(times.back() - (start + duration)) > 1e-9)
        times.push_back(start + duration);
    // Distance runs from 0 to 1000 m across the samples. Time is then created empty and filled
    // relative to the lap start, so it runs from 0 up to `duration`.
    timing::Telemetry tel = testing::lap_samples(times, 0.0, 1000.0);
    tel.Time.emplace();
    for (const double t : times)
        tel.Time->push_back(t - start);
    return tel;
}

struct LapPlan {
    double start;  // session time
    std::optional<double> lap_time;
    bool deleted = false;
};

// Each plan becomes one SOFT lap, numbered from 1. A lap with no time gets 95 s of telemetry.
void add_quali_driver(timing::Session& s, const std::string& number, const std::string& code,
                      const std::vector<LapPlan>& plans) {
    std::vector<testing::PlannedLap> laps;
    int n = 1;
    for (const auto& plan : plans) {
        testing::PlannedLap lap;
        lap.lap_number = n++;
        lap.compound = "SOFT";
        lap.telemetry = quali_lap(plan.start, plan.lap_time.value_or(95.0));
        laps.push_back(std::move(lap));
    }
    // The driver's laps are read back at first + k to set the timing fields that add_driver does
    // not take.
    const std::size_t first = s.laps.size();
    testing::add_driver(s, number, code, std::move(laps));
    for (std::size_t k = 0; k < plans.size(); ++k) {
        timing::Lap& lap = s.laps[first + k];
        lap.LapStartTime = plans[k].start;
        // A deleted lap keeps its telemetry but loses its LapTime.
        lap.LapTime = plans[k].deleted ? std::nullopt : plans[k].lap_time;
        lap.Deleted = plans[k].deleted;
        lap.Sector1Time = 30.0;
        lap.Sector2Time = 30.5;
        // Sector 3 is the lap time minus 60.5, so the three sectors add up to the lap time; for
        // example, 89.9 gives 29.4.
        lap.Sector3Time =
            plans[k].lap_time ? std::optional(*plans[k].lap_time - 60.5) : std::nullopt;
    }
}

// Segments start at 0, 1000 and 2000 s. AAA reaches Q3; BBB is out in Q1; CCC
// has only a deleted lap in Q1 and no classified position.
timing::Session hand_made_session() {
    timing::Session s = testing::make_session(SessionKind::Qualifying);
    s.name = "Qualifying";
    // Q1 runs from 0, Q2 from 1000 s and Q3 from 2000 s. AAA's laps at 10, 200 and 400 fall in Q1,
    // 1100 in Q2 and 2100 in Q3.
    s.segment_starts = {1000.0, 2000.0};
    add_quali_driver(s, "1", "AAA",
                     {{10, 90.5}, {200, 89.9}, {400, 88.0, true}, {1100, 89.1234}, {2100, 88.7}});
    add_quali_driver(s, "2", "BBB", {{20, 91.0}});
    add_quali_driver(s, "3", "CCC", {{30, 90.0, true}});
    // Each row gives a number, code, name, position, the Q1 to Q3 times and a status. CCC has no
    // position and no times.
    s.results = {
        {"1", "AAA", "AAA Driver", 1, 89.9, 89.123, 88.7, "Finished"},
        {"2", "BBB", "BBB Driver", 2, 91.0, std::nullopt, std::nullopt, "Finished"},
        {"3", "CCC", "CCC Driver", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
    };
    return s;
}

TEST(QualifyingResults, RowsWithPositionAndTimeTexts) {
    const auto session = hand_made_session();
    ::testing::internal::CaptureStdout();
    const auto rows = get_qualifying_results(session);
    ::testing::internal::GetCapturedStdout();
    // get_qualifying_results prints to standard output, so the output is captured and thrown away
    // to keep the test log quiet.
    ASSERT_EQ(rows.size(), 2u);  // CCC has no position
    EXPECT_EQ(rows[0].code, "AAA");
    EXPECT_EQ(rows[0].full_name, "AAA Driver");
    EXPECT_EQ(rows[0].Q1, "89.9");
    EXPECT_EQ(rows[0].Q2, "89.123");
    // The colour comes from add_driver's default colour argument.
    EXPECT_EQ(rows[0].color, (Rgb{255, 128, 0}));
    EXPECT_EQ(rows[1].Q1, "91.0");
    EXPECT_FALSE(rows[1].Q2.has_value());
    // Whole seconds keep one decimal, and 86.123 keeps all three of its decimals.
    EXPECT_EQ(shortest_seconds_text(90.0), "90.0");
    EXPECT_EQ(shortest_seconds_text(86.123), "86.123");
}

TEST(DriverQualiTelemetry, FastestValidLapOfEachSegment) {
    const auto session = hand_made_session();
    struct Row {
        const char* driver;
        const char* segment;
        double lap_time;
    };
    // AAA's deleted 88.0 in Q1 never counts; Q2's time is rounded to the ms.
    for (const Row& row : {Row{"AAA", "Q1", 89.9}, Row{"AAA", "Q2", 89.123}, Row{"AAA", "Q3", 88.7},
                           Row{"BBB", "Q1", 91.0}}) {
        const SegmentRecord rec = get_driver_quali_telemetry(session, row.driver, row.segment);
        ASSERT_FALSE(rec.frames.empty()) << row.driver << " " << row.segment;
        EXPECT_EQ(rec.frames.back().t, row.lap_time) << row.driver << " " << row.segment;
        // One tick per DT while below the lap's end + DT/2.
        const auto expected = static_cast<std::size_t>(std::ceil((row.lap_time + DT / 2) / DT));
        EXPECT_NEAR(static_cast<double>(rec.frames.size()), static_cast<double>(expected), 1.0);
        for (std::size_t i = 1; i < rec.frames.size(); ++i)
            ASSERT_LT(rec.frames[i - 1].t, rec.frames[i].t) << row.segment << " frame " << i;
        EXPECT_EQ(rec.frames[1].t, 0.04);
        EXPECT_EQ(rec.compound, 0);  // SOFT
        EXPECT_EQ(rec.sector_times.sector1, 30.0);
    }
}

TEST(DriverQualiTelemetry, ErrorsNameWhatIsMissing) {
    auto session = hand_made_session();
    // With one segment start only Q1 and Q2 exist. The rows then hit, in order: a segment name
    // that is not valid, a missing Q3, BBB with no Q2 laps, and CCC's only lap being deleted.
    session.segment_starts = {1000.0};  // only Q1 and Q2 exist
    struct Row {
        const char* driver;
        const char* segment;
        const char* message;
    };
    for (const Row& row : {
             Row{"AAA", "Q4", "quali_segment must be 'Q1', 'Q2', or 'Q3'"},
             Row{"AAA", "Q3", "Q3 does not exist for this session."},
             Row{"BBB", "Q2", "No laps found for driver 'BBB' in Q2"},
             Row{"CCC", "Q1", "No valid laps for driver 'CCC' in Q1"},
         }) {
        try {
            get_driver_quali_telemetry(session, row.driver, row.segment);
            // Reached only when no exception is thrown.
            ADD_FAILURE() << row.message << ": no error";
        } catch (const QualiSegmentError& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
}

TEST(DriverQualiTelemetry, BrakeInTenPercentStepsAndDrsSpans) {
    auto session = hand_made_session();
    // AAA's Q3 lap: brake on between samples 20 and 40; DRS open from sample
    // 50 to 100, and again from 250 to the end of the lap.
    auto& tel = session.lap_telemetry.edit(4);
    for (std::size_t i = 0; i < tel.size(); ++i) {
        tel.Brake[i] = (i >= 20 && i < 40) ? 1.0 : 0.0;
        (*tel.DRS)[i] = (i >= 50 && i < 100) || i >= 250 ? 12.0 : 1.0;
    }
    const SegmentRecord rec = get_driver_quali_telemetry(session, "AAA", "Q3");
    bool partial_brake = false;
    for (const auto& f : rec.frames) {
        const double b = f.telemetry.brake;
        // Brake is stored as a percentage in 10-point steps, and samples that fall between brake
        // on and off give values strictly between 0 and 100.
        ASSERT_TRUE(b >= 0 && b <= 100 && std::fmod(b, 10.0) == 0.0) << b;
        partial_brake |= b > 0 && b < 100;
    }
    EXPECT_TRUE(partial_brake);  // the interpolated edges of the brake pulse

    ASSERT_EQ(rec.drs_zones.size(), 2u);
    // Span edges may fall up to 10 m from the sample distances. An 88.7 s lap at 0.3 s steps has
    // about 297 samples, so the second span starting at 250 runs to the end.
    EXPECT_NEAR(rec.drs_zones[0].zone_start, tel.Distance[50], 10.0);
    ASSERT_TRUE(rec.drs_zones[0].zone_end.has_value());
    EXPECT_NEAR(*rec.drs_zones[0].zone_end, tel.Distance[100], 10.0);
    EXPECT_GT(rec.drs_zones[1].zone_start, *rec.drs_zones[0].zone_end);
    EXPECT_FALSE(rec.drs_zones[1].zone_end.has_value());  // still open at the lap's end
}

TEST(DriverQualiTelemetry, LapWithoutTimeColumnGivesEmptyRecord) {
    auto session = hand_made_session();
    // With the Time column removed, the segment gives an empty record rather than an exception.
    session.lap_telemetry.edit(4).Time.reset();
    EXPECT_TRUE(get_driver_quali_telemetry(session, "AAA", "Q3").frames.empty());
}

// Each test runs in its own empty working directory, so the computed_data files it writes start
// absent.
class QualiRecordBuild : public testing::InWorkDir {};

TEST_F(QualiRecordBuild, HandMadeSessionPrintsEveryLineAndKnockedOutSegmentsAreEmpty) {
    const auto session = hand_made_session();
    ::testing::internal::CaptureStdout();
    const QualifyingRecord record = build_quali_record(session, 2);
    const auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(testing::has_line(lines, "Processing 3 drivers in parallel..."));
    EXPECT_TRUE(testing::has_line(lines, "Getting qualifying telemetry for driver: BBB"));
    EXPECT_TRUE(testing::has_line(
        lines, "Finished processing qualifying telemetry for driver: BBB, BBB Driver,"));
    // CCC gets an entry even though it has no classified position. A segment a driver never
    // reached compares equal to a default SegmentRecord.
    ASSERT_EQ(record.telemetry.size(), 3u);  // CCC too, without a position
    EXPECT_EQ(record.telemetry.at("BBB").full_name, "BBB Driver");
    EXPECT_FALSE(record.telemetry.at("BBB").Q1.frames.empty());
    EXPECT_EQ(record.telemetry.at("BBB").Q2, SegmentRecord{});
    EXPECT_EQ(record.telemetry.at("BBB").Q3, SegmentRecord{});
    EXPECT_EQ(record.telemetry.at("CCC").Q1, SegmentRecord{});
    EXPECT_FALSE(record.telemetry.at("AAA").Q3.frames.empty());
}

TEST_F(QualiRecordBuild, FileRoundTripAndDamagedFileIsRebuilt) {
    const auto session = hand_made_session();
    const fs::path path = quali_record_file_path(session, SessionKind::Qualifying, "computed_data");
    EXPECT_EQ(path.filename(), "2024_Round_3_Test_Grand_Prix_-_Qualifying_quali_telemetry.trec");
    // For sprint qualifying, "sprintquali" starts right after the session's text form and one
    // separator character.
    EXPECT_EQ(quali_record_file_path(session, SessionKind::SprintQualifying, "computed_data")
                  .filename()
                  .string()
                  .find("sprintquali"),
              session.text_form().size() + 1);

    ::testing::internal::CaptureStdout();
    // The first call finds no file, builds the record and writes it. The second call loads the
    // record back and must return an equal record.
    const QualifyingRecord built = get_quali_telemetry(session, SessionKind::Qualifying);
    auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_FALSE(testing::has_line(lines, "Loaded precomputed quali telemetry data."));
    ASSERT_TRUE(fs::exists(path));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_quali_telemetry(session, SessionKind::Qualifying), built);
    lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(testing::has_line(lines, "Loaded precomputed quali telemetry data."));
    EXPECT_TRUE(testing::has_line(lines, "The replay should begin in a new window shortly!"));

    {  // flip one payload byte
        // Overwrites the byte at the middle of the file so the next load meets a damaged payload.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
        f.put('\x5a');
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_quali_telemetry(session, SessionKind::Qualifying), built);
    lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    // The damage is reported once, the record is rebuilt and gives an equal result, and the file
    // is rewritten with the good record.
    EXPECT_EQ(testing::count_lines_starting(
                  lines, "Computed-data file " + path.string() + " is damaged ("),
              1);
    EXPECT_TRUE(testing::has_line(lines, "Processing 3 drivers in parallel..."));
    EXPECT_EQ(read_quali_record_file(path), built);  // the file was written anew

    // refresh_data forces a rebuild even though the file on disk is intact.
    PreparationOptions refresh;
    refresh.refresh_data = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_quali_telemetry(session, SessionKind::Qualifying, refresh), built);
    lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_FALSE(testing::has_line(lines, "Loaded precomputed quali telemetry data."));
}

TEST(QualiRecordFile, DamageIsDetectedNeverHalfRead) {
    ::testing::internal::CaptureStdout();
    const std::string good = encode_quali_record(build_quali_record(hand_made_session(), 1));
    ::testing::internal::GetCapturedStdout();
    using Kind = ComputedDataFileError::Kind;
    struct Row {
        const char* name;
        std::string bytes;
        Kind kind;
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"empty", "", Kind::damaged, "truncated"},
        {"last byte missing", good.substr(0, good.size() - 1), Kind::damaged, "truncated"},
        {"a race record", encode_race_record(RaceRecord{}), Kind::damaged,
         "not a qualifying record"},
        {"flipped payload byte",
         [&] {
             std::string b = good;
             // XOR with 0x10 flips one bit of the middle byte, which the payload checksum must
             // catch.
             b[b.size() / 2] ^= 0x10;
             return b;
         }(),
         Kind::damaged, "payload checksum"},
    };
    for (const auto& row : rows) {
        try {
            // Each row must throw a ComputedDataFileError whose kind matches and whose message
            // contains the expected reason.
            decode_quali_record(row.bytes);
            ADD_FAILURE() << row.name << ": decoded";
        } catch (const ComputedDataFileError& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos)
                << row.name << ": " << e.what();
        }
    }
}

// Every stored lap of a whole demo qualifying session keeps the record's
// invariants, and the file gives back exactly the same record.
TEST(QualiRecordDemo, EveryLapOfADemoSessionKeepsItsInvariants) {
    timing::demo::DemoSource source;
    const auto session = source.load_session(2024, 5, SessionKind::Qualifying);
    ::testing::internal::CaptureStdout();
    const QualifyingRecord record = build_quali_record(*session, 2);
    ::testing::internal::GetCapturedStdout();

    ASSERT_EQ(record.telemetry.size(), session->driver_numbers.size());
    ASSERT_FALSE(record.results.empty());
    // The demo session's laps, split into the three segments. Each driver's share of a segment is
    // compared with that segment's record.
    const auto split = session->split_qualifying_laps();
    int laps_with_drs = 0;
    for (const auto& [code, block] : record.telemetry) {
        for (std::size_t k = 0; k < 3; ++k) {
            const SegmentRecord& seg = block.segment(k);
            const std::string where = code + " Q" + std::to_string(k + 1);
            ASSERT_TRUE(split[k].has_value());
            std::vector<std::size_t> mine;
            for (const auto i : *split[k]) {
                if (session->laps[i].Driver == code)
                    mine.push_back(i);
            }
            const auto fastest = session->fastest_lap_of(mine);
            // A driver with no fastest lap in a segment must have an empty segment.
            if (!fastest) {
                EXPECT_TRUE(seg.frames.empty()) << where;
                continue;
            }
            ASSERT_FALSE(seg.frames.empty()) << where;
            // The record's last frame equals the fastest lap time rounded to the millisecond.
            EXPECT_EQ(seg.frames.back().t,
                      std::round(*session->laps[*fastest].LapTime * 1000.0) / 1000.0)
                << where;
            for (std::size_t i = 1; i < seg.frames.size(); ++i)
                ASSERT_LT(seg.frames[i - 1].t, seg.frames[i].t) << where << " frame " << i;
            for (const auto& f : seg.frames) {
                const double b = f.telemetry.brake;
                ASSERT_TRUE(b >= 0 && b <= 100 && std::fmod(b, 10.0) == 0.0) << where << b;
                ASSERT_GE(f.telemetry.rel_dist, 0.0) << where;
                ASSERT_LE(f.telemetry.rel_dist, 1.0) << where;
            }
            for (const auto& span : seg.drs_zones) {
                if (span.zone_end) {
                    EXPECT_LT(span.zone_start, *span.zone_end) << where;
                }
            }
            // Counts segments with at least one DRS span, so the demo data is shown to exercise
            // DRS at least once.
            laps_with_drs += seg.drs_zones.empty() ? 0 : 1;
            EXPECT_GE(seg.compound, 0) << where;
        }
    }
    EXPECT_GT(laps_with_drs, 0);
    // Encoding and then decoding must give back a record equal to the one built.
    EXPECT_EQ(decode_quali_record(encode_quali_record(record)), record);
}

}  // namespace
}  // namespace tarvella
