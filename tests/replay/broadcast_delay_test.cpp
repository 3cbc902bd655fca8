#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "replay/broadcast_delay.h"

namespace tarvella::replay {
namespace {

TEST(BroadcastDelay, NudgesStayInRangeAndDoNotDrift) {
    const struct {
        double delay;
        double step;
        double expected;
    } cases[] = {
        {0.0, kDelayStep, 1.0},       {0.0, -kDelayStep, 0.0},  // never negative
        {0.3, -kDelayFineStep, 0.2},  {299.5, kDelayStep, kMaxBroadcastDelay},
        {45.0, kDelayFineStep, 45.1}, {std::numeric_limits<double>::quiet_NaN(), kDelayStep, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(nudged_delay(c.delay, c.step), c.expected) << c.delay << " + " << c.step;

    double delay = 0.0;
    for (int i = 0; i < 30; ++i)
        delay = nudged_delay(delay, kDelayFineStep);
    EXPECT_DOUBLE_EQ(delay, 3.0);  // thirty tenths are three seconds, exactly
}

TEST(BroadcastDelay, ShownTimeIsTheEdgeLessTheDelay) {
    const struct {
        double edge, delay, start, expected;
    } cases[] = {
        {1000.0, 0.0, 0.0, 1000.0},   {1000.0, 42.5, 0.0, 957.5},
        {1000.0, 42.5, 980.0, 980.0},  // joined late: nothing before the join
        {10.0, 30.0, 0.0, 0.0},       {1000.0, 900.0, 0.0, 1000.0 - kMaxBroadcastDelay},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(shown_time(c.edge, c.delay, c.start), c.expected)
            << c.edge << " - " << c.delay;
}

TEST(BroadcastDelay, SyncPutsTheLeadersCrossingOnScreenNow) {
    const std::vector<double> crossings = {100.0, 190.0, 280.0, 370.0};
    const struct {
        double edge;
        double current_delay;
        std::optional<double> expected;
    } cases[] = {
        // No delay yet: the broadcast shows the latest crossing received.
        {300.0, 0.0, 20.0},
        // Roughly set already: the crossing nearest the picture is meant.
        {300.0, 100.0, 110.0},
        {300.0, 115.0, 110.0},
        // A crossing after the edge has not been received.
        {369.0, 0.0, 89.0},
        // Before the first crossing there is nothing to sync to.
        {90.0, 0.0, std::nullopt},
        // Further behind than the longest delay allowed: held at the maximum.
        {700.0, 600.0, kMaxBroadcastDelay},
    };
    for (const auto& c : cases) {
        const auto delay = synced_delay(crossings, c.edge, c.current_delay);
        ASSERT_EQ(delay.has_value(), c.expected.has_value()) << c.edge;
        if (delay) {
            EXPECT_DOUBLE_EQ(*delay, *c.expected) << c.edge << " with " << c.current_delay;
            EXPECT_DOUBLE_EQ(shown_time(c.edge, *delay), c.edge - *c.expected);
        }
    }
}

}  // namespace
}  // namespace tarvella::replay
