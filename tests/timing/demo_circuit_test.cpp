// Demo circuits against the ranges of real ones: one table over every venue,
// and one venue's speed trace beside a recorded real lap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/testdata.h"
#include "timing/demo/circuit.h"
#include "timing/demo/lap_measures.h"
#include "timing/demo/lap_trace.h"
#include "timing/demo/world.h"

namespace tarvella::timing {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCornerProminence = 5.0;  // km/h the car slows by for a corner to count

std::vector<double> kmh_of(const demo::Circuit& c) {
    std::vector<double> kmh(c.v_base.begin(), c.v_base.end() - 1);  // the last repeats the first
    for (double& v : kmh)
        v *= 3.6;
    return kmh;
}

double metres(const demo::Circuit& c, std::size_t i, std::size_t j) {
    return std::hypot(c.x[i] - c.x[j], c.y[i] - c.y[j]) / 10.0;  // x, y are decimetres
}

// Longest stretch of the drawn line that turns less than 1 degree per 17 m
// (curvature under 1/1000 m), measured on 10 m chords of the map itself.
double longest_straight(const demo::Circuit& c) {
    const std::size_t stride = 4, n = (c.points() - 1) / stride;
    std::vector<double> heading(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = i * stride, b = std::min(a + stride, c.points() - 1);
        heading[i] = std::atan2(c.y[b] - c.y[a], c.x[b] - c.x[a]);
    }
    const double chord = c.step * stride;
    std::vector<bool> straight(n);
    for (std::size_t i = 0; i < n; ++i) {
        double turn = heading[(i + 1) % n] - heading[i];
        turn = std::remainder(turn, 2.0 * kPi);
        straight[i] = std::abs(turn) / chord < 1e-3;
    }
    double best = 0.0, run = 0.0;
    for (std::size_t k = 0; k < 2 * n; ++k) {  // twice round, for a run across the line
        run = straight[k % n] ? run + chord : 0.0;
        best = std::max(best, std::min(run, c.length));
    }
    return best;
}

// Smallest ratio, over every two points of the line, of their gap on the map
// to the least gap allowed for their distance along the line (1 = just enough).
double clearance(const demo::Circuit& c) {
    const std::size_t n = c.points() - 1;
    double worst = 1e300;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double along = static_cast<double>(std::min(j - i, n - (j - i))) * c.step;
            worst = std::min(worst, metres(c, i, j) / demo::least_gap(along));
        }
    }
    return worst;
}

bool crosses_itself(const demo::Circuit& c) {
    const std::size_t stride = 4, n = (c.points() - 1) / stride;  // 10 m chords
    auto at = [&](std::size_t i) { return (i % n) * stride; };
    // Which side of chord a-b point p lies on: +1 left, -1 right, 0 on its line
    // (pieces of one straight are collinear, and do not cross).
    auto side = [&](std::size_t a, std::size_t b, std::size_t p) {
        const double z =
            (c.x[b] - c.x[a]) * (c.y[p] - c.y[a]) - (c.y[b] - c.y[a]) * (c.x[p] - c.x[a]);
        return z > 1e-3 ? 1 : (z < -1e-3 ? -1 : 0);
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;  // the two pieces that meet at the line
            const std::size_t a = at(i), b = at(i + 1), p = at(j), q = at(j + 1);
            if (side(a, b, p) * side(a, b, q) < 0 && side(p, q, a) * side(p, q, b) < 0)
                return true;
        }
    }
    return false;
}

