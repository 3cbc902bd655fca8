/*
 * Tests the schedule records against a fake timing source seeded with a few seasons, plus the demo
 * source. Race weekends are read through a LazySource wrapping the fake. The round and sprint
 * listings are called on the fake directly and their stdout is captured, or their lines go to a
 * given reporter. The live-now tests build rows by hand and walk the clock across a sprint's
 * lead-in, run and end. The last test checks that a service error for an unknown year reaches the
 * caller by both paths.
 */
#include "records/schedule.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "timing/lazy_source.h"
#include "timing/source.h"

namespace tarvella {
namespace {

// Builds one fake event. The country comes from the round, so round 2 gives "Country 2". The
// default date is 2024-03-02 15:00, and is_testing is set only when the format is exactly
// "testing".
timing::ScheduleEvent event(int round, const std::string& name, const std::string& format,
                            timing::DateTime date = {2024, 3, 2, 15, 0}) {
    timing::ScheduleEvent e;
    e.RoundNumber = round;
    e.EventName = name;
    e.EventDate = date;
    e.Country = "Country " + std::to_string(round);
    e.Location = "City";
    e.EventFormat = format;
    e.is_testing = format == "testing";
    return e;
}

class Schedule : public testing::InWorkDir {
  protected:
    // Seeds the fake per season, then hands it to a LazySource. The picker given to the LazySource
    // ignores the reporter and asks for the "downloads" cache folder, which the first test checks
    // on the fake.
    void SetUp() override {
        InWorkDir::SetUp();
        auto source = std::make_unique<testing::FakeSource>();
        // The raw pointer is taken before the move below; it stays valid because source_ owns the
        // fake for the fixture's lifetime.
        fake_ = source.get();
        // Round 0 is testing, so race weekends for 2024 should have three rows and listed rounds
        // four.
        fake_->schedules[2024] = {
            event(0, "Pre-Season Testing", "testing", {2024, 2, 21, 9, 30}),
            event(1, "Bahrain Grand Prix", "conventional", {2024, 3, 2, 15, 0}),
            event(2, "Chinese Grand Prix", "sprint_qualifying", {2024, 4, 21, 7, 0}),
            event(3, "Miami Grand Prix", "sprint_qualifying", {2024, 5, 5, 20, 0})};
        // The sprint format names differ by season (sprint_qualifying, sprint_shootout, sprint),
        // so each season tests which name the sprint listing matches.
        fake_->schedules[2023] = {event(1, "Azerbaijan Grand Prix", "sprint_shootout"),
                                  event(2, "Spanish Grand Prix", "conventional")};
        fake_->schedules[2022] = {event(4, "Emilia Romagna Grand Prix", "sprint"),
                                  event(5, "Austrian Grand Prix", "sprint_shootout")};
        fake_->schedules[2021] = {event(10, "British Grand Prix", "sprint")};
        // 2019 has only a conventional round, giving the empty sprint case.
        fake_->schedules[2019] = {event(1, "Australian Grand Prix", "conventional")};
        source_ = std::make_unique<timing::LazySource>(std::move(source), [](const Reporter&) {
            timing::SourceChoice choice;
            choice.options.cache_folder = "downloads";
            return choice;
        });
    }

    using Listing = void (*)(timing::Source&, int, const Reporter&);
    // Calls the listing on the fake itself, not the LazySource, with an empty reporter so that
    // lines go to stdout. The captured text is then split into lines.
    std::vector<std::string> printed(Listing list, int year) {
        ::testing::internal::CaptureStdout();
        list(*fake_, year, {});
        return testing::lines_of(::testing::internal::GetCapturedStdout());
    }

