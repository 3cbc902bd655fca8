/*
 * Loads demo sessions of the 2024 season and checks them end to end: event and driver metadata,
 * results order, weather and track status tables, per-lap telemetry physics, lap and stint
 * bookkeeping around pit stops and red flags, qualifying knockouts, rain, errors for impossible
 * requests, and the race control messages of planned races. Sessions come from a process-wide
 * cache keyed by round and kind, so the race, qualifying and sprint helpers each load once and
 * later tests share the same object. Red-flag periods are derived from the track status and reused
 * to classify pit stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "timing/demo/circuit.h"
#include "timing/demo/sim.h"
#include "timing/demo/world.h"
#include "timing/source.h"

namespace tarvella::timing {
namespace {

// Round 5 supplies the race and qualifying under test; the red flag test requires this race to
// contain at least one suspension.
constexpr int kYear = 2024;
constexpr int kRound = 5;
constexpr int kSprintRound = 4;  // a sprint weekend of the demo 2024 season

// Loading is the expensive part: each session is built at most once per test
// process, and only when a test asks for it.
std::shared_ptr<const Session> load_once(int round, SessionKind kind) {
    // The map is a function-local static, so it lives for the whole test process; operator[]
    // creates an empty slot on first use, which the null check then fills.
    static std::map<std::pair<int, SessionKind>, std::shared_ptr<const Session>> cache;
    auto& slot = cache[{round, kind}];
    if (!slot)
        slot = make_source("demo")->load_session(kYear, round, kind);
    return slot;
}

// These return references into the cached shared pointers; nothing ever erases the cache, so the
// references stay valid across tests.
const Session& race() {
    return *load_once(kRound, SessionKind::Race);
}
const Session& quali() {
    return *load_once(kRound, SessionKind::Qualifying);
}
const Session& sprint() {
    return *load_once(kSprintRound, SessionKind::Sprint);
}

// Looks up the venue of the round's calendar event and returns that circuit's length, which is
// multiplied by lap counts to check race distance in metres.
double circuit_length(int round) {
    return demo::circuit_for_venue(demo::calendar_event(kYear, round).venue).length;
}

std::vector<const Session*> all_sessions() {
    return {&race(), &quali(), &sprint()};
}

TEST(DemoSession, EventDriversAndResultsAreFilledIn) {
    for (const Session* s : all_sessions()) {
        SCOPED_TRACE(s->text_form());
        EXPECT_EQ(s->year, kYear);
        ASSERT_TRUE(s->event.EventName);
        EXPECT_TRUE(s->event.Location);
        EXPECT_TRUE(s->event.Country);
        ASSERT_TRUE(s->event.EventDate);
        EXPECT_FALSE(s->event.EventFormat.empty());
        EXPECT_GE(s->circuit_info.rotation, 0.0);
        EXPECT_LT(s->circuit_info.rotation, 360.0);

        // Drivers and driver_numbers are parallel arrays of twenty, matched index for index.
        ASSERT_EQ(s->driver_numbers.size(), 20u);
        ASSERT_EQ(s->drivers.size(), 20u);
        std::set<std::string> teams;
        // A team colour is a hash followed by exactly six uppercase hexadecimal digits.
        const std::regex color("#[0-9A-F]{6}");
        for (std::size_t i = 0; i < 20; ++i) {
            const DriverRecord& d = s->drivers[i];
            EXPECT_EQ(d.DriverNumber, s->driver_numbers[i]);
            EXPECT_EQ(d.Abbreviation.size(), 3u);
            EXPECT_FALSE(d.FullName.empty());
            ASSERT_TRUE(d.TeamColor);
            EXPECT_TRUE(std::regex_match(*d.TeamColor, color)) << *d.TeamColor;
            teams.insert(d.TeamName);
        }
        EXPECT_EQ(teams.size(), 10u);

        // Results are in classification order and share the drivers' index order, so position i +
        // 1 belongs to drivers[i].
        ASSERT_EQ(s->results.size(), 20u);
        for (std::size_t i = 0; i < 20; ++i) {
            const ResultRow& r = s->results[i];
            EXPECT_EQ(r.Position, std::optional<int>(static_cast<int>(i) + 1));
            EXPECT_EQ(r.Abbreviation, s->drivers[i].Abbreviation)
                << "service order is the classification";
            EXPECT_EQ(r.FullName, s->drivers[i].FullName);
        }

        ASSERT_TRUE(s->weather);
        const WeatherTable& w = *s->weather;
        // Every weather channel has one value per row and rows are 60 seconds apart, so eleven
        // rows already span 600 seconds.
        ASSERT_GT(w.size(), 10u);
        for (const auto* channel :
             {&w.TrackTemp, &w.AirTemp, &w.Humidity, &w.Pressure, &w.WindSpeed, &w.WindDirection}) {
            ASSERT_TRUE(*channel);
            EXPECT_EQ((*channel)->size(), w.size());
        }
        ASSERT_TRUE(w.Rainfall);
        EXPECT_EQ(w.Rainfall->size(), w.size());
        for (std::size_t i = 1; i < w.size(); ++i)
            EXPECT_DOUBLE_EQ(w.Time[i] - w.Time[i - 1], 60.0);

        ASSERT_FALSE(s->track_status.empty());
        // The status always opens with "1", only six codes may appear, and times never decrease.
        EXPECT_EQ(s->track_status.front().Status, "1");
        const std::set<std::string> codes{"1", "2", "4", "5", "6", "7"};
        for (std::size_t i = 0; i < s->track_status.size(); ++i) {
            EXPECT_TRUE(codes.count(s->track_status[i].Status)) << s->track_status[i].Status;
            if (i > 0) {
                EXPECT_GE(s->track_status[i].Time, s->track_status[i - 1].Time);
            }
            // Every "6" row must be followed directly by a "7" row, so a "6" can never be the last
            // entry.
            if (s->track_status[i].Status == "6") {
                ASSERT_LT(i + 1, s->track_status.size());
                EXPECT_EQ(s->track_status[i + 1].Status, "7") << "a VSC ends with 7";
            }
        }
    }
}

TEST(DemoSession, TelemetryIsPhysicallySound) {
    // DRS may take only these values; the qualifying test below counts a lap as open when any of
    // its values is 10 or more.
    const std::set<double> drs_codes{0, 1, 8, 10, 12, 14};
    for (const Session* s : all_sessions()) {
        SCOPED_TRACE(s->text_form());
        ASSERT_EQ(s->lap_telemetry.size(), s->laps.size());
        // Races and sprints are both non-qualifying, and in either one lap 1 starts from the grid
        // rather than the line.
        const bool race = !is_qualifying(s->kind);
        for (std::size_t i = 0; i < s->laps.size(); ++i) {
            const Lap& lap = s->laps[i];
            const Telemetry& t = s->lap_telemetry[i];
            SCOPED_TRACE(lap.Driver + " lap " + std::to_string(lap.LapNumber));
            ASSERT_GT(t.size(), 10u);
            ASSERT_TRUE(t.Time);
            ASSERT_TRUE(t.DRS);
            for (const auto* v : {&*t.Time, &t.X, &t.Y, &t.Distance, &t.RelativeDistance, &t.Speed,
                                  &t.nGear, &*t.DRS, &t.Throttle, &t.Brake})
                ASSERT_EQ(v->size(), t.size());
            ASSERT_TRUE(lap.LapStartTime);
            EXPECT_EQ((*t.Time)[0], 0.0);
            // Lap 1 of a race begins at the grid slot, so its first distance only has to be below
            // 200 metres; every other lap starts at exactly zero.
            if (!(race && lap.LapNumber == 1)) {
                EXPECT_EQ(t.Distance[0], 0.0) << "distance counts from the line";
            } else {
                EXPECT_LT(t.Distance[0], 200.0) << "grid slot";
            }
            for (std::size_t k = 0; k < t.size(); ++k) {
                // Session time is the lap start plus the lap-relative time, within 2 milliseconds.
                EXPECT_NEAR(t.SessionTime[k], *lap.LapStartTime + (*t.Time)[k], 2e-3);
                ASSERT_GE(t.Speed[k], 0.0);
                ASSERT_LE(t.Speed[k], 360.0);
                ASSERT_GE(t.nGear[k], 1.0);
                ASSERT_LE(t.nGear[k], 8.0);
                // Gears are whole numbers from 1 to 8, stored as doubles.
                ASSERT_EQ(t.nGear[k], std::round(t.nGear[k]));
                ASSERT_TRUE(drs_codes.count((*t.DRS)[k])) << (*t.DRS)[k];
                ASSERT_GE(t.Throttle[k], 0.0);
                ASSERT_LE(t.Throttle[k], 100.0);
                ASSERT_TRUE(t.Brake[k] == 0.0 || t.Brake[k] == 1.0);
                ASSERT_GE(t.RelativeDistance[k], 0.0);
                ASSERT_LE(t.RelativeDistance[k], 1.0);
                if (k == 0)
                    continue;
                // Samples are 0.15 to 0.35 seconds apart, with a tiny tolerance for floating-point
                // error.
                const double dt = (*t.Time)[k] - (*t.Time)[k - 1];
                ASSERT_GE(dt, 0.15 - 1e-9);
                ASSERT_LE(dt, 0.35 + 1e-9);
                const double dd = t.Distance[k] - t.Distance[k - 1];
                ASSERT_GE(dd, 0.0) << "distance is monotone within a lap";
                // The chord between samples (decimetres) is never longer than the arc.
                ASSERT_LE(std::hypot(t.X[k] - t.X[k - 1], t.Y[k] - t.Y[k - 1]), 10.0 * dd + 1.0);
                // The distance covered agrees with the speeds (km/h -> m/s).
                const double mean_speed = (t.Speed[k] + t.Speed[k - 1]) / 2.0 / 3.6;
                // The tolerance is 20 percent plus 3 metres. For example, 200 and 210 km/h average
                // 56.9 m/s, so over 0.25 s the expected 14.2 m may be off by about 5.8 m.
                ASSERT_NEAR(dd, mean_speed * dt, 0.2 * mean_speed * dt + 3.0);
            }
            if (lap.LapTime) {
                // The last sample must fall no more than 0.36 seconds before the lap's end,
                // slightly more than the largest allowed gap between samples.
                const double span = t.Time->back();
                EXPECT_LE(span, *lap.LapTime);
                EXPECT_GT(span, *lap.LapTime - 0.36) << "telemetry covers the whole lap";
                // Every timed lap has a sector 2 time. Sectors 1 and 3 may be missing, but when
                // all three exist they sum to the lap time within 1.5 ms.
                ASSERT_TRUE(lap.Sector2Time);
                if (lap.Sector1Time && lap.Sector3Time) {
                    EXPECT_NEAR(*lap.Sector1Time + *lap.Sector2Time + *lap.Sector3Time,
                                *lap.LapTime, 1.5e-3);
                }
            }
        }
    }
}

// A fresh source must rebuild sessions equal to the cached ones, and a neighbouring round must
// give a different session.
TEST(DemoSession, TwoLoadsAreIdentical) {
    auto source = make_source("demo");
    const auto again = source->load_session(kYear, kSprintRound, SessionKind::Sprint);
    EXPECT_TRUE(*again == sprint());
    const auto quali_again = source->load_session(kYear, kRound, SessionKind::Qualifying);
    EXPECT_TRUE(*quali_again == quali());
    const auto other_round = source->load_session(kYear, kRound + 1, SessionKind::Qualifying);
    EXPECT_FALSE(*quali_again == *other_round);
}

// A closed time interval during which the race was suspended.
struct Suspension {
    Seconds start = 0.0, end = 0.0;
};

// Red-flag periods from the track status: from a "5" row to the next row.
std::vector<Suspension> suspensions(const Session& s) {
    std::vector<Suspension> out;
    const auto& rows = s.track_status;
    // The i + 1 bound skips a final "5" that has no following row, so a suspension without an end
    // yields no period.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i].Status == "5")
            out.push_back({rows[i].Time, rows[i + 1].Time});
    }
    return out;
}

// Both ends are inclusive, so a pit entry exactly at the flag or at the restart counts as during
// it.
bool during(const std::vector<Suspension>& periods, Seconds t) {
    return std::any_of(periods.begin(), periods.end(),
                       [t](const Suspension& p) { return t >= p.start && t <= p.end; });
}

// Per driver: laps in order, stints and tyres consistent with the pit stops.
void check_race_laps(const Session& s, double circuit_length, double target_km, bool expect_stops) {
    // Maps each abbreviation to its result status; a driver missing from the results reads as an
    // empty status and so counts as retired.
    std::map<std::string, std::string> status_of;
    for (const auto& r : s.results)
        status_of[r.Abbreviation] = r.Status;
    int max_lap = 0;
    bool dry = true;
    for (const Lap& lap : s.laps) {
        max_lap = std::max(max_lap, lap.LapNumber);
        // The race counts as dry only if every lap's condition is exactly DRY; a lap with no
        // condition also makes it not dry.
        dry = dry && lap.TrackCondition == std::optional<std::string>("DRY");
    }
    // The lap count must be the smallest that reaches the target. With a 5000 m circuit and 305
    // km, 61 laps give 305000 m and 60 give 300000 m, so 61 is required.
    EXPECT_GE(max_lap * circuit_length, target_km * 1000.0);
    EXPECT_LT((max_lap - 1) * circuit_length, target_km * 1000.0);
    const std::vector<Suspension> red = suspensions(s);

    int retirements = 0;
    for (const DriverRecord& d : s.drivers) {
        SCOPED_TRACE(d.Abbreviation);
        const auto laps = s.laps_of_driver(d.Abbreviation);
        ASSERT_FALSE(laps.empty());
        // A status of Finished, or one starting with a plus sign, means classified; any other
        // status counts as a retirement.
        const bool retired =
            status_of[d.Abbreviation] != "Finished" && status_of[d.Abbreviation].rfind('+', 0) != 0;
        retirements += retired;
        std::set<std::string> compounds;
        int stops = 0, red_stops = 0;
        int stint_length = 0;
        for (std::size_t k = 0; k < laps.size(); ++k) {
            // laps_of_driver gives indices into s.laps, and the k-th of them must be lap k + 1.
            const Lap& lap = s.laps[laps[k]];
            EXPECT_EQ(lap.LapNumber, static_cast<int>(k) + 1);
            ASSERT_TRUE(lap.Compound && lap.TyreLife && lap.Stint && lap.TrackCondition);
            compounds.insert(*lap.Compound);
            // A retired car's final lap has no time, and the remaining checks skip that lap.
            if (k == laps.size() - 1 && retired) {
                EXPECT_FALSE(lap.LapTime) << "the car's data ends on its last, unfinished lap";
                continue;
            }
            // Only a lap race control deleted (track limits) has no time.
            EXPECT_NE(lap.LapTime.has_value(), lap.Deleted);
            if (k == 0) {
                EXPECT_EQ(*lap.Stint, 1);
                stint_length = 1;
                continue;
            }
            const Lap& prev = s.laps[laps[k - 1]];
            // The stop is taken on the previous lap, so the current lap is the out-lap of a new
            // stint on fresh tyres.
            if (prev.PitInTime) {
                // A red flag brings every car in, whatever its strategy.
                const bool red_stop = during(red, *prev.PitInTime);
                (red_stop ? red_stops : stops) += 1;
                EXPECT_TRUE(lap.PitOutTime) << "an in-lap is followed by an out-lap";
                EXPECT_EQ(*lap.Stint, *prev.Stint + 1);
                EXPECT_EQ(*lap.TyreLife, 1.0);
                EXPECT_GT(*lap.PitOutTime, *lap.LapStartTime);
                EXPECT_LT(*prev.PitInTime, *lap.LapStartTime);
                // Before a normal stop in a dry race, the stint must have lasted at least eight
                // laps; red-flag stops and stops whose out-lap is the driver's final lap are
                // exempt.
                if (dry && !red_stop && k + 1 < laps.size()) {
                    EXPECT_GE(stint_length, 8) << "stints are long enough to fit";
                }
                stint_length = 1;
            } else {
                EXPECT_FALSE(lap.PitOutTime);
                EXPECT_EQ(*lap.Stint, *prev.Stint);
                EXPECT_EQ(*lap.Compound, *prev.Compound);
                EXPECT_EQ(*lap.TyreLife, *prev.TyreLife + 1);
                ++stint_length;
            }
            // Consecutive laps abut: each lap starts where the previous timed lap ended, within 2
            // ms.
            if (prev.LapTime) {
                EXPECT_NEAR(*lap.LapStartTime, *prev.LapStartTime + *prev.LapTime, 2e-3);
            }
        }
        // Only drivers who finished a dry race with stops expected must have pitted at least once,
        // made at most three planned stops and used two compounds; red-flag stops count toward the
        // minimum but not the maximum.
        if (expect_stops && dry && !retired) {
            EXPECT_GE(stops + red_stops, 1);
            EXPECT_LE(stops, 3) << "planned stops";
            EXPECT_GE(compounds.size(), 2u) << "two dry compounds in a dry race";
        }
    }
    EXPECT_LE(retirements, 3);
}

// The race targets 305 km and expects stops; the sprint targets 100 km and does not.
TEST(DemoSession, RaceLapsTyresAndPitStopsAgree) {
    check_race_laps(race(), circuit_length(kRound), 305.0, true);
    check_race_laps(sprint(), circuit_length(kSprintRound), 100.0, false);
    // Race results carry no qualifying segment times.
    for (const auto& r : race().results) {
        EXPECT_FALSE(r.Q1 || r.Q2 || r.Q3);
        EXPECT_FALSE(r.Status.empty());
    }
}

TEST(DemoSession, RedFlagSendsCarsIntoThePitLaneToWait) {
    const Session& s = race();
    const std::vector<Suspension> red = suspensions(s);
    ASSERT_FALSE(red.empty()) << s.text_form() << " should have a red flag";
    const demo::Circuit& circuit =
        demo::circuit_for_venue(demo::calendar_event(kYear, kRound).venue);
    for (const Suspension& p : red) {
        SCOPED_TRACE("red flag from " + std::to_string(p.start));
        int waiting = 0;
        for (const DriverRecord& d : s.drivers) {
            SCOPED_TRACE(d.Abbreviation);
            const auto laps = s.laps_of_driver(d.Abbreviation);
            // A driver whose last lap started at or before the restart stopped running during or
            // before the suspension, and is skipped.
            const Lap& last = s.laps[laps.back()];
            if (*last.LapStartTime <= p.end)
                continue;  // out before the restart
            // The in-lap reaches the line in the pit lane after the flag (a car
            // already in the pit lane when it came counts too).
            std::optional<std::size_t> in;
            // The last matching lap wins: an in-lap whose pit entry is no later than the restart
            // and whose end is no earlier than the flag; the k + 1 bound guarantees an out-lap
            // follows.
            for (std::size_t k = 0; k + 1 < laps.size(); ++k) {
                const Lap& lap = s.laps[laps[k]];
                if (lap.PitInTime && *lap.PitInTime <= p.end &&
                    *lap.LapStartTime + *lap.LapTime >= p.start)
                    in = k;
            }
            ASSERT_TRUE(in) << "no pit entry for the suspension";
            ++waiting;
            const Lap& out = s.laps[laps[*in + 1]];
            ASSERT_TRUE(out.PitOutTime) << "the lap after the stop leaves the pit lane";
            EXPECT_GE(*out.PitOutTime, p.end) << "nobody leaves before the restart";
            // Each waiting car leaves within a minute of the restart.
            EXPECT_LT(*out.PitOutTime, p.end + 60.0);
            EXPECT_FALSE(out.Sector1Time) << "an out-lap has no first sector";
            // Stationary in the pit lane, just past the line, until the restart.
            const Telemetry& t = s.lap_telemetry[laps[*in + 1]];
            for (std::size_t k = 0; k < t.size(); ++k) {
                // Only samples from 15 seconds into the out-lap until 5 seconds before the restart
                // are checked.
                if (t.SessionTime[k] < *out.LapStartTime + 15.0 || t.SessionTime[k] > p.end - 5.0)
                    continue;
                ASSERT_EQ(t.Speed[k], 0.0) << "at " << t.SessionTime[k];
                // In that window the car must stand at or before the circuit's pit exit distance.
                ASSERT_LE(t.Distance[k], circuit.pit_exit);
            }
        }
        // For each suspension, more than ten of the twenty cars must be found waiting.
        EXPECT_GT(waiting, 10);
    }

    // No lap outside the pit stops is stretched by the suspension.
    std::vector<double> times;
    for (const Lap& lap : s.laps) {
        if (lap.LapTime)
            times.push_back(*lap.LapTime);
    }
    // nth_element places the middle value at index size/2 without a full sort; with an even count
    // that is the upper of the two middle values.
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2),
                     times.end());
    const double median = times[times.size() / 2];
    for (const Lap& lap : s.laps) {
        // In-laps and out-laps may include the stationary wait, so only the other timed laps must
        // stay under three times the median.
        if (lap.LapTime && !lap.PitInTime && !lap.PitOutTime) {
            EXPECT_LT(*lap.LapTime, 3.0 * median) << lap.Driver << " lap " << lap.LapNumber;
        }
    }
}

TEST(DemoSession, RunningOrderChangesOnTrack) {
    // Line-crossing order per lap; count position swaps on laps without pit stops.
    const Session& s = race();
    // Keyed by lap number; each entry pairs the time a driver finished that lap with the driver's
    // code.
    std::map<int, std::vector<std::pair<double, std::string>>> crossings;
    std::set<std::pair<int, std::string>> pit_laps;
    for (const Lap& lap : s.laps) {
        if (lap.LapTime)
            crossings[lap.LapNumber].emplace_back(*lap.LapStartTime + *lap.LapTime, lap.Driver);
        if (lap.PitInTime || lap.PitOutTime)
            pit_laps.insert({lap.LapNumber, lap.Driver});
    }
    int swaps = 0;
    // Ranks come from sorting by finish time. A driver who moves up from lap n to lap n + 1,
    // without pitting on lap n + 1, counts as one pass.
    for (auto& [n, list] : crossings) {
        if (!crossings.count(n + 1))
            continue;
        std::sort(list.begin(), list.end());
        // The next lap's list is copied and sorted here; its map entry is sorted again when the
        // loop reaches it.
        auto next = crossings[n + 1];
        std::sort(next.begin(), next.end());
        std::map<std::string, int> rank_now, rank_next;
        for (std::size_t i = 0; i < list.size(); ++i)
            rank_now[list[i].second] = static_cast<int>(i);
        for (std::size_t i = 0; i < next.size(); ++i)
            rank_next[next[i].second] = static_cast<int>(i);
        for (const auto& [code, r] : rank_next) {
            if (rank_now.count(code) && rank_now[code] > r && !pit_laps.count({n + 1, code}))
                ++swaps;
        }
    }
    EXPECT_GT(swaps, 0);
}

TEST(DemoSession, QualifyingKnockOutTwentyFifteenTen) {
    const Session& s = quali();
    // split_qualifying_laps gives an optional list of lap indices for each of Q1 to Q3, and all
    // three must be present.
    const QualifyingSplit split = s.split_qualifying_laps();
    const std::size_t expected[3] = {20, 15, 10};
    for (std::size_t seg = 0; seg < 3; ++seg) {
        ASSERT_TRUE(split[seg]) << "Q" << seg + 1;
        std::set<std::string> drivers;
        for (std::size_t i : *split[seg])
            drivers.insert(s.laps[i].Driver);
        EXPECT_EQ(drivers.size(), expected[seg]) << "Q" << seg + 1;
    }
    // Result times are each driver's best undeleted lap of the segment.
    for (std::size_t pos = 0; pos < s.results.size(); ++pos) {
        const ResultRow& r = s.results[pos];
        SCOPED_TRACE(r.Abbreviation);
        const std::optional<Seconds>* times[3] = {&r.Q1, &r.Q2, &r.Q3};
        for (std::size_t seg = 0; seg < 3; ++seg) {
            std::vector<std::size_t> mine;
            for (std::size_t i : *split[seg]) {
                if (s.laps[i].Driver == r.Abbreviation)
                    mine.push_back(i);
            }
            // A result time must exist exactly when the driver has a best lap in that segment, and
            // it must then equal that lap's time.
            const auto best = s.fastest_lap_of(mine);
            EXPECT_EQ(times[seg]->has_value(), best.has_value()) << "Q" << seg + 1;
            if (best && *times[seg]) {
                EXPECT_DOUBLE_EQ(**times[seg], *s.laps[*best].LapTime);
            }
        }
        // Indices 15 and up, positions 16 to 20, have no Q2 or Q3 time; indices 10 to 14 have no
        // Q3 time.
        if (pos >= 15) {
            EXPECT_FALSE(r.Q2 || r.Q3);
        } else if (pos >= 10) {
            EXPECT_FALSE(r.Q3);
        }
    }
}

TEST(DemoSession, QualifyingRunsHaveOutLapsInLapsAndDeletedTimes) {
    const Session& s = quali();
    int deleted = 0, open_drs_laps = 0;
    for (std::size_t i = 0; i < s.laps.size(); ++i) {
        const Lap& lap = s.laps[i];
        const auto& drs = *s.lap_telemetry[i].DRS;
        if (lap.PitOutTime) {
            EXPECT_FALSE(lap.LapTime) << "out-laps have no time";
            EXPECT_FALSE(lap.Sector1Time);
        }
        if (lap.Deleted) {
            ++deleted;
            EXPECT_FALSE(lap.LapTime);
        }
        // A lap counts as having DRS open if any of its samples has a code of 10 or more.
        if (std::any_of(drs.begin(), drs.end(), [](double c) { return c >= 10; }))
            ++open_drs_laps;
    }
    EXPECT_GT(deleted, 0);
    EXPECT_GT(open_drs_laps, 20);
    // Every run starts with an out-lap and ends with an in-lap.
    for (const DriverRecord& d : s.drivers) {
        const auto laps = s.laps_of_driver(d.Abbreviation);
        // Each driver needs at least three laps: an out-lap, at least one more, and an in-lap.
        ASSERT_GE(laps.size(), 3u);
        EXPECT_TRUE(s.laps[laps.front()].PitOutTime);
        EXPECT_TRUE(s.laps[laps.back()].PitInTime);
    }
}

TEST(DemoSession, RainBringsWetTyresAndAWetTrack) {
    // Find a qualifying session of a wet weekend in which it really rains.
    auto source = make_source("demo");
    std::shared_ptr<const Session> wet;
    // Searches 2023 and then 2024 for a weekend the demo marks rainy, and keeps the first
    // qualifying session whose rainfall channel is true at some sample.
    for (int year = 2023; year <= 2024 && !wet; ++year) {
        for (const auto& e : source->event_schedule(year)) {
            if (e.is_testing || !demo::make_weekend(year, e.RoundNumber).rainy)
                continue;
            auto s = source->load_session(year, e.RoundNumber, SessionKind::Qualifying);
            const auto& rain = *s->weather->Rainfall;
            if (std::find(rain.begin(), rain.end(), true) != rain.end()) {
                wet = s;
                break;
            }
        }
    }
    ASSERT_TRUE(wet) << "no rain in two demo seasons";
    int wet_tyre_laps = 0, wet_track_laps = 0;
    for (const Lap& lap : wet->laps) {
        // Comparing an empty optional with a string gives false, so laps without a compound or
        // condition add nothing.
        wet_tyre_laps += lap.Compound == "INTERMEDIATE" || lap.Compound == "WET";
        wet_track_laps += lap.TrackCondition == "DAMP" || lap.TrackCondition == "WET";
    }
    EXPECT_GT(wet_tyre_laps, 0) << wet->text_form();
    EXPECT_GT(wet_track_laps, 0) << wet->text_form();
}

TEST(DemoSession, RequestsTheSourceCannotServeNameWhatWasAsked) {
    auto source = make_source("demo");
    // Finds the first conventional round of 2024 so that sprint requests for it can be refused; if
    // none exists, -1 remains and the next assertion fails.
    int conventional = -1;
    for (const auto& e : source->event_schedule(kYear)) {
        if (e.EventFormat == "conventional") {
            conventional = e.RoundNumber;
            break;
        }
    }
    ASSERT_GT(conventional, 0);
    struct Row {
        const char* name;
        int year;
        int round;
        SessionKind kind;
        std::string expected_text;
    };
    // Each error message must contain the given text, so it names the season, the round or what
    // the weekend lacks.
    const Row rows[] = {
        {"unknown season", 2031, 1, SessionKind::Race, "2031"},
        {"unknown round", kYear, 99, SessionKind::Race, "99"},
        {"sprint of a conventional weekend", kYear, conventional, SessionKind::Sprint,
         "so it has no sprint"},
        {"sprint qualifying of a conventional weekend", kYear, conventional,
         SessionKind::SprintQualifying, "so it has no sprint qualifying"},
        {"testing has no race", kYear, 0, SessionKind::Race, "testing, which has no race"},
    };
    for (const Row& row : rows) {
        try {
            source->load_session(row.year, row.round, row.kind);
            ADD_FAILURE() << row.name << ": expected TimingError";
        } catch (const TimingError& e) {
            EXPECT_NE(std::string(e.what()).find(row.expected_text), std::string::npos)
                << row.name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace tarvella::timing

namespace tarvella::timing {
namespace {

// Race control tells the demo race's own story: every flag, safety car and VSC
// of the track status, every deleted lap, every car that stopped, and for a
// collision the incident, the investigation and the penalty; in time order,
// with the leader's lap.
TEST(DemoRaceControl, MessagesMatchTheRacesIncidents) {
    struct Row {
        int year;
        int round;
        const char* has;  // what that race is picked for
    };
    // Each row picks a race for the events listed in its has field.
    const Row rows[] = {{2018, 17, "VSC, red flag, safety-car restart, yellow"},
                        {2023, 2, "collision, safety car"},
                        {2024, kRound, "red flag"}};
    // The groups capture the car number, abbreviation, lap time and lap number of a track-limits
    // deletion.
    const std::regex deleted(
        R"(CAR (\d+) \((\w+)\) TIME ([0-9:.]+) DELETED - TRACK LIMITS AT TURN \d+ LAP (\d+))");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.year) + " round " + std::to_string(row.round) + ": " +
                     row.has);
        // These checks run against the plan for the race rather than a loaded session, so they see
        // planned laps, drivers and status rows directly.
        const demo::SessionPlan plan =
            demo::plan_race(demo::make_weekend(row.year, row.round), SessionKind::Race);
        const auto& messages = plan.race_control;
        ASSERT_FALSE(messages.empty());
        // sent looks for an exact message within a millisecond of a given time; count_of counts
        // the messages that contain a fragment.
        auto sent = [&](double t, const std::string& text) {
            return std::any_of(messages.begin(), messages.end(), [&](const RaceControlMessage& m) {
                return std::abs(m.Time - t) < 1e-3 && m.Message == text;
            });
        };
        auto count_of = [&](const std::string& part) {
            return std::count_if(messages.begin(), messages.end(),
                                 [&](const RaceControlMessage& m) {
                                     return m.Message.find(part) != std::string::npos;
                                 });
        };
        for (std::size_t i = 1; i < messages.size(); ++i) {
            EXPECT_LE(messages[i - 1].Time, messages[i].Time) << messages[i].Message;
            // value() throws std::bad_optional_access if a message lacks a lap, so every message
            // must carry one.
            EXPECT_LE(messages[i - 1].Lap.value(), messages[i].Lap.value()) << messages[i].Message;
        }
        EXPECT_EQ(messages.back().Message, "CHEQUERED FLAG");

        // The track status, message by message.
        std::string previous = "1";
        // previous starts as "1", so a status series that opens with "1" needs no TRACK CLEAR
        // message.
        for (const TrackStatusRow& s : plan.status) {
            SCOPED_TRACE("status " + s.Status + " at " + std::to_string(s.Time));
            if (s.Status == "4") {
                EXPECT_TRUE(sent(s.Time, "SAFETY CAR DEPLOYED"));
            }
            if (s.Status == "5") {
                EXPECT_TRUE(sent(s.Time, "RED FLAG"));
            }
            if (s.Status == "6") {
                EXPECT_TRUE(sent(s.Time, "VIRTUAL SAFETY CAR DEPLOYED"));
            }
            if (s.Status == "7") {
                EXPECT_TRUE(sent(s.Time, "VIRTUAL SAFETY CAR ENDING"));
            }
            // Yellow messages are compared with the total number of "2" rows; the same check
            // repeats at each such row.
            if (s.Status == "2") {
                EXPECT_EQ(count_of("YELLOW IN TRACK SECTOR"),
                          std::count_if(plan.status.begin(), plan.status.end(),
                                        [](const TrackStatusRow& r) { return r.Status == "2"; }));
            }
            // A return to "1" from any status other than "1" or "2", such as "4" or "7", needs a
            // TRACK CLEAR message at that time.
            if (s.Status == "1" && previous != "1" && previous != "2") {
                EXPECT_TRUE(sent(s.Time, "TRACK CLEAR"));
            }
            previous = s.Status;
        }
        // The deployed fragment also matches the virtual deployments, so subtracting those leaves
        // real safety cars, each with one in-this-lap message.
        EXPECT_EQ(count_of("SAFETY CAR IN THIS LAP"),
                  count_of("SAFETY CAR DEPLOYED") - count_of("VIRTUAL SAFETY CAR DEPLOYED"));

        // Deleted laps and their messages, one for one.
        std::set<std::pair<std::string, int>> deleted_laps, deletion_messages;
        // A planned lap's car index selects its driver, whose number pairs with the lap number to
        // match the message captures.
        for (const demo::PlannedLap& l : plan.laps) {
            if (l.deleted)
                deleted_laps.insert(
                    {plan.drivers[static_cast<std::size_t>(l.car)].number, l.lap_number});
        }
        for (const RaceControlMessage& m : messages) {
            std::smatch match;
            if (std::regex_search(m.Message, match, deleted))
                deletion_messages.insert({match[1], std::stoi(match[4])});
        }
        EXPECT_FALSE(deleted_laps.empty());
        // The sets must be equal, so a missing or extra deletion message fails.
        EXPECT_EQ(deletion_messages, deleted_laps);

        // Retirements: a stopped car, or a collision with its penalty.
        for (const ResultRow& r : plan.results) {
            // Classified results are skipped. A collision must appear in two messages naming the
            // car first and one grid penalty; any other retirement needs one stopped message.
            if (r.Status == "Finished" || r.Status.starts_with("+"))
                continue;
            const std::string car = "CAR " + r.DriverNumber + " (" + r.Abbreviation + ")";
            SCOPED_TRACE(car + " " + r.Status);
            if (r.Status == "Collision") {
                EXPECT_EQ(count_of("CARS " + r.DriverNumber + " (" + r.Abbreviation + ") AND"), 2);
                EXPECT_EQ(count_of("PLACE GRID PENALTY FOR " + car), 1);
            } else {
                EXPECT_EQ(count_of(car + " STOPPED AT TURN"), 1);
            }
        }
        // Every penalty message has a matching collision noted message.
        EXPECT_EQ(count_of("PENALTY"), count_of("NOTED - CAUSING A COLLISION"));
    }

    // The session carries them, and a deleted lap keeps no time.
    const demo::SessionPlan plan =
        demo::plan_race(demo::make_weekend(kYear, kRound), SessionKind::Race);
    // The loaded race carries exactly the planned messages.
    EXPECT_EQ(race().race_control_messages, plan.race_control);
    for (const Lap& lap : race().laps) {
        if (lap.Deleted) {
            EXPECT_FALSE(lap.LapTime) << lap.Driver << " lap " << lap.LapNumber;
        }
    }
}

}  // namespace
}  // namespace tarvella::timing