TEST(DemoCircuits, EveryVenueKeepsToTheRangesOfRealCircuits) {
    struct Row {
        const char* name;
        double lo, hi;
        std::function<double(const demo::Circuit&)> measure;
    };
    auto corners = [](const demo::Circuit& c) {
        return demo::speed_minima(kmh_of(c), kCornerProminence);
    };
    auto corner_speed = [corners](const demo::Circuit& c, bool fastest) {
        const auto m = corners(c);
        double v = fastest ? 0.0 : 1e9;
        for (const auto& corner : m)
            v = fastest ? std::max(v, corner.speed) : std::min(v, corner.speed);
        return v;
    };
    const Row rows[] = {
        {"length (m)", 3300, 7000, [](const demo::Circuit& c) { return c.length; }},
        {"corners (speed minima)", 10, 23,
         [corners](const demo::Circuit& c) { return static_cast<double>(corners(c).size()); }},
        {"slowest corner (km/h)", 0, 99.99,
         [corner_speed](const demo::Circuit& c) { return corner_speed(c, false); }},
        {"fastest corner (km/h)", 250.01, 400,
         [corner_speed](const demo::Circuit& c) { return corner_speed(c, true); }},
        {"longest straight (m)", 700, 1300, longest_straight},
        {"flying lap (s)", 70, 110, [](const demo::Circuit& c) { return c.lap_time_base; }},
        // 30 m between parts more than 60 m apart along the line; closer
        // along it, half that distance (hairpin legs, never a fold).
        {"clearance between parts of the line (1 = least allowed)", 1, 1e9, clearance},
        {"crosses itself", 0, 0,
         [](const demo::Circuit& c) { return crosses_itself(c) ? 1.0 : 0.0; }},
        {"gap where the line closes (m)", 0, 0.1,
         [](const demo::Circuit& c) { return metres(c, 0, c.points() - 1); }},
        {"grid step on the map (m)", 2.4, 2.6,
         [](const demo::Circuit& c) { return metres(c, 0, 1); }},
        {"DRS zones", 2, 3,
         [](const demo::Circuit& c) { return static_cast<double>(c.drs_zones.size()); }},
        // A DRS zone lies on a straight: the reference car is flat out near its end.
        {"slowest speed 10 m before a DRS zone ends (km/h)", 250, 400,
         [](const demo::Circuit& c) {
             double v = 1e9;
             for (const auto& z : c.drs_zones)
                 v = std::min(v, c.v_base[static_cast<std::size_t>((z.end - 10.0) / c.step)] * 3.6);
             return v;
         }},
        // Pit lane, grid and line sit on one straight: the longest.
        {"turn from pit entry to pit exit (degrees)", 0, 0.5,
         [](const demo::Circuit& c) {
             const auto entry = static_cast<std::size_t>(c.pit_entry / c.step);
             const auto exit = static_cast<std::size_t>(c.pit_exit / c.step);
             const double in =
                 std::atan2(c.y[c.points() - 1] - c.y[entry], c.x[c.points() - 1] - c.x[entry]);
             const double out = std::atan2(c.y[exit] - c.y[0], c.x[exit] - c.x[0]);
             return std::abs(std::remainder(out - in, 2.0 * kPi)) * 180.0 / kPi;
         }},
    };

    std::set<double> rotations;
    std::set<demo::CircuitCharacter> characters;
    for (int venue = 0; venue < static_cast<int>(demo::venues().size()); ++venue) {
        const demo::Circuit& c = demo::circuit_for_venue(venue);
        const std::string who = demo::venues()[static_cast<std::size_t>(venue)].event_name;
        for (const Row& row : rows) {
            const double value = row.measure(c);
            EXPECT_GE(value, row.lo) << who << ": " << row.name;
            EXPECT_LE(value, row.hi) << who << ": " << row.name;
        }
        rotations.insert(c.rotation);
        characters.insert(c.character);
    }
    EXPECT_GE(rotations.size(), 8u) << "maps turned every which way";
    EXPECT_EQ(characters.size(), 5u) << "every character appears";
}

TEST(DemoCircuits, ACharacterShowsInItsCircuits) {
    using demo::CircuitCharacter;
    struct Mean {
        double length = 0.0, top_speed = 0.0, downforce = 0.0;
        int count = 0;
    };
    std::map<CircuitCharacter, Mean> by_character;
    for (int venue = 0; venue < static_cast<int>(demo::venues().size()); ++venue) {
        const demo::Circuit& c = demo::circuit_for_venue(venue);
        Mean& m = by_character[c.character];
        m.length += c.length;
        m.top_speed += c.top_speed;
        m.downforce += c.downforce;
        ++m.count;
    }
    for (auto& [character, m] : by_character) {
        m.length /= m.count;
        m.top_speed /= m.count;
        m.downforce /= m.count;
    }
    auto& street = by_character[CircuitCharacter::Street];
    auto& fast = by_character[CircuitCharacter::FastFlowing];
    auto& altitude = by_character[CircuitCharacter::HighAltitude];
    auto& balanced = by_character[CircuitCharacter::Balanced];
    EXPECT_LT(street.length, fast.length) << "street circuits are the short ones";
    EXPECT_LT(street.top_speed, balanced.top_speed) << "short straights between walls";
    EXPECT_GT(altitude.top_speed, balanced.top_speed) << "thin air, less drag";
    EXPECT_LT(altitude.downforce, balanced.downforce) << "thin air, less downforce";
}

