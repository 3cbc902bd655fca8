// Whole recorded sessions replayed as they happened. The recordings have no
// car streams, so each car gets streams that cross the line when its timing
// says (synthetic_telemetry.h); every order, retirement, tyre and pit stop
// checked here therefore comes from the program's reading of real timing data,
// and the expected values from the feed's own words, read separately below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "archive_fixtures.h"
#include "lib/tyre_compounds.h"
#include "records/race_progress.h"
#include "records/race_record_file.h"
#include "records/race_telemetry.h"
#include "replay/race_moments.h"
#include "replay/tower_view.h"
#include "synthetic_telemetry.h"
#include "timing/archive/session_builder.h"
#include "timing/archive/stream_format.h"

namespace tarvella::timing::archive {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kMexico = "2021/2021-11-07_Mexico_City_Grand_Prix/2021-11-06_Qualifying/";

TopicTexts recorded_topics(const std::string& folder) {
    TopicTexts topics;
    for (const char* name :
         {"DriverList", "TimingData", "TimingAppData", "SessionStatus", "TrackStatus",
          "RaceControlMessages", "LapCount", "SessionInfo", "WeatherData"}) {
        if (auto text = testing::read_file(testing::archive_static_dir() / folder /
                                           (std::string(name) + ".jsonStream")))
            topics[name] = std::move(*text);
    }
    return topics;
}

std::shared_ptr<Session> build(const TopicTexts& topics, int year, SessionKind kind) {
    BuildContext context;
    context.year = year;
    context.kind = kind;
    BuildReport report;
    return build_session(topics, context, report);
}

// What the feed itself says, per driver number, read from the raw topics.
struct FeedFacts {
    std::map<std::string, double> stops;                     // stopped for good at
    std::map<std::string, std::vector<double>> pit_entries;  // InPit false -> true
    std::map<std::string, std::vector<double>> pit_exits;    // InPit true -> false
    std::map<std::string, json> final_stints;                // TimingAppData's last word
    struct TyreCount {
        double offset;
        int stint;  // 0-based
        double total_laps;
    };
    std::map<std::string, std::vector<TyreCount>> tyre_counts;  // every TotalLaps it sent
};

FeedFacts read_feed(const TopicTexts& topics) {
    FeedFacts facts;
    std::map<std::string, bool> in_pit;
    for (const StreamLine& line : split_stream(topics.at("TimingData")).lines) {
        const json patch = json::parse(line.payload, nullptr, false);
        if (!patch.is_object() || !patch.contains("Lines") || !patch["Lines"].is_object())
            continue;
        for (const auto& [number, car] : patch["Lines"].items()) {
            if (!car.is_object())
                continue;
            if (car.contains("Stopped") && car["Stopped"].is_boolean()) {
                if (!car["Stopped"].get<bool>())
                    facts.stops.erase(number);
                else if (!facts.stops.contains(number))
                    facts.stops[number] = line.offset;
            }
            if (car.contains("InPit") && car["InPit"].is_boolean()) {
                const bool now = car["InPit"].get<bool>();
                if (in_pit.contains(number) && now && !in_pit[number])
                    facts.pit_entries[number].push_back(line.offset);
                if (in_pit.contains(number) && !now && in_pit[number])
                    facts.pit_exits[number].push_back(line.offset);
                in_pit[number] = now;
            }
        }
    }
    json app = json::object();
    for (const StreamLine& line : split_stream(topics.at("TimingAppData")).lines) {
        const json patch = json::parse(line.payload, nullptr, false);
        if (!patch.is_object())
            continue;
        apply_patch(app, patch);
        if (!patch.contains("Lines") || !patch["Lines"].is_object())
            continue;
        for (const auto& [number, car] : patch["Lines"].items()) {
            if (!car.is_object() || !car.contains("Stints"))
                continue;
            const json& stints = car["Stints"];
            const auto count = [&](int index, const json& stint) {
                if (stint.is_object() && stint.contains("TotalLaps") &&
                    stint["TotalLaps"].is_number())
                    facts.tyre_counts[number].push_back(
                        {line.offset, index, stint["TotalLaps"].get<double>()});
            };
            if (stints.is_array()) {
                for (std::size_t i = 0; i < stints.size(); ++i)
                    count(static_cast<int>(i), stints[i]);
            } else if (stints.is_object()) {
                for (const auto& [key, stint] : stints.items())
                    count(std::stoi(key), stint);
            }
        }
    }
    for (const auto& [number, car] : app["Lines"].items()) {
        if (car.contains("Stints"))
            facts.final_stints[number] = car["Stints"];
    }
    return facts;
}

// A recorded race with its made-up car streams, and its replay record.
struct ReplayedRace {
    std::shared_ptr<Session> session;
    FeedFacts feed;
    RaceRecord record;
    double origin = 0;  // session time of the frames' t = 0
};

ReplayedRace replay(const std::string& folder, int year, SessionKind kind) {
    ReplayedRace race;
    TopicTexts topics = recorded_topics(folder);
    race.feed = read_feed(topics);
    const auto timing_only = build(topics, year, kind);
    testing::SyntheticOptions options;
    options.car_step = 0.5;  // coarse samples keep the whole session quick
    options.position_step = 0.5;
    options.per_line = 8;
    options.stops = race.feed.stops;
    const auto streams = testing::synthesize_telemetry(*timing_only, options);
    topics["CarData.z"] = streams.car_data;
    topics["Position.z"] = streams.position;
    race.session = build(topics, year, kind);
    race.origin = std::numeric_limits<double>::infinity();
    for (const Telemetry& lap : race.session->lap_telemetry) {
        if (!lap.empty())
            race.origin = std::min(race.origin, lap.SessionTime.front());
    }
    Reporter quiet = [](std::string_view) {};
    race.record = build_race_record(*race.session, 2, quiet);
    return race;
}

std::string code_of(const Session& session, const std::string& number) {
    const DriverRecord* d = session.driver_by_number(number);
    return d ? d->Abbreviation : number;
}

std::vector<std::string> classification(const Session& session) {
    std::vector<ResultRow> rows = session.results;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.Position.value_or(1000) < b.Position.value_or(1000);
    });
    std::vector<std::string> codes;
    for (const auto& row : rows)
        codes.push_back(row.Abbreviation);
    return codes;
}

