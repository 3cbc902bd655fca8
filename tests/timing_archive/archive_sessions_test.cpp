// The archive source against real recorded sessions, served by a loopback
// server exactly as the archive stores them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

#include "archive_fixtures.h"
#include "records/schedule.h"
#include "records/session_service.h"
#include "timing/archive/archive_source.h"

namespace tarvella::timing::archive {
namespace {

namespace fs = std::filesystem;

using testing::kBaku;
using testing::kMiami;
using testing::kSpain;

// Every test is skipped when the recorded data directory is missing. The server serves the
// recordings plus the three season indexes that add_missing_season_indexes builds for seasons
// whose index was not recorded.
class ArchiveSessions : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(testing::archive_static_dir()))
            GTEST_SKIP() << "recorded archive data not found under "
                         << testing::archive_static_dir();
        testing::add_missing_season_indexes(server);
        // A per-process cache directory, emptied before and after each test, so no test reads
        // another test's downloads.
        cache = fs::path(::testing::TempDir()) / ("archive-sessions-" + std::to_string(::getpid()));
        fs::remove_all(cache);
    }
    void TearDown() override { fs::remove_all(cache); }

    ArchiveSource source() {
        ArchiveOptions options;
        options.base_url = server.base_url();
        options.cache_dir = cache;
        // With no retries, a recording missing from the server fails on the first request instead
        // of after a backoff.
        options.client.retries = 0;
        options.print = [this](const std::string& line) { printed.push_back(line); };
        // Each call builds a new source over the same cache directory, so files one source
        // downloads are available to the next within the same test.
        return ArchiveSource(options);
    }

    testing::ArchiveServer server;
    fs::path cache;
    std::vector<std::string> printed;
};

// Turns lap indices into distinct driver codes, so a driver with several laps in a qualifying part
// counts once.
std::set<std::string> drivers_in(const Session& session, const std::vector<std::size_t>& laps) {
    std::set<std::string> out;
    for (std::size_t i : laps)
        out.insert(session.laps[i].Driver);
    return out;
}

TEST_F(ArchiveSessions, ScheduleRowsAndListingsFollowThe2023Calendar) {
    // Built by hand with a printer that drops every line and the default client settings, unlike
    // source().
    ArchiveOptions options;
    options.base_url = server.base_url();
    options.cache_dir = cache;
    options.print = [](const std::string&) {};
    ArchiveSource archive(options);
    const auto rows = get_race_weekends_by_year(archive, 2023);
    ASSERT_EQ(rows.size(), 22u);  // testing left out; Imola was cancelled
    EXPECT_EQ(rows.front().round_number, 1);
    EXPECT_EQ(rows.front().event_name, "Bahrain Grand Prix");
    EXPECT_EQ(rows.front().date, "2023-03-05");
    EXPECT_EQ(rows.front().country, "Bahrain");
    EXPECT_EQ(rows.front().type, "conventional");
    EXPECT_EQ(rows[3].event_name, "Azerbaijan Grand Prix");
    EXPECT_EQ(rows[3].type, "sprint_shootout");
    EXPECT_EQ(rows[4].round_number, 5);
    EXPECT_EQ(rows[5].round_number, 7);  // no round 6
    EXPECT_EQ(rows.back().event_name, "Abu Dhabi Grand Prix");
    EXPECT_EQ(rows.back().date, "2023-11-26");
    std::vector<std::string> sprints;
    for (const auto& row : rows) {
        if (row.type.find("sprint") != std::string::npos)
            sprints.push_back(row.event_name);
    }
    EXPECT_EQ(sprints,
              (std::vector<std::string>{"Azerbaijan Grand Prix", "Austrian Grand Prix",
                                        "Belgian Grand Prix", "Qatar Grand Prix",
                                        "United States Grand Prix", "São Paulo Grand Prix"}));

    // list_sprints writes to std::cout, so its buffer is swapped for a string stream while it runs
    // and put back before the output is checked.
    std::ostringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    list_sprints(archive, 2023);
    std::cout.rdbuf(old);
    EXPECT_NE(out.str().find("F1 Sprint Races 2023"), std::string::npos);
    EXPECT_NE(out.str().find("18: Qatar Grand Prix"), std::string::npos);
    EXPECT_EQ(out.str().find("Bahrain"), std::string::npos);
}

