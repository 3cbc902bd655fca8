// Track map: edges, DRS zones, resampling, the reference line (normals,
// distances, projection), the fit into the free area and the finish line.
// Synthetic laps for the edge cases, a real recorded lap for the whole chain.

#include "panels/track_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/testdata.h"
#include "toolkit/recording_canvas.h"

namespace tarvella {
namespace {

constexpr double kPi = std::numbers::pi;

// Builds a lap with only X, Y and optionally DRS filled, plus a SessionTime of zeros of the same
// length.
timing::Telemetry make_lap(std::vector<double> xs, std::vector<double> ys,
                           std::optional<std::vector<double>> drs = std::nullopt) {
    timing::Telemetry lap;
    // SessionTime is sized from xs before xs is moved into X, because after the move xs may be
    // empty.
    lap.SessionTime.assign(xs.size(), 0.0);
    lap.X = std::move(xs);
    lap.Y = std::move(ys);
    lap.DRS = std::move(drs);
    return lap;
}

// A circle of `radius` world units around (cx, cy), `n` samples, counter-
// clockwise unless `clockwise`; the last sample stops short of the first.
timing::Telemetry circle_lap(int n, double radius, bool clockwise, double cx = 0, double cy = 0) {
    std::vector<double> xs, ys;
    for (int i = 0; i < n; ++i) {
        // Angles run 2π·i/n and are negated for clockwise. i stops at n - 1, so with n = 4 the
        // angles are 0, π/2, π and 3π/2 and the circle is not closed.
        const double a = 2 * kPi * i / n * (clockwise ? -1 : 1);
        xs.push_back(cx + radius * std::cos(a));
        ys.push_back(cy + radius * std::sin(a));
    }
    return make_lap(xs, ys);
}

// ---- DRS zones ---------------------------------------------------------------

TEST(PlotDrsZones, ZonesFromTheDrsChannel) {
    // Each row pairs a DRS channel with its expected zones as inclusive sample index ranges. By
    // these rows, 10, 12 and 14 count as open, while 0, 1 and 8 do not.
    struct Row {
        const char* name;
        std::vector<double> drs;
        std::vector<std::pair<int, int>> zones;  // start, end index
    };
    const std::vector<Row> rows = {
        {"never_open", {0, 1, 8, 8, 1, 0}, {}},
        {"open_at_first_sample", {10, 10, 0, 0, 0, 0}, {{0, 1}}},
        {"open_at_last_sample", {0, 0, 0, 0, 12, 14}, {{4, 5}}},
        {"single_open_sample", {0, 0, 14, 0, 0, 0}, {{2, 2}}},
        {"two_zones", {12, 0, 8, 10, 10, 0}, {{0, 0}, {3, 4}}},
        {"open_throughout", {10, 12, 14, 10, 12, 14}, {{0, 5}}},
        {"single_sample_lap_open", {10}, {{0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> xs, ys;
        // Samples get distinct positions (10i, -5i), so a zone's start and end coordinates prove
        // which sample index was used.
        for (std::size_t i = 0; i < row.drs.size(); ++i) {
            xs.push_back(10.0 * i);
            ys.push_back(-5.0 * i);
        }
        const auto zones = plotDRSzones(make_lap(xs, ys, row.drs));
        ASSERT_EQ(zones.size(), row.zones.size());
        for (std::size_t z = 0; z < zones.size(); ++z) {
            const auto [start, end] = row.zones[z];
            EXPECT_EQ(zones[z].start.index, start);
            EXPECT_EQ(zones[z].end.index, end);
            EXPECT_EQ(zones[z].start.x, xs[start]);
            EXPECT_EQ(zones[z].start.y, ys[start]);
            EXPECT_EQ(zones[z].end.x, xs[end]);
            EXPECT_EQ(zones[z].end.y, ys[end]);
        }
    }
}

TEST(PlotDrsZones, NoDrsColumnGivesNoZones) {
    // With the DRS optional left empty, no zones are produced.
    EXPECT_TRUE(plotDRSzones(make_lap({0, 1, 2}, {0, 0, 0})).empty());
}

// ---- edges and bounds --------------------------------------------------------

TEST(BuildTrack, OuterEdgeIsLeftOfTravelAtHalfTheWidth) {
    // Straight run along +x: left is +y.
    const auto g = build_track_from_example_lap(make_lap({0, 10, 20, 30}, {5, 5, 5, 5}));
    // The centre runs along y = 5, so the edges lie 100 units either side: outer at 105, inner at
    // -95, with x unchanged.
    ASSERT_EQ(g.x_outer.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(g.y_outer[i], 105);
        EXPECT_DOUBLE_EQ(g.y_inner[i], -95);
        EXPECT_DOUBLE_EQ(g.x_outer[i], g.plot_x_ref[i]);
    }
    // The bounds take x from the centre line, 0 to 30, and y from the edges, -95 to 105.
    EXPECT_DOUBLE_EQ(g.x_min, 0);
    EXPECT_DOUBLE_EQ(g.x_max, 30);
    EXPECT_DOUBLE_EQ(g.y_min, -95);
    EXPECT_DOUBLE_EQ(g.y_max, 105);
}

TEST(BuildTrack, RepeatedSamplesKeepBothEdgesOnTheCentreLine) {
    // All three samples coincide, so travel has no direction and both edges collapse onto the
    // centre point (3, 4).
    const auto g = build_track_from_example_lap(make_lap({3, 3, 3}, {4, 4, 4}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.x_inner[i], 3);
        EXPECT_EQ(g.y_outer[i], 4);
    }
}

TEST(BuildTrack, EdgeSenseDoesNotDependOnLapDirection) {
    // Counter-clockwise: the left-hand outer edge lies inside the circle.
    const auto ccw = build_track_from_example_lap(circle_lap(100, 1000, false));
    // With radius 1000 and edges 100 units off the centre, inside means 1000 - 100 = 900 and
    // outside means 1100.
    EXPECT_NEAR(std::hypot(ccw.x_outer[10], ccw.y_outer[10]), 900, 1);
    // Clockwise: the left-hand outer edge lies outside.
    const auto cw = build_track_from_example_lap(circle_lap(100, 1000, true));
    EXPECT_NEAR(std::hypot(cw.x_outer[10], cw.y_outer[10]), 1100, 1);
}

// ---- resampling --------------------------------------------------------------

TEST(InterpolatePoints, TwoPointsToFour) {
    // Two samples resampled to four: positions step by a third, giving (1, 2) and (2, 4) between
    // the exact ends.
    const auto pts = _interpolate_points({0, 3}, {0, 6}, 4);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0], (Point{0, 0}));
    EXPECT_NEAR(pts[1].x, 1, 1e-12);
    EXPECT_NEAR(pts[1].y, 2, 1e-12);
    EXPECT_NEAR(pts[2].x, 2, 1e-12);
    EXPECT_NEAR(pts[2].y, 4, 1e-12);
    EXPECT_EQ(pts[3], (Point{3, 6}));
}

TEST(InterpolatePoints, SpacingFollowsSampleIndexNotDistance) {
    // Three samples, the second very close to the first: the midpoint of the
    // output is the middle sample, not the middle of the length.
    const auto pts = _interpolate_points({0, 1, 100}, {0, 0, 0}, 5);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_DOUBLE_EQ(pts[2].x, 1);
    EXPECT_DOUBLE_EQ(pts[4].x, 100);
}

TEST(InterpolatePoints, EmptyInputGivesNoPoints) {
    // No samples give no points, whatever count is asked for.
    EXPECT_TRUE(_interpolate_points({}, {}, 2000).empty());
}

// ---- reference line ----------------------------------------------------------

TEST(ReferenceLine, NormalsPointOutwardForEitherSense) {
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        const auto lap = circle_lap(400, 1000, clockwise, 50, -20);
        // build resamples the 400 samples to 4000 reference points around the centre (50, -20).
        const auto ref = ReferenceLine::build(lap.X, lap.Y);
        ASSERT_EQ(ref._ref_xs.size(), 4000u);
        // The indices stay off both ends, so the neighbours i - 1 and i + 1 exist for the tangent
        // below.
        for (std::size_t i :
             {std::size_t{1}, std::size_t{1000}, std::size_t{2500}, std::size_t{3998}}) {
            const double rx = ref._ref_xs[i] - 50;
            const double ry = ref._ref_ys[i] + 20;
            // This is the cosine between the normal and the radius from the centre; 1 means the
            // normal points straight outward.
            const double outward = (rx * ref._ref_nx[i] + ry * ref._ref_ny[i]) / std::hypot(rx, ry);
            EXPECT_NEAR(outward, 1.0, 1e-3) << i;
            EXPECT_NEAR(std::hypot(ref._ref_nx[i], ref._ref_ny[i]), 1.0, 1e-9);
            // Which side of travel: left for clockwise, right for counter-clockwise.
            const double tx = ref._ref_xs[i + 1] - ref._ref_xs[i - 1];
            const double ty = ref._ref_ys[i + 1] - ref._ref_ys[i - 1];
            // Cross product of the central-difference tangent with the normal; a positive value
            // puts the normal on the left of travel.
            const double left = -ty * ref._ref_nx[i] + tx * ref._ref_ny[i];
            EXPECT_EQ(left > 0, clockwise) << i;
        }
    }
}

TEST(ReferenceLine, CumulativeDistanceAndProjection) {
    // Straight line 0..999 along x, sampled every unit.
    std::vector<double> xs, ys;
    for (int i = 0; i < 1000; ++i) {
        xs.push_back(i);
        ys.push_back(0);
    }
    // 1000 samples one unit apart become 4000 reference points spaced 999 / 3999, about 0.2498
    // units apart.
    const auto ref = ReferenceLine::build(xs, ys);
    EXPECT_EQ(ref._ref_cumdist.front(), 0);
    EXPECT_NEAR(ref._ref_total_length, 999, 1e-9);
    EXPECT_EQ(ref._ref_total_length, ref._ref_cumdist.back());

    struct Row {
        const char* name;
        double x, y, expected;
    };
    // Traced: 499.9 is nearest reference point 2001, at about 499.875, and lies ahead of it. The
    // segment to point 2002 therefore gives 499.9, with the 40-unit offset dropped. 500.1 is
    // nearest point 2002, at about 500.125, and lies behind it, so the result clamps to that
    // point's distance, 2002 · 999 / 3999. Points beyond either end clamp to 0 or 999.
    const std::vector<Row> rows = {
        {"off_the_line_ahead_of_nearest_point", 499.9, 40, 499.9},
        // Just behind the nearest point: only the segment after it is tried.
        {"just_behind_nearest_point", 500.1, 0, 2002 * 999.0 / 3999},
        {"behind_the_first_point", -30, 5, 0},
        {"beyond_the_last_point", 1200, -3, 999},
        {"on_the_last_point", 999, 0, 999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(ref._project_to_reference(row.x, row.y), row.expected, 1e-6);
    }
}

TEST(ReferenceLine, ZeroLengthLineProjectsEverythingToZero) {
    // All samples coincide, so the total length is 0 and any projection returns 0.
    const auto ref = ReferenceLine::build({5, 5, 5}, {1, 1, 1});
    EXPECT_EQ(ref._ref_total_length, 0);
    EXPECT_EQ(ref._project_to_reference(100, 100), 0);
}

TEST(ReferenceLine, NearestIndexOnACircle) {
    const auto lap = circle_lap(360, 1000, false);
    const auto ref = ReferenceLine::build(lap.X, lap.Y);
    // (0, 1200) lies outside the radius-1000 circle at angle π/2, so the nearest reference point
    // must lie within 0.01 rad of that angle.
    const std::size_t i = ref.nearest_index(0, 1200);  // a quarter of the way round
    EXPECT_NEAR(std::atan2(ref._ref_ys[i], ref._ref_xs[i]), kPi / 2, 0.01);
}

// ---- fit and transform -------------------------------------------------------

TEST(RaceTrack, NoRotationMapsTheCentreToTheFreeAreaCentre) {
    // With no rotation given, the transform's rotation is 0.
    auto track = RaceTrack::build(circle_lap(200, 3000, false, 1000, 500));
    EXPECT_EQ(track.transform._rot_rad, 0.0);
    track.update_scaling(1920, 1080);
    const double cx = (track.geometry.x_min + track.geometry.x_max) / 2;
    const double cy = (track.geometry.y_min + track.geometry.y_max) / 2;
    const Point c = track.world_to_screen(cx, cy);
    // Traced: the free area starts at x = 340 and is 1920 - 600 = 1320 wide, so its centre is 340
    // + 660 = 1000. Vertically the centre is the window's, 540.
    EXPECT_NEAR(c.x, 340 + (1920 - 600) / 2.0, 1e-9);
    EXPECT_NEAR(c.y, 540, 1e-9);
    ASSERT_EQ(track.screen_inner_points.size(), 2000u);
    ASSERT_EQ(track.screen_outer_points.size(), 2000u);
    // Height-limited here: the drawing spans 90 % of the height.
    double lo = 1e9, hi = -1e9;
    for (const auto* list : {&track.screen_inner_points, &track.screen_outer_points}) {
        for (const Point& p : *list) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
    }
    // The edges reach radius 3100, so the map is 6200 units square. 1080 / 6200 is smaller than
    // 1320 / 6200, so the height sets the scale and the drawing spans 0.9 · 1080 = 972 px.
    EXPECT_NEAR(hi - lo, 1080 * 0.9, 1.0);
}

TEST(RaceTrack, RotationTurnsAboutTheCentreCounterClockwise) {
    // A straight east-west track turned by 90 degrees runs north-south on screen.
    auto track = RaceTrack::build(make_lap({0, 1000, 2000}, {0, 0, 0}), 90.0);
    track.update_scaling(1920, 1080);
    const Point centre = track.world_to_screen(1000, 0);
    const Point east = track.world_to_screen(2000, 0);
    // East maps straight below the centre in screen coordinates: same x, larger y. This matches
    // screen_direction(1, 0) = (0, 1).
    EXPECT_NEAR(east.x, centre.x, 1e-6);
    EXPECT_GT(east.y, centre.y);
    const Point up = track.transform.screen_direction(1, 0);
    EXPECT_NEAR(up.x, 0, 1e-12);
    EXPECT_NEAR(up.y, 1, 1e-12);
}

TEST(RaceTrack, WindowNarrowerThanBothMarginsStillDrawsATinyMap) {
    auto track = RaceTrack::build(circle_lap(100, 2000, false));
    // 500 px is less than the 340 + 260 px of margins, yet the scale must stay positive and
    // finite.
    track.update_scaling(500, 400);
    EXPECT_GT(track.transform.world_scale, 0);
    EXPECT_TRUE(std::isfinite(track.transform.world_scale));
    // Free width 1 pixel, 90 % usable, over a 4200-unit-wide map.
    EXPECT_NEAR(track.transform.world_scale, 0.9 / 4200, 1e-6);
    // The 4200 units are the radius of 2000 on each side plus 100 for each edge. The screen edge
    // list still holds 2000 points.
    EXPECT_EQ(track.screen_inner_points.size(), 2000u);
}

TEST(RaceTrack, SinglePointLapKeepsTheScaleFinite) {
    // A single sample has zero extent, yet the scale stays finite and any projection returns 0.
    auto track = RaceTrack::build(make_lap({7}, {7}));
    track.update_scaling(1280, 720);
    EXPECT_TRUE(std::isfinite(track.transform.world_scale));
    EXPECT_EQ(track._project_to_reference(100, 100), 0);
}

// ---- finish line -------------------------------------------------------------

TEST(FinishLine, TwentyPiecesWhiteFirstReachingPastBothEdges) {
    // The line from (100, 100) to (100, 200) is 100 px long and reaches 20 px past each end. That
    // gives 140 px, split into 20 pieces that alternate starting with white. Equal end points give
    // no pieces.
    const auto pieces = finish_line_pieces({100, 100}, {100, 200});
    ASSERT_EQ(pieces.size(), 20u);
    EXPECT_TRUE(pieces.front().white);
    EXPECT_FALSE(pieces[1].white);
    EXPECT_NEAR(pieces.front().a.y, 80, 1e-9);
    EXPECT_NEAR(pieces.back().b.y, 220, 1e-9);
    EXPECT_NEAR(pieces[0].b.y - pieces[0].a.y, 7, 1e-9);  // 140 px / 20
    EXPECT_TRUE(finish_line_pieces({5, 5}, {5, 5}).empty());
}

TEST(FinishLine, DrawsSixPixelLinesFromTheFirstEdgePoints) {
    toolkit::RecordingCanvas canvas(800, 600);
    // Only the first point of each edge list is used, (10, 10) to (10, 50). With the 20 px of
    // overshoot, the first piece starts at y = -10. "Q" is a session type that draws.
    draw_finish_line(canvas, {{10, 10}, {0, 0}}, {{10, 50}, {0, 0}}, "Q");
    const auto lines = canvas.of_kind(toolkit::DrawCall::Kind::Line);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].color, toolkit::colors::WHITE);
    EXPECT_EQ(lines[1].color, toolkit::colors::BLACK);
    EXPECT_EQ(lines[0].line_width, 6);
    EXPECT_NEAR(lines[0].points[0].y, -10, 1e-9);
}

TEST(FinishLine, UnknownSessionTypePrintsAndDrawsNothing) {
    toolkit::RecordingCanvas canvas(800, 600);
    ::testing::internal::CaptureStdout();
    // "S" is not an accepted session type, so the message goes to stdout and nothing is drawn.
    // Empty edge lists with "R" also draw nothing.
    draw_finish_line(canvas, {{10, 10}}, {{10, 50}}, "S");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Invalid session type for finish line drawing...\n");
    EXPECT_TRUE(canvas.calls().empty());
    draw_finish_line(canvas, {}, {}, "R");
    EXPECT_TRUE(canvas.calls().empty());
}

TEST(FinishLine, UnknownSessionTypeGoesToTheReporterGiven) {
    toolkit::RecordingCanvas canvas(800, 600);
    std::vector<std::string> reported;
    // With a reporter, the message goes to it and stdout stays empty. "SQ" is refused while "R"
    // draws the 20 pieces, so exactly one line is reported.
    const Reporter report = [&](std::string_view line) { reported.emplace_back(line); };
    ::testing::internal::CaptureStdout();
    draw_finish_line(canvas, {{10, 10}}, {{10, 50}}, "SQ", report);
    draw_finish_line(canvas, {{10, 10}}, {{10, 50}}, "R", report);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reported,
              std::vector<std::string>{"Invalid session type for finish line drawing..."});
    EXPECT_EQ(canvas.of_kind(toolkit::DrawCall::Kind::Line).size(), 20u);
}