class RecordedRaceReplay : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!fs::is_directory(testing::archive_static_dir()))
            GTEST_SKIP() << "recorded archive data not found under "
                         << testing::archive_static_dir();
    }
    static ReplayedRace load(const std::string& which) {
        return which == "Baku 2018 race" ? replay(testing::kBaku, 2018, SessionKind::Race)
                                         : replay(testing::kMiami, 2025, SessionKind::Sprint);
    }
};

TEST_P(RecordedRaceReplay, ShowsTheSessionAsTheFeedTellsIt) {
    const ReplayedRace race = load(GetParam());
    const bool feed_counts_per_lap = std::string(GetParam()) == "Baku 2018 race";
    const Session& session = *race.session;
    const RaceRecord& record = race.record;
    ASSERT_FALSE(record.frames.empty());

    // Every car of the driver list, in every frame.
    std::set<std::string> listed;
    for (const DriverRecord& d : session.drivers)
        listed.insert(d.Abbreviation);
    for (std::size_t i = 0; i < record.frames.size(); i += 250) {
        std::set<std::string> shown;
        for (const DriverEntry& e : record.frames[i].drivers)
            shown.insert(e.code.str());
        ASSERT_EQ(shown, listed) << "frame " << i;
    }

    // The last frame is the classification; finishers finished, the rest out.
    const Frame& last = record.frames.back();
    std::vector<std::string> shown;
    for (const DriverEntry& e : last.drivers)
        shown.push_back(e.code.str());
    EXPECT_EQ(shown, classification(session));
    for (const ResultRow& row : session.results) {
        const DriverEntry* e = last.driver(row.Abbreviation);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->state, race_progress::is_retirement_status(row.Status) ? CarState::Out
                                                                            : CarState::Finished)
            << row.Abbreviation << " " << row.Status;
    }

    // A car the feed saw stop is out from that moment, and retired in the results.
    ASSERT_FALSE(race.feed.stops.empty());
    for (const auto& [number, stop] : race.feed.stops) {
        const std::string code = code_of(session, number);
        const auto row = std::find_if(session.results.begin(), session.results.end(),
                                      [&](const ResultRow& r) { return r.Abbreviation == code; });
        ASSERT_NE(row, session.results.end());
        EXPECT_EQ(row->Status, "Retired") << code;
        const auto out =
            std::find_if(record.frames.begin(), record.frames.end(), [&](const Frame& f) {
                const DriverEntry* e = f.driver(code);
                return e != nullptr && e->state == CarState::Out;
            });
        ASSERT_NE(out, record.frames.end()) << code;
        EXPECT_NEAR(out->t + race.origin, stop, 2.0) << code;
    }

    // Every running car the feed gave tyres for, on a compound the program knows.
    std::set<std::string> without_tyres;
    for (const DriverRecord& d : session.drivers) {
        const auto stints = race.feed.final_stints.find(d.DriverNumber);
        if (stints == race.feed.final_stints.end() || stints->second.empty())
            without_tyres.insert(d.Abbreviation);
    }
    std::size_t running = 0;
    for (std::size_t i = 0; i < record.frames.size(); i += 25) {
        for (const DriverEntry& e : record.frames[i].drivers) {
            if (e.state != CarState::Running || without_tyres.contains(e.code.str()))
                continue;
            ++running;
            ASSERT_GE(e.tyre, 0.0f) << e.code.str() << " frame " << i;
        }
    }
    EXPECT_GT(running, 1000u);
    for (const Lap& lap : session.laps) {
        if (lap.Compound) {
            EXPECT_GE(tyre_compound_code(*lap.Compound), 0) << *lap.Compound;
        }
    }

    // Each pit stop the replay jumps to is where the feed saw the car enter the pits.
    const RaceMoments moments(record.frames, record.track_statuses);
    std::size_t stops_checked = 0;
    for (const DriverRecord& d : session.drivers) {
        const auto found = race.feed.pit_entries.find(d.DriverNumber);
        const std::vector<double> entries =
            found == race.feed.pit_entries.end() ? std::vector<double>{} : found->second;
        for (const JumpMoment& m : moments.of_driver(d.Abbreviation)) {
            if (m.kind != MomentKind::PitStop)
                continue;
            const double at = record.frames[static_cast<std::size_t>(m.frame)].t + race.origin;
            double nearest = std::numeric_limits<double>::infinity();
            for (double entry : entries)
                nearest = std::min(nearest, std::abs(entry - at));
            EXPECT_LE(nearest, 1.0) << m.text << " at " << at;
            ++stops_checked;
        }
    }
    EXPECT_GE(stops_checked, 5u);

    // Tyre ages: one more each completed lap on a set, and each lap as old as
    // the count the feed sent for that stint after the lap ended (before the
    // next one did), wherever it sent one. The 2025 feed sends its counts in
    // batches laps late and corrects them (TSU 7 -> 6), so there the first
    // check is the one that holds.
    std::size_t ages_checked = 0;
    for (const DriverRecord& d : session.drivers) {
        const auto laps = session.laps_of_driver(d.Abbreviation);
        const auto row =
            std::find_if(session.results.begin(), session.results.end(),
                         [&](const ResultRow& r) { return r.Abbreviation == d.Abbreviation; });
        const bool retired = row != session.results.end() && row->Status == "Retired";
        for (std::size_t k = 0; k + 1 < laps.size(); ++k) {
            const Lap& a = session.laps[laps[k]];
            const Lap& b = session.laps[laps[k + 1]];
            const bool stopped_on_b = retired && k + 2 == laps.size();
            if (a.Stint == b.Stint && a.Compound == b.Compound && a.TyreLife && b.TyreLife &&
                !stopped_on_b) {
                EXPECT_EQ(*b.TyreLife, *a.TyreLife + 1)
                    << d.Abbreviation << " laps " << a.LapNumber << "-" << b.LapNumber;
            }
        }
        const auto found_counts = race.feed.tyre_counts.find(d.DriverNumber);
        if (found_counts == race.feed.tyre_counts.end())
            continue;
        const auto& counts = found_counts->second;
        const auto lap_end = [&](std::size_t k) -> std::optional<double> {
            const Lap& lap = session.laps[laps[k]];
            if (k + 1 < laps.size())
                return session.laps[laps[k + 1]].LapStartTime;
            if (lap.LapStartTime && lap.LapTime)
                return *lap.LapStartTime + *lap.LapTime;
            return std::nullopt;
        };
        for (std::size_t k = 0; k < laps.size(); ++k) {
            const Lap& lap = session.laps[laps[k]];
            const auto end = lap_end(k);
            if (!end || !lap.Stint || !lap.TyreLife || (retired && k + 1 == laps.size()))
                continue;
            // Until the next lap ends or the car leaves the pits on another set.
            double next_end = k + 1 < laps.size() ? lap_end(k + 1).value_or(1e300) : 1e300;
            if (const auto exits = race.feed.pit_exits.find(d.DriverNumber);
                exits != race.feed.pit_exits.end()) {
                for (double exit : exits->second) {
                    if (exit > *end) {
                        next_end = std::min(next_end, exit);
                        break;
                    }
                }
            }
            std::optional<double> said;
            for (const auto& c : counts) {
                if (c.offset > *end && c.offset < next_end && c.stint == *lap.Stint - 1)
                    said = c.total_laps;
            }
            if (!said || !feed_counts_per_lap)
                continue;
            EXPECT_EQ(*lap.TyreLife, *said) << d.Abbreviation << " lap " << lap.LapNumber;
            ++ages_checked;
        }
    }
    if (feed_counts_per_lap) {
        EXPECT_GT(ages_checked, session.laps.size() / 2);
    }

    // The final frame beside the classification, for the record.
    std::string line;
    for (const DriverEntry& e : last.drivers)
        line += e.code.str() + (e.state == CarState::Out ? "(out) " : " ");
    std::printf("[ %s ] final frame: %s\n", GetParam(), line.c_str());
}

