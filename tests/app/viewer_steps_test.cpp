/*
 * Checks how the viewer picks its reference lap and builds its texts, using sessions built in
 * memory. harbour_event gives a session with fixed event fields and no laps. add_lap appends a lap
 * together with its telemetry, and the telemetry's first X value tells the tests which lap came
 * back. choose runs choose_reference_lap with stdout captured, so each test checks both the
 * returned telemetry and the exact lines printed. Qualifying is passed as a callback, so a test
 * can return a session, return null or throw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "timing/source.h"

namespace {

using tarvella::timing::Lap;
using tarvella::timing::Session;
using tarvella::timing::Telemetry;

// A two-sample lap whose first X marks where it came from.
Telemetry lap_telemetry(double marker, bool with_drs) {
    Telemetry t;
    t.SessionTime = {0.0, 1.0};
    t.X = {marker, marker + 1};
    t.Y = {0.0, 0.0};
    t.Distance = {0.0, 50.0};
    t.RelativeDistance = {0.0, 1.0};
    t.Speed = {200.0, 210.0};
    t.nGear = {7.0, 7.0};
    t.Throttle = {100.0, 100.0};
    t.Brake = {0.0, 0.0};
    // DRS is set only when asked for; a lap built without it stands for a qualifying lap that
    // lacks a DRS column.
    if (with_drs)
        t.DRS = std::vector<double>{0.0, 12.0};
    return t;
}

// Laps and lap_telemetry are pushed together, so index i of one always belongs to index i of the
// other. A nullopt lap_time makes an untimed lap.
void add_lap(Session& s, const std::string& driver, std::optional<double> lap_time, double marker,
             bool with_drs) {
    Lap lap;
    lap.Driver = driver;
    // Laps are numbered from 1 by position: the third lap added to a session gets 3.
    lap.LapNumber = static_cast<int>(s.laps.size()) + 1;
    lap.LapTime = lap_time;
    s.laps.push_back(lap);
    s.lap_telemetry.push_back(lap_telemetry(marker, with_drs));
}

Session harbour_event(tarvella::SessionKind kind) {
    Session s;
    s.year = 2025;
    s.kind = kind;
    s.event.EventName = "Harbour Grand Prix";
    s.event.RoundNumber = 5;
    s.event.Location = "Harbourside";
    s.event.Country = "Nowhere";
    s.event.EventDate = tarvella::timing::DateTime{2025, 7, 6, 14, 0};
    return s;
}

struct Captured {
    std::optional<Telemetry> lap;
    std::string printed;
};

// Capture starts right before the call and ends right after it, so printed holds only what
// choose_reference_lap wrote. The quali callback is passed through unchanged.
Captured choose(const Session& race, std::function<std::shared_ptr<const Session>()> quali) {
    ::testing::internal::CaptureStdout();
    Captured c;
    c.lap = tarvella::choose_reference_lap(race, quali);
    c.printed = ::testing::internal::GetCapturedStdout();
    return c;
}

// This line is printed first in every case below, even when the callback then returns null or
// throws.
const std::string kAttempt = "Attempting to load qualifying session for track layout...\n";
const std::string kRaceLap =
    "Using fastest race lap (DRS detection may use speed-based fallback)\n";

// VER's 90.5 beats HAM's 91.2, and LEC's lap without a time is skipped rather than read as zero,
// so the lap marked 3000 wins. The race lap at 95.0 is not used because a usable qualifying lap
// exists.
TEST(ChooseReferenceLap, PrefersQualifyingFastestLapWithDrs) {
    Session race = harbour_event(tarvella::SessionKind::Race);
    add_lap(race, "ALO", 95.0, 1000, true);
    auto quali = std::make_shared<Session>(harbour_event(tarvella::SessionKind::Qualifying));
    add_lap(*quali, "HAM", 91.2, 2000, true);
    add_lap(*quali, "VER", 90.5, 3000, true);
    add_lap(*quali, "LEC", std::nullopt, 4000, true);

    const Captured c = choose(race, [&] { return quali; });
    ASSERT_TRUE(c.lap);
    EXPECT_EQ(c.lap->X.front(), 3000);
    EXPECT_EQ(c.printed, kAttempt + "Using qualifying lap from driver VER for DRS Zones\n");
}

// Whenever qualifying gives no usable lap, the race's fastest timed lap is taken. SAI's 94.0 beats
// ALO's 95.0, so every case expects the marker 1100.
TEST(ChooseReferenceLap, FallsBackToTheRaceFastestLap) {
    Session race = harbour_event(tarvella::SessionKind::Race);
    add_lap(race, "ALO", 95.0, 1000, false);
    add_lap(race, "SAI", 94.0, 1100, false);

    auto no_drs = std::make_shared<Session>(harbour_event(tarvella::SessionKind::Qualifying));
    add_lap(*no_drs, "VER", 90.5, 3000, false);
    auto no_laps = std::make_shared<Session>(harbour_event(tarvella::SessionKind::Qualifying));
    auto no_timed_lap = std::make_shared<Session>(harbour_event(tarvella::SessionKind::Qualifying));
    add_lap(*no_timed_lap, "VER", std::nullopt, 3000, true);

    struct Case {
        const char* name;
        std::function<std::shared_ptr<const Session>()> quali;
        std::string printed;
    };
    // Only the throwing callback adds a line, which carries the exception's message and sits
    // between the attempt line and the race-lap line.
    const Case cases[] = {
        {"qualifying lap without DRS column", [&] { return no_drs; }, kAttempt + kRaceLap},
        {"qualifying without laps", [&] { return no_laps; }, kAttempt + kRaceLap},
        {"qualifying without a timed lap", [&] { return no_timed_lap; }, kAttempt + kRaceLap},
        {"qualifying not loaded", [] { return std::shared_ptr<const Session>(); },
         kAttempt + kRaceLap},
        {"qualifying load fails",
         []() -> std::shared_ptr<const Session> {
             throw tarvella::timing::TimingError("no qualifying for round 5");
         },
         kAttempt + "Could not load qualifying session: no qualifying for round 5\n" + kRaceLap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Captured got = choose(race, c.quali);
        ASSERT_TRUE(got.lap);
        EXPECT_EQ(got.lap->X.front(), 1100);
        EXPECT_EQ(got.printed, c.printed);
    }
}

// With no timed lap in the race and no qualifying, nothing is returned and the error line follows
// the attempt line.
TEST(ChooseReferenceLap, NoLapAnywhere) {
    Session race = harbour_event(tarvella::SessionKind::Race);
    add_lap(race, "ALO", std::nullopt, 1000, true);
    const Captured c = choose(race, [] { return std::shared_ptr<const Session>(); });
    EXPECT_FALSE(c.lap);
    EXPECT_EQ(c.printed, kAttempt + "Error: No valid laps found in session\n");
}

// The kind passed in decides the wording, not the session's own kind. A Sprint session still gets
// the Race title when Race is asked for, and plain Qualifying reads as Qualifying Results.
TEST(ViewerTexts, LoadedLineTitlesAndSessionInfo) {
    const Session s = harbour_event(tarvella::SessionKind::Sprint);
    EXPECT_EQ(tarvella::loaded_session_line(s, tarvella::SessionKind::Sprint),
              "Loaded session: Harbour Grand Prix - 5 - S");
    EXPECT_EQ(tarvella::race_title(s, tarvella::SessionKind::Sprint),
              "Harbour Grand Prix - Sprint");
    EXPECT_EQ(tarvella::race_title(s, tarvella::SessionKind::Race), "Harbour Grand Prix - Race");
    EXPECT_EQ(tarvella::qualifying_title(s, tarvella::SessionKind::SprintQualifying),
              "Harbour Grand Prix - Sprint Qualifying");
    EXPECT_EQ(tarvella::qualifying_title(s, tarvella::SessionKind::Qualifying),
              "Harbour Grand Prix - Qualifying Results");

    // Year and round come from the arguments, not the event: round 12 is reported although the
    // event says 5. The circuit name is the event's Location.
    const tarvella::SessionInfo info = tarvella::make_session_info(s, 2025, 12);
    EXPECT_EQ(info.event_name, "Harbour Grand Prix");
    EXPECT_EQ(info.circuit_name, "Harbourside");
    EXPECT_EQ(info.country, "Nowhere");
    EXPECT_EQ(info.year, 2025);
    EXPECT_EQ(info.round, 12);
    EXPECT_EQ(info.date, "July 06, 2025");
}

// A default session gives empty texts, yet the title keeps its separator.
TEST(ViewerTexts, EventWithoutNameOrDate) {
    Session s;
    s.event.RoundNumber = 0;
    const tarvella::SessionInfo info = tarvella::make_session_info(s, 2024, 1);
    EXPECT_EQ(info.event_name, "");
    EXPECT_EQ(info.circuit_name, "");
    EXPECT_EQ(info.country, "");
    EXPECT_EQ(info.date, "");
    EXPECT_EQ(tarvella::race_title(s, tarvella::SessionKind::Race), " - Race");
}

// Dates read as the full month name, a two-digit day and the year. A missing date and month 13
// both give an empty text.
TEST(ViewerTexts, EventDates) {
    using tarvella::timing::DateTime;
    struct Case {
        std::optional<DateTime> date;
        const char* text;
    };
    const Case cases[] = {
        {DateTime{2025, 1, 1, 0, 0}, "January 01, 2025"},
        {DateTime{2023, 12, 31, 23, 59}, "December 31, 2023"},
        {DateTime{2021, 9, 12, 0, 0}, "September 12, 2021"},
        {std::nullopt, ""},
        {DateTime{2021, 13, 1, 0, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tarvella::format_event_date(c.date), c.text);
}

}  // namespace