TEST(DemoCircuits, AVenueKeepsItsShapeAcrossSeasonsAndCalls) {
    const int venue = demo::calendar_event(2012, 3).venue;
    const demo::Circuit& cached = demo::circuit_for_venue(venue);
    const demo::Circuit fresh = demo::make_circuit(venue);
    EXPECT_EQ(fresh.x, cached.x);
    EXPECT_EQ(fresh.y, cached.y);
    EXPECT_EQ(fresh.v_base, cached.v_base);
    // The venue appears in other seasons with the very same circuit object.
    for (int year = demo::first_season; year <= demo::current_season; ++year) {
        for (const auto& e : demo::season_calendar(year)) {
            if (e.venue == venue) {
                EXPECT_EQ(&demo::circuit_for_venue(e.venue), &cached) << year;
            }
        }
    }
    EXPECT_THROW(demo::make_circuit(-1), std::logic_error);
    EXPECT_THROW(demo::make_circuit(static_cast<int>(demo::venues().size())), std::logic_error);
}

TEST(LapMeasures, CornersBrakingAndThrottleOnSmallTraces) {
    struct Row {
        const char* name;
        std::vector<double> speed;
        std::size_t corners;
    };
    const Row rows[] = {
        {"two corners", {300, 200, 300, 100, 300}, 2},
        {"a dip shallower than the prominence is no corner", {300, 297, 300, 100, 300}, 1},
        {"a corner across the seam counts once", {100, 200, 300, 200}, 1},
        {"flat out all lap", {300, 300, 300}, 0},
        {"too short to tell", {300, 100}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(demo::speed_minima(row.speed, 5.0).size(), row.corners) << row.name;
    EXPECT_EQ(demo::speed_minima({300, 120, 300, 80, 290}, 5.0).at(1).speed, 80);

    const std::vector<double> time{0, 1, 2, 3, 4, 5, 6};
    // Brake on for 1 s, then for 2 s, then on the last sample only (no length).
    EXPECT_EQ(demo::braking_zones({0, 1, 0, 1, 1, 0, 1}, {}), 0) << "mismatched traces";
    EXPECT_EQ(demo::braking_zones(time, {0, 1, 0, 1, 1, 0, 1}, 1.5), 1);
    EXPECT_EQ(demo::braking_zones(time, {0, 1, 0, 1, 1, 0, 1}, 0.5), 2);
    EXPECT_DOUBLE_EQ(demo::full_throttle_share(time, {100, 100, 50, 0, 99, 100, 100}), 4.0 / 6.0);
    EXPECT_EQ(demo::full_throttle_share({1}, {100}), 0.0);
}

// ---- Beside a recorded real lap ------------------------------------------------

struct LapMeasures {
    double length_km = 0.0;
    double corners_per_km = 0.0;  // speed minima at least 5 km/h deep
    double full_throttle = 0.0;   // share of the lap's time at 98 % throttle or more
    double braking_zones = 0.0;   // brake on for half a second or more
};

LapMeasures measure(const std::vector<double>& time, const std::vector<double>& kmh,
                    const std::vector<double>& throttle, const std::vector<double>& brake,
                    double length_m) {
    LapMeasures m;
    m.length_km = length_m / 1000.0;
    m.corners_per_km =
        static_cast<double>(demo::speed_minima(kmh, kCornerProminence).size()) / m.length_km;
    m.full_throttle = demo::full_throttle_share(time, throttle);
    m.braking_zones = demo::braking_zones(time, brake);
    return m;
}

// The quickest of the recorded laps (a flying lap), or nothing when the
// recordings are not on this machine.
std::optional<LapMeasures> recorded_flying_lap() {
    const auto dir = tarvella::testing::testdata_dir() / "real-laps" / "bahrain-2026-test-day1";
    if (!std::filesystem::is_directory(dir))
        return std::nullopt;
    std::optional<LapMeasures> best;
    double best_time = 1e9;
    for (const auto& driver : std::filesystem::directory_iterator(dir)) {
        if (!driver.is_directory())
            continue;
        for (const auto& file : std::filesystem::directory_iterator(driver.path())) {
            if (file.path().filename().string().find("_tel.json") == std::string::npos)
                continue;
            std::ifstream in(file.path());
            const auto tel = nlohmann::json::parse(in).at("tel");
            const auto time = tel.at("time").get<std::vector<double>>();
            if (time.empty() || time.back() >= best_time)
                continue;
            best_time = time.back();
            best = measure(time, tel.at("speed").get<std::vector<double>>(),
                           tel.at("throttle").get<std::vector<double>>(),
                           tel.at("brake").get<std::vector<double>>(),
                           tel.at("distance").get<std::vector<double>>().back());
        }
    }
    return best;
}

TEST(DemoCircuits, SpeedTraceReadsLikeARecordedLap) {
    const auto real = recorded_flying_lap();
    if (!real)
        GTEST_SKIP() << "recorded laps not found under " << tarvella::testing::testdata_dir();

    // Real measures used, taken from the speed, throttle and brake channels of
    // the quickest recorded lap (2026 Bahrain test, day 1): speed-minimum
    // corners (at least 5 km/h deep) per km, share of the lap's time at 98 %
    // throttle or more, and braking zones (brake on for 0.5 s or more). Real
    // circuits, from the tightest street circuits to the fastest ones, show
    // about 1-5 such corners per km, 35-80 % of the lap at full throttle and
    // 6-17 braking zones a lap. The recorded lap must fall in these ranges too,
    // which checks the measures themselves on real data.
    struct Range {
        const char* name;
        double lo, hi;
        double LapMeasures::*value;
    };
    const Range ranges[] = {
        {"corners per km", 1.0, 5.0, &LapMeasures::corners_per_km},
        {"full-throttle share", 0.35, 0.80, &LapMeasures::full_throttle},
        {"braking zones", 6, 17, &LapMeasures::braking_zones},
    };

    // The desert venue is a stop-and-go circuit like the recorded one.
    int venue = -1;
    for (std::size_t v = 0; v < demo::venues().size(); ++v) {
        if (std::string(demo::venues()[v].event_name) == "Desert Star Grand Prix")
            venue = static_cast<int>(v);
    }
    ASSERT_GE(venue, 0);
    const demo::Circuit& c = demo::circuit_for_venue(venue);
    EXPECT_EQ(c.character, demo::CircuitCharacter::StopAndGo);
    demo::LapPlan flying;
    flying.drs = demo::DrsMode::Open;
    const auto lap = demo::render_lap(c, flying, 0.0, std::nullopt, 1.0, 42).telemetry;
    const LapMeasures demo_lap = measure(*lap.Time, lap.Speed, lap.Throttle, lap.Brake, c.length);

    for (const auto* m : {&*real, &demo_lap}) {
        const char* who = m == &demo_lap ? "demo lap" : "recorded lap";
        for (const Range& r : ranges) {
            EXPECT_GE(m->*r.value, r.lo) << who << ": " << r.name;
            EXPECT_LE(m->*r.value, r.hi) << who << ": " << r.name;
        }
    }
    std::printf("recorded: %.2f km, %.2f corners/km, %.2f full throttle, %.0f braking zones\n",
                real->length_km, real->corners_per_km, real->full_throttle, real->braking_zones);
    std::printf("demo:     %.2f km, %.2f corners/km, %.2f full throttle, %.0f braking zones\n",
                demo_lap.length_km, demo_lap.corners_per_km, demo_lap.full_throttle,
                demo_lap.braking_zones);
}

}  // namespace
}  // namespace tarvella::timing
