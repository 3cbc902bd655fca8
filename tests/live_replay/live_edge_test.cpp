// What the race window says about the live edge and the connection.
#include "replay/live_edge.h"

#include <gtest/gtest.h>

namespace tarvella::replay {
namespace {

TEST(LiveEdge, LiveWithinTheSlackElseHowFarBehind) {
    struct Case {
        double shown, target;
        bool live;
        const char* text;
    };
    const Case cases[] = {
        {100.0, 100.0, true, "LIVE"},
        {97.0, 100.0, true, "LIVE"},  // the slack
        {96.4, 100.0, false, "4 s behind live"},
        {40.0, 100.0, false, "1:00 behind live"},
        {0.0, 3723.0, false, "1:02:03 behind live"},
        {110.0, 100.0, true, "LIVE"},  // ahead of the target (a delay shortened)
    };
    for (const Case& c : cases) {
        const LiveEdgeStatus status = live_edge_status(c.shown, c.target);
        EXPECT_EQ(status.live, c.live) << c.shown;
        EXPECT_EQ(live_edge_text(status), c.text) << c.shown;
    }
}

TEST(LiveEdge, TargetIsTheEdgeLessTheDelay) {
    EXPECT_EQ(live_target_time(812.5, 0.0), 812.5);
    EXPECT_EQ(live_target_time(0.0, 0.0), 0.0);
    // The broadcast delay holds the picture back, never before the start.
    EXPECT_EQ(live_target_time(812.5, 12.5), 800.0);
    EXPECT_EQ(live_target_time(5.0, 12.5), 0.0);
}

TEST(LiveEdge, ConnectionAndJoinTexts) {
    EXPECT_FALSE(connection_text(LiveConnection::live));
    EXPECT_EQ(connection_text(LiveConnection::connecting), "Connecting to live timing...");
    EXPECT_EQ(connection_text(LiveConnection::reconnecting), "Live timing lost: reconnecting...");
    EXPECT_EQ(connection_text(LiveConnection::ended), "Live timing closed");
    EXPECT_FALSE(joined_late_text(std::nullopt));
    EXPECT_FALSE(joined_late_text(1));
    EXPECT_EQ(joined_late_text(7), "Joined at lap 7: earlier laps were not received");
}

}  // namespace
}  // namespace tarvella::replay