// ---- a real lap --------------------------------------------------------------

struct RealLap {
    // The recorded lap and the map rotation read from the circuit's corners file, which
    // RaceTrack::build takes together.
    timing::Telemetry lap;
    double rotation = 0;
};

// Returns nullopt when either file cannot be opened, so the test below skips instead of failing.
std::optional<RealLap> load_real_lap() {
    const auto dir = tarvella::testing::testdata_dir() / "real-laps" / "bahrain-2026-test-day1";
    std::ifstream tel_file(dir / "LEC" / "2_tel.json");
    std::ifstream corners_file(dir / "corners.json");
    if (!tel_file || !corners_file)
        return std::nullopt;
    // Only the x, y and drs arrays of the "tel" object are used; json's at throws if any of them
    // is absent.
    const auto tel = nlohmann::json::parse(tel_file).at("tel");
    RealLap real;
    real.lap =
        make_lap(tel.at("x").get<std::vector<double>>(), tel.at("y").get<std::vector<double>>(),
                 tel.at("drs").get<std::vector<double>>());
    real.rotation = nlohmann::json::parse(corners_file).at("Rotation").get<double>();
    return real;
}

TEST(RealLap, WholeChainHoldsOnARecordedCircuit) {
    const auto real = load_real_lap();
    if (!real)
        GTEST_SKIP() << "recorded laps not found under " << tarvella::testing::testdata_dir();
    const std::size_t n = real->lap.X.size();
    ASSERT_GT(n, 100u);

    auto track = RaceTrack::build(real->lap, real->rotation);
    const TrackGeometry& g = track.geometry;
    // Its DRS channel never opens.
    EXPECT_TRUE(g.drs_zones.empty());

    // Edges: one point per sample, 100 units (10 m) either side of the centre.
    ASSERT_EQ(g.x_inner.size(), n);
    ASSERT_EQ(g.y_outer.size(), n);
    // Every 37th sample is checked, spread over the lap. The edge points lie 200 units apart, with
    // the centre sample halfway between them.
    for (std::size_t i = 0; i < n; i += 37) {
        EXPECT_NEAR(std::hypot(g.x_outer[i] - g.x_inner[i], g.y_outer[i] - g.y_inner[i]), 200,
                    1e-6);
        EXPECT_NEAR(g.x_outer[i] + g.x_inner[i], 2 * g.plot_x_ref[i], 1e-6);
    }
    // Bounds enclose centre line and edges, and touch them.
    for (const auto* v : {&g.plot_x_ref, &g.x_inner, &g.x_outer}) {
        for (double x : *v) {
            EXPECT_GE(x, g.x_min);
            EXPECT_LE(x, g.x_max);
        }
    }
    // The inequalities are strict because the edges reach past the centre line, so the bounds go
    // beyond it.
    EXPECT_LT(g.x_min, *std::min_element(g.plot_x_ref.begin(), g.plot_x_ref.end()));
    EXPECT_GT(g.y_max, *std::max_element(g.plot_y_ref.begin(), g.plot_y_ref.end()));

    // Resampling keeps both ends.
    ASSERT_EQ(track.world_inner_points.size(), 2000u);
    EXPECT_EQ(track.world_inner_points.front(), (Point{g.x_inner.front(), g.y_inner.front()}));
    EXPECT_EQ(track.world_outer_points.back(), (Point{g.x_outer.back(), g.y_outer.back()}));
    ASSERT_EQ(track.reference._ref_xs.size(), 4000u);
    EXPECT_EQ(track.reference._ref_xs.back(), g.plot_x_ref.back());

    // The lap is about 5.4 km: 54,000 world units.
    EXPECT_NEAR(track.reference._ref_total_length, 54000, 3000);

    // Projection grows along the lap. The recorded lap closes on itself, so
    // samples at the seam (its first and last few metres) may project to the
    // other end; elsewhere a sample steps back by less than two reference
    // spacings at most (the nearest point can lie just ahead).
    const double total = track.reference._ref_total_length;
    // 4000 reference points have 3999 gaps between them.
    const double spacing = total / 3999;
    int wraps = 0;
    double previous = track._project_to_reference(g.plot_x_ref[0], g.plot_y_ref[0]);
    for (std::size_t i = 1; i < n; ++i) {
        const double p = track._project_to_reference(g.plot_x_ref[i], g.plot_y_ref[i]);
        // A step back of more than two spacings counts as a wrap. It must run from the last 5 % of
        // the lap to the first 5 %.
        if (p < previous - 2 * spacing) {
            ++wraps;
            EXPECT_TRUE(previous > 0.95 * total && p < 0.05 * total) << "sample " << i;
        }
        previous = p;
    }
    EXPECT_LE(wraps, 2);
    // The middle sample should project within 10 % of half the length.
    EXPECT_NEAR(track._project_to_reference(g.plot_x_ref[n / 2], g.plot_y_ref[n / 2]), total / 2,
                0.1 * total);

    // Fit: with the circuit's rotation the map sits inside the free area.
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // update_scaling recomputes the screen points for each window size.
        track.update_scaling(w, h);
        for (const auto* list : {&track.screen_inner_points, &track.screen_outer_points}) {
            for (const Point& p : *list) {
                // Points must lie between the 340 px left margin and the 260 px right margin, and
                // within the window height, with 1 px of slack.
                EXPECT_GE(p.x, 340 - 1);
                EXPECT_LE(p.x, w - 260 + 1);
                EXPECT_GE(p.y, -1);
                EXPECT_LE(p.y, h + 1);
            }
        }
    }
}

}  // namespace
}  // namespace tarvella
