// Chart-trace thinning: what the rule keeps, and that the thinner carried
// from frame to frame gives exactly the from-scratch result whatever the
// trace does between calls (grows, holds, rewinds, changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "toolkit/trace_thinning.h"

namespace tarvella {
namespace {

using toolkit::Point;

// A speed-like trace: straights, braking zones, a little noise, 1 px a point.
std::vector<Point> lap_trace(std::size_t n, double phase = 0) {
    std::vector<Point> points;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        const double y = 100 + 80 * std::sin(x / 37.0 + phase) * std::sin(x / 11.0) +
                         (i % 50 < 20 ? 0 : 0.2 * std::cos(x * 1.7));
        points.push_back({x, y});
    }
    return points;
}

std::vector<Point> prefix(const std::vector<Point>& points, std::size_t n) {
    return {points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(ThinTrace, KeepsTheEndsAndEveryBendAndCapsTheRunOfSkippedPoints) {
    std::vector<Point> straight;
    for (int i = 0; i <= 10; ++i)
        straight.push_back({i * 2.0, 5.0});
    EXPECT_EQ(thin_trace(straight), (std::vector<Point>{{0, 5}, {20, 5}}));

    std::vector<Point> bend = straight;
    for (int i = 1; i <= 10; ++i)
        bend.push_back({20.0, 5.0 + i * 2.0});
    EXPECT_EQ(thin_trace(bend), (std::vector<Point>{{0, 5}, {20, 5}, {20, 25}}));

    std::vector<Point> long_straight;
    for (int i = 0; i <= 100; ++i)
        long_straight.push_back({double(i), 0.0});
    const auto thin = thin_trace(long_straight, {0.35, 32});
    // A point is kept at the latest max_skipped points after the last kept one.
    EXPECT_EQ(thin, (std::vector<Point>{{0, 0}, {32, 0}, {64, 0}, {96, 0}, {100, 0}}));

    EXPECT_EQ(thin_trace({{1, 1}}), (std::vector<Point>{{1, 1}}));
    EXPECT_TRUE(thin_trace({}).empty());
}

TEST(ThinTrace, EveryLeftOutPointStaysWithinTheToleranceOfTheThinnedLine) {
    const auto points = lap_trace(2000);
    const auto thin = thin_trace(points);
    EXPECT_LT(thin.size(), points.size() / 2);
    std::size_t segment = 0;
    for (const Point& p : points) {
        while (segment + 1 < thin.size() && thin[segment + 1].x < p.x)
            ++segment;
        ASSERT_LT(segment + 1, thin.size());
        // Distance from p to the thinned segment around it.
        const Point a = thin[segment], b = thin[segment + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double u =
            std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        EXPECT_LE(std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy), 0.35 + 1e-9)
            << "at x " << p.x;
    }
}

TEST(TraceThinner, CarriedResultEqualsThinningAfresh) {
    const auto lap = lap_trace(2000);
    const auto other_lap = lap_trace(2000, 0.4);
    struct Row {
        std::string name;
        std::vector<std::vector<Point>> calls;  // the trace at each draw
        std::size_t last_reused;                // points the last call reused
    };
    std::vector<Row> rows;
    {
        Row grows{"grows a frame at a time", {}, 1999};
        for (std::size_t n = 0; n <= 2000; ++n)
            grows.calls.push_back(prefix(lap, n));
        rows.push_back(grows);
    }
    rows.push_back({"jumps ahead", {prefix(lap, 300), prefix(lap, 1700)}, 300});
    rows.push_back({"held (paused)", {prefix(lap, 900), prefix(lap, 900)}, 900});
    rows.push_back({"rewound", {prefix(lap, 1500), prefix(lap, 700)}, 700});
    rows.push_back({"rewound to one point", {prefix(lap, 1500), prefix(lap, 1)}, 0});
    // Both laps start at the same point: only that one is shared.
    rows.push_back({"another lap", {prefix(lap, 800), prefix(other_lap, 800)}, 1});
    {
        Row moved{"last point moved", {prefix(lap, 600), prefix(lap, 600)}, 599};
        moved.calls.back().back().y += 40;
        rows.push_back(moved);
    }
    {
        Row resized{"laid out anew", {prefix(lap, 600), prefix(lap, 600)}, 1};
        for (Point& p : resized.calls.back())
            p.x *= 1.5;
        rows.push_back(resized);
    }
    for (const Row& row : rows) {
        TraceThinner thinner;
        for (std::size_t call = 0; call < row.calls.size(); ++call) {
            const auto& points = row.calls[call];
            ASSERT_EQ(thinner.thin(points), thin_trace(points))
                << row.name << ", call " << call << " (" << points.size() << " points)";
        }
        EXPECT_EQ(thinner.reused_points(), row.last_reused) << row.name;
    }
}

}  // namespace
}  // namespace tarvella