// The timing tower reads the feed's own gaps as of each frame ("+1.234",
// "+1 LAP" once the feed says "1 L"), and the mini-sectors the feed coloured.
TEST_P(RecordedRaceReplay, TowerShowsTheFeedsOwnGapsAndMiniSectors) {
    const ReplayedRace race = load(GetParam());
    const bool baku = std::string(GetParam()) == "Baku 2018 race";
    const Session& session = *race.session;
    ASSERT_FALSE(session.gaps.empty());
    const FrameViewBuilder builder(race.record);
    FrameView view;
    std::vector<TowerRow> rows;
    int timed = 0, lapped = 0;
    for (int f = 0; f < static_cast<int>(race.record.frames.size()); f += 10 * FPS) {
        builder.build(f, nullptr, view);
        build_tower_rows(race.record.tower, view, race.record.lap_length, rows);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string& gap = rows[i].gaps.gap;
            if (gap.size() > 1 && gap[0] == '+' && std::isdigit(static_cast<unsigned char>(gap[1])))
                ++(gap.find("LAP") == std::string::npos ? timed : lapped);
        }
    }
    EXPECT_GT(timed, 1000);
    if (baku) {
        EXPECT_GT(lapped, 0);
    }

    // Mini-sectors: none before 2019; the 2025 sprint's as the feed coloured them.
    int coloured = 0;
    for (const Lap& lap : session.laps)
        for (const auto& sector : lap.SectorSegments)
            for (const int code : sector)
                coloured += code == 2049 || code == 2051 ? 1 : 0;
    if (baku) {
        EXPECT_EQ(coloured, 0);
    } else {
        EXPECT_GT(coloured, 100);
    }
}