    testing::FakeSource* fake_ = nullptr;
    std::unique_ptr<timing::LazySource> source_;
};

TEST_F(Schedule, RaceWeekendsLeaveOutTestingAndCarryDatesWithoutTime) {
    // The Bahrain date 2024-03-02 15:00 comes back as "2024-03-02", without the time.
    const auto rows = load_race_weekends(*source_, 2024);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].round_number, 1);
    EXPECT_EQ(rows[0].event_name, "Bahrain Grand Prix");
    EXPECT_EQ(rows[0].date, "2024-03-02");
    EXPECT_EQ(rows[0].country, "Country 1");
    EXPECT_EQ(rows[0].type, "conventional");
    // Index 2 is Miami, round 3, because the testing event was left out ahead of it.
    EXPECT_EQ(rows[2].date, "2024-05-05");
    EXPECT_EQ(rows[2].type, "sprint_qualifying");
    // The pickers' read enabled the cache first.
    EXPECT_EQ(fake_->cache_dirs, std::vector<std::filesystem::path>{"downloads"});
}

TEST_F(Schedule, ListRoundsPrintsEveryEventIncludingTesting) {
    EXPECT_EQ(printed(list_rounds, 2024),
              (std::vector<std::string>{"F1 Schedule 2024", "0: Pre-Season Testing",
                                        "1: Bahrain Grand Prix", "2: Chinese Grand Prix",
                                        "3: Miami Grand Prix"}));
    // A given reporter gets the same lines, and nothing reaches standard output.
    std::vector<std::string> reported;
    ::testing::internal::CaptureStdout();
    // With a reporter given, every line is collected here and stdout stays empty.
    list_rounds(*fake_, 2019, [&](std::string_view line) { reported.emplace_back(line); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reported, (std::vector<std::string>{"F1 Schedule 2019", "1: Australian Grand Prix"}));
}

TEST_F(Schedule, ListSprintsUsesTheSeasonsFormatName) {
    struct Row {
        int year;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {2024, {"F1 Sprint Races 2024", "2: Chinese Grand Prix", "3: Miami Grand Prix"}},
        {2023, {"F1 Sprint Races 2023", "1: Azerbaijan Grand Prix"}},
        {2022, {"F1 Sprint Races 2022", "4: Emilia Romagna Grand Prix"}},
        {2021, {"F1 Sprint Races 2021", "10: British Grand Prix"}},
        {2019, {"F1 Sprint Races 2019", "No sprint races found for 2019."}},
    };
    // 2022 lists only the "sprint" round and not the "sprint_shootout" one, while 2023 lists its
    // shootout. The format name is therefore chosen per season.
    for (const auto& row : rows)
        EXPECT_EQ(printed(list_sprints, row.year), row.lines) << row.year;
}

TEST(ScheduleListing, HoldsNoResultOfTheSeasonsRaces) {
    // On the demo source: neither listing names the winner or the podium of
    // a race, nor says there is one.
    const auto demo = timing::make_source("demo");
    ::testing::internal::CaptureStdout();
    list_rounds(*demo, 2024);
    list_sprints(*demo, 2024);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // A second demo source is made just to load the 2024 round 1 race and find its podium.
    const auto race = timing::make_source("demo")->load_session(2024, 1, SessionKind::Race);
    std::vector<timing::ResultRow> podium;
    for (const auto& row : race->results) {
        // Position is optional; rows without one are skipped.
        if (row.Position && *row.Position <= 3)
            podium.push_back(row);
    }
    ASSERT_EQ(podium.size(), 3u);
    for (const auto& row : podium) {
        EXPECT_EQ(printed.find(row.Abbreviation), std::string::npos) << row.Abbreviation;
        EXPECT_EQ(printed.find(row.FullName), std::string::npos) << row.FullName;
    }
    for (const char* word : {"Winner", "winner", "P1", "Podium", "Result"})
        EXPECT_EQ(printed.find(word), std::string::npos) << word;
}

// "Live now" around a sprint that starts at 16:30 UTC and ends at 17:30,
// and a race the next day: before the lead, within it, running, ended, and
// a session without times.
TEST(LiveNow, RunningOrStartingWithinFifteenMinutes) {
    constexpr std::int64_t kStart = 1'746'289'800;  // 2025-05-03 16:30 UTC
    // One weekend holds four sessions: a practice a day earlier with no kind, the sprint with the
    // given end, a race the next day with no end, and a qualifying with no times.
    const auto weekend = [&](std::optional<std::int64_t> sprint_end) {
        ScheduleRow e;
        e.round_number = 6;
        e.event_name = "Miami Grand Prix";
        e.sessions = {{"Practice 1", std::nullopt, kStart - 86'400, kStart - 86'400 + 3'600},
                      {"Sprint", SessionKind::Sprint, kStart, sprint_end},
                      {"Race", SessionKind::Race, kStart + 86'400, std::nullopt},
                      {"Qualifying", SessionKind::Qualifying, std::nullopt, std::nullopt}};
        return std::vector<ScheduleRow>{e};
    };
    struct Row {
        const char* name;
        std::int64_t now;
        std::optional<std::int64_t> sprint_end;
        std::optional<LiveNowState> state;  // absent: nothing live
        std::string label;
    };
    // The lead-in bound is inclusive: 16 minutes before is not live, while 15 minutes before
    // starts soon. 50 seconds before is labelled "1 min". The end is exclusive: at now equal to
    // the end, nothing is live. With no end, the sprint still runs at kStart + 7000 but not at
    // kStart + SESSION_ASSUMED_SECONDS. A running practice has no kind and so never counts.
    const std::vector<Row> rows = {
        {"an hour before", kStart - 3'600, kStart + 3'600, std::nullopt, ""},
        {"sixteen minutes before", kStart - 16 * 60, kStart + 3'600, std::nullopt, ""},
        {"fifteen minutes before", kStart - 15 * 60, kStart + 3'600, LiveNowState::StartsSoon,
         "Live now: Miami Grand Prix - Sprint (starts in 15 min)"},
        {"a minute before", kStart - 50, kStart + 3'600, LiveNowState::StartsSoon,
         "Live now: Miami Grand Prix - Sprint (starts in 1 min)"},
        {"at the start", kStart, kStart + 3'600, LiveNowState::Running,
         "Live now: Miami Grand Prix - Sprint"},
        {"running", kStart + 1'800, kStart + 3'600, LiveNowState::Running,
         "Live now: Miami Grand Prix - Sprint"},
        {"ended", kStart + 3'600, kStart + 3'600, std::nullopt, ""},
        {"no end: within the assumed length", kStart + 7'000, std::nullopt, LiveNowState::Running,
         "Live now: Miami Grand Prix - Sprint"},
        {"no end: past the assumed length", kStart + SESSION_ASSUMED_SECONDS, std::nullopt,
         std::nullopt, ""},
        {"practice running: not replayed", kStart - 86'400 + 60, kStart + 3'600, std::nullopt, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto entry = live_now(weekend(r.sprint_end), r.now);
        // The presence of an entry must match the expected state before its fields are compared.
        ASSERT_EQ(entry.has_value(), r.state.has_value());
        if (!entry)
            continue;
        EXPECT_EQ(entry->state, *r.state);
        EXPECT_EQ(entry->kind, SessionKind::Sprint);
        EXPECT_EQ(entry->round_number, 6);
        EXPECT_EQ(live_now_label(*entry, r.now), r.label);
    }
    // No times at all: never live.
    EXPECT_EQ(
        live_now_state({"Qualifying", SessionKind::Qualifying, std::nullopt, std::nullopt}, kStart),
        LiveNowState::NotLive);
    // A running session comes before one that starts soon.
    auto both = weekend(kStart + 3'600);
    // The race is moved to start 10 minutes after now, inside its lead-in, while the sprint is
    // still running. The sprint must still be the one chosen.
    both[0].sessions[2].start_utc = kStart + 1'800 + 600;
    const auto running = live_now(both, kStart + 1'800);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->kind, SessionKind::Sprint);
}

TEST_F(Schedule, ServiceErrorsReachTheCaller) {
    // Year 1900 has no seeded schedule. The TimingError must surface both from the fake directly
    // and through the LazySource.
    EXPECT_THROW(get_race_weekends_by_year(*fake_, 1900), timing::TimingError);
    EXPECT_THROW(load_race_weekends(*source_, 1900), timing::TimingError);
}

}  // namespace
}  // namespace tarvella