// The index's local start and end times with their offset, as UTC: Baku's
// 2023 sprint ran 17:30-18:00 at +04:00; its live-now entry names it.
TEST_F(ArchiveSessions, ScheduleGivesEachSessionItsTimesInUtc) {
    ArchiveSource archive = source();
    const auto events = archive.event_schedule(2023);
    const auto baku = std::find_if(events.begin(), events.end(), [](const ScheduleEvent& e) {
        return e.EventName == "Azerbaijan Grand Prix";
    });
    ASSERT_NE(baku, events.end());
    ASSERT_EQ(baku->sessions.size(), 5u);
    // Index 3 relies on the order of the index's sessions; the test expects practice first, sprint
    // qualifying at index 2 and the sprint at index 3.
    const ScheduleSession& sprint = baku->sessions[3];
    EXPECT_EQ(sprint.Name, "Sprint");
    EXPECT_EQ(sprint.kind, SessionKind::Sprint);
    EXPECT_EQ(sprint.start_utc, 1'682'775'000);  // 2023-04-29 13:30 UTC
    EXPECT_EQ(sprint.end_utc, 1'682'776'800);
    EXPECT_EQ(baku->sessions[0].kind, std::nullopt);  // practice
    EXPECT_EQ(baku->sessions[2].kind, SessionKind::SprintQualifying);
    // The time asked for is 600 seconds after the sprint's start, inside its 1800-second window
    // (end_utc minus start_utc), so live_now must return round 4's sprint.
    const auto live = live_now(get_race_weekends_by_year(archive, 2023), 1'682'775'000 + 600);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->round_number, 4);
    EXPECT_EQ(live->kind, SessionKind::Sprint);
}

TEST_F(ArchiveSessions, Azerbaijan2018RaceHasTwoSafetyCarsAndTheWinnersLapsAndStops) {
    auto src = source();
    const auto session = src.load_session(2018, 4, SessionKind::Race);
    EXPECT_EQ(session->name, "Race");
    EXPECT_EQ(session->event.EventName, "Azerbaijan Grand Prix");
    EXPECT_EQ(session->TotalLaps, 51);
    // The test counts track status rows with Status "4" as safety cars and expects exactly two.
    const auto safety_cars =
        std::count_if(session->track_status.begin(), session->track_status.end(),
                      [](const TrackStatusRow& r) { return r.Status == "4"; });
    EXPECT_EQ(safety_cars, 2);

    ASSERT_FALSE(session->results.empty());
    const ResultRow& winner = session->results.front();
    EXPECT_EQ(winner.Abbreviation, "HAM");
    EXPECT_EQ(winner.Position, 1);
    EXPECT_EQ(winner.Status, "Finished");
    const auto laps = session->laps_of_driver("HAM");
    ASSERT_EQ(laps.size(), 51u);
    EXPECT_EQ(session->laps[laps.back()].LapNumber, 51);
    // A lap with a PitInTime counts as a stop, so the winner's two stops are two such laps.
    const auto stops = std::count_if(laps.begin(), laps.end(), [&](std::size_t i) {
        return session->laps[i].PitInTime.has_value();
    });
    EXPECT_EQ(stops, 2);
    // Laps follow one another without gaps and carry their times.
    for (std::size_t k = 1; k < laps.size(); ++k) {
        const Lap& lap = session->laps[laps[k]];
        ASSERT_TRUE(lap.LapStartTime);
        EXPECT_GT(*lap.LapStartTime, *session->laps[laps[k - 1]].LapStartTime);
        EXPECT_TRUE(lap.LapTime) << "lap " << lap.LapNumber;
    }
    const auto fastest = session->fastest_lap_of_driver("HAM");
    ASSERT_TRUE(fastest);
    // The fastest lap must match 105.412 to within 1e-9, so a change in how lap times are parsed
    // or rounded shows up here.
    EXPECT_NEAR(*session->laps[*fastest].LapTime, 105.412, 1e-9);
    // Race control messages arrive in order, with their categories.
    ASSERT_FALSE(session->race_control_messages.empty());
    EXPECT_EQ(session->race_control_messages.front().Message, "DRS DISABLED");
    EXPECT_TRUE(std::is_sorted(session->race_control_messages.begin(),
                               session->race_control_messages.end(),
                               [](const auto& a, const auto& b) { return a.Time < b.Time; }));
}

TEST_F(ArchiveSessions, Spain2024QualifyingKnocksOutTwentyFifteenTen) {
    auto src = source();
    const auto session = src.load_session(2024, 10, SessionKind::Qualifying);
    // Each of the three parts must be present, and its laps must come from 20, 15 and 10 distinct
    // drivers.
    const auto split = session->split_qualifying_laps();
    ASSERT_TRUE(split[0] && split[1] && split[2]);
    EXPECT_EQ(drivers_in(*session, *split[0]).size(), 20u);
    EXPECT_EQ(drivers_in(*session, *split[1]).size(), 15u);
    EXPECT_EQ(drivers_in(*session, *split[2]).size(), 10u);

    ASSERT_FALSE(session->results.empty());
    EXPECT_EQ(session->results.front().Abbreviation, "NOR");
    EXPECT_EQ(session->results.front().Q3, 71.383);
    const auto pole_lap = session->fastest_lap_of(*split[2]);
    ASSERT_TRUE(pole_lap);
    EXPECT_EQ(session->laps[*pole_lap].Driver, "NOR");
    EXPECT_NEAR(*session->laps[*pole_lap].LapTime, 71.383, 1e-9);
    const Lap& pole = session->laps[*pole_lap];
    ASSERT_TRUE(pole.Sector1Time && pole.Sector2Time && pole.Sector3Time);
    // The three sector times must add up to the pole lap time within 0.002 s, which allows for
    // rounding in each sector.
    EXPECT_NEAR(*pole.Sector1Time + *pole.Sector2Time + *pole.Sector3Time, 71.383, 0.002);
    // A lap race control deleted keeps no time.
    const auto deleted = std::count_if(session->laps.begin(), session->laps.end(),
                                       [](const Lap& l) { return l.Deleted && !l.LapTime; });
    EXPECT_GE(deleted, 1);
}

TEST_F(ArchiveSessions, Miami2025SprintHasRedFlagSafetyCarAndTyreChanges) {
    auto src = source();
    const auto session = src.load_session(2025, 6, SessionKind::Sprint);
    EXPECT_EQ(session->name, "Sprint");
    EXPECT_EQ(session->TotalLaps, 18);
    const auto has_status = [&](const char* code) {
        return std::any_of(session->track_status.begin(), session->track_status.end(),
                           [&](const TrackStatusRow& r) { return r.Status == code; });
    };
    // The test takes track status "5" and "4" to be the red flag and safety car its name refers
    // to, and also looks for a RED flag among race control messages.
    EXPECT_TRUE(has_status("5"));
    EXPECT_TRUE(has_status("4"));
    const auto red_flag =
        std::any_of(session->race_control_messages.begin(), session->race_control_messages.end(),
                    [](const RaceControlMessage& m) { return m.Flag == "RED"; });
    EXPECT_TRUE(red_flag);

    // Cars started on intermediates and changed to slicks.
    int changed = 0;
    // A driver counts as changed when a slick compound appears on any lap after an intermediate
    // lap; at least 10 drivers must have changed.
    for (const auto& driver : session->drivers) {
        const auto laps = session->laps_of_driver(driver.Abbreviation);
        bool inter = false, slick_after = false;
        for (std::size_t i : laps) {
            const auto& compound = session->laps[i].Compound;
            if (compound == "INTERMEDIATE")
                inter = true;
            else if (inter && (compound == "SOFT" || compound == "MEDIUM" || compound == "HARD"))
                slick_after = true;
        }
        changed += slick_after ? 1 : 0;
    }
    EXPECT_GE(changed, 10);
}

}  // namespace
}  // namespace tarvella::timing::archive