// The race built a stretch at a time straight into its file, as a replay's
// first start builds it, gives byte for byte the file of the whole record.
TEST_P(RecordedRaceReplay, AStreamedBuildWritesTheWholeRecordsFile) {
    const ReplayedRace race = load(GetParam());
    const fs::path file =
        fs::temp_directory_path() / ("streamed_real_race_" + std::to_string(::getpid()) + ".trec");
    {
        RaceRecordFileWriter writer(file);
        const RaceRecord tables = build_race_record_streamed(
            *race.session,
            [&](std::vector<Frame>& frames) {
                for (Frame& frame : frames)
                    writer.add(std::move(frame));
            },
            2, [](std::string_view) {});
        writer.finish(tables);
    }
    std::string streamed;
    {
        std::ifstream in(file, std::ios::binary);
        streamed.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(file);
    EXPECT_TRUE(streamed == encode_race_record(race.record)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordedRaceReplay,
                         ::testing::Values("Baku 2018 race", "Miami 2025 sprint"),
                         [](const auto& info) {
                             return std::string(info.param).substr(0, 5) == "Baku "
                                        ? std::string("Baku2018Race")
                                        : std::string("Miami2025Sprint");
                         });

// Mexico 2021: the feed blanks the Q2 best times of the Q3 runners when Q3
// starts; the results keep every segment's best as the feed last set it.
TEST(RecordedQualifying, ResultsKeepEachSegmentsBestTime) {
    if (!fs::is_directory(testing::archive_static_dir() / kMexico))
        GTEST_SKIP() << "recorded archive data not found under " << testing::archive_static_dir();
    const TopicTexts topics = recorded_topics(kMexico);
    const auto session = build(topics, 2021, SessionKind::Qualifying);
    // The feed's best per car and segment: the lowest time it ever showed there.
    std::map<std::string, std::array<std::optional<double>, 3>> feed_best;
    for (const StreamLine& line : split_stream(topics.at("TimingData")).lines) {
        const json patch = json::parse(line.payload, nullptr, false);
        if (!patch.is_object() || !patch.contains("Lines") || !patch["Lines"].is_object())
            continue;
        for (const auto& [number, car] : patch["Lines"].items()) {
            if (!car.is_object() || !car.contains("BestLapTimes"))
                continue;
            const json& bests = car["BestLapTimes"];
            for (std::size_t s = 0; s < 3; ++s) {
                const json* part = nullptr;
                if (bests.is_array() && s < bests.size())
                    part = &bests[s];
                else if (bests.is_object() && bests.contains(std::to_string(s)))
                    part = &bests[std::to_string(s)];
                if (part == nullptr || !part->is_object() || !part->contains("Value"))
                    continue;
                const auto time = parse_feed_time((*part)["Value"].get<std::string>());
                auto& best = feed_best[number][s];
                if (time && (!best || *time < *best))
                    best = time;
            }
        }
    }
    std::size_t q2_times = 0;
    for (const ResultRow& row : session->results) {
        const auto& best = feed_best[row.DriverNumber];
        EXPECT_EQ(row.Q1, best[0]) << row.Abbreviation;
        EXPECT_EQ(row.Q2, best[1]) << row.Abbreviation;
        EXPECT_EQ(row.Q3, best[2]) << row.Abbreviation;
        q2_times += row.Q2.has_value();
    }
    EXPECT_EQ(q2_times, 15u);
    const auto bot = std::find_if(session->results.begin(), session->results.end(),
                                  [](const ResultRow& r) { return r.Abbreviation == "BOT"; });
    ASSERT_NE(bot, session->results.end());
    EXPECT_TRUE(bot->Q1 && bot->Q2 && bot->Q3);
}

}  // namespace
}  // namespace tarvella::timing::archive
