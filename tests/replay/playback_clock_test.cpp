// The frame clock driven tick by tick.

#include "replay/playback_clock.h"

#include <gtest/gtest.h>

namespace tarvella {
namespace {

struct ClockFixture : ::testing::Test {
    // Ten thousand frames, so the last index is 9999, which is where the tests below expect the
    // clock to stop.
    PlaybackClock clock{10000};
    const PlaybackState& state = clock.state();
};

TEST_F(ClockFixture, SeekSpeedIsThreeTimesTheSpeedButAtLeastThreeTimesRealTime) {
    struct Row {
        const char* name;
        double speed;
        double frames_per_second;
    };
    // The held rate is three times the speed at 25 frames per second, but never under 75. Speed 4
    // gives 3 × 4 × 25 = 300 and speed 256 gives 19200, while 0.1, 0.5 and 1 all give 75.
    const Row rows[] = {{"slow", 0.5, 75},
                        {"tenth", 0.1, 75},
                        {"real_time", 1.0, 75},
                        {"four", 4.0, 300},
                        {"max", 256.0, 19200}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh clock of 100000 frames, so even the 19200-frame jump from 100
        // stays short of the end and no row is clamped.
        clock = PlaybackClock(100000);
        clock.seek(100);
        clock.set_speed(row.speed);
        clock.start_hold(PlaybackClock::Direction::Forward);
        // While a hold is active, advance names it; plain playback returns null instead, as the
        // next test checks.
        EXPECT_STREQ(clock.advance(1.0), "forward");
        EXPECT_DOUBLE_EQ(state.frame_index, 100 + row.frames_per_second);
        clock.end_hold(PlaybackClock::Direction::Forward);
        EXPECT_FALSE(state.paused);
    }
}

TEST_F(ClockFixture, NormalPlaybackAdvancesBySpeedAndHoldsAtTheLastFrame) {
    clock.set_speed(2.0);
    EXPECT_EQ(clock.advance(0.5), nullptr);
    // Speed 2 for half a second: 2 × 25 × 0.5 = 25 frames.
    EXPECT_DOUBLE_EQ(state.frame_index, 25);
    clock.seek(9998.5);
    // Each 0.04 s tick at speed 2 is 2 frames, so the first tick already passes 9999 and is
    // clamped there; reaching the end does not pause the clock.
    clock.advance(0.04);
    clock.advance(0.04);
    EXPECT_EQ(state.frame_index, 9999);
    EXPECT_FALSE(state.paused);
    clock.advance(1.0);
    EXPECT_EQ(state.frame_index, 9999);
}

TEST_F(ClockFixture, PausedClockStandsStill) {
    clock.set_paused(true);
    clock.seek(12.5);
    clock.advance(3.0);
    EXPECT_EQ(state.frame_index, 12.5);
}

TEST_F(ClockFixture, SeekingClampsAtBothEnds) {
    clock.seek(9990);
    clock.start_hold(PlaybackClock::Direction::Forward);
    // Moving 75 frames forward from 9990 passes the end, so the hold stops at 9999; rewinding from
    // 5 likewise stops at 0.
    clock.advance(1.0);
    EXPECT_EQ(state.frame_index, 9999);
    clock.end_hold(PlaybackClock::Direction::Forward);

    clock.seek(5);
    clock.start_hold(PlaybackClock::Direction::Rewind);
    EXPECT_STREQ(clock.advance(1.0), "rewind");
    EXPECT_EQ(state.frame_index, 0);
}

TEST_F(ClockFixture, RewindingWinsWhenBothHoldsAreSet) {
    clock.seek(500);
    clock.start_hold(PlaybackClock::Direction::Forward);
    clock.start_hold(PlaybackClock::Direction::Rewind);
    EXPECT_STREQ(clock.advance(1.0), "rewind");
    // 500 − 75: with both arrows held, the rewind direction is the one applied, at the same rate
    // as forward.
    EXPECT_EQ(state.frame_index, 425);
}

TEST_F(ClockFixture, HoldRestoresThePauseStateItFound) {
    for (bool was_paused : {false, true}) {
        SCOPED_TRACE(was_paused);
        clock.set_paused(was_paused);
        clock.start_hold(PlaybackClock::Direction::Rewind);
        // Starting a hold pauses normal playback, whatever the state was before.
        EXPECT_TRUE(state.paused);
        // A second arrow during the hold must not save the hold's own pause.
        clock.start_hold(PlaybackClock::Direction::Forward);
        clock.end_hold(PlaybackClock::Direction::Forward);
        // Releasing one arrow while the other is still held keeps that other hold running.
        EXPECT_TRUE(state.is_rewinding);
        clock.end_hold(PlaybackClock::Direction::Rewind);
        EXPECT_EQ(state.paused, was_paused);
        EXPECT_FALSE(state.is_rewinding);
    }
}

TEST_F(ClockFixture, MouseReleaseEndsEveryHold) {
    clock.start_hold(PlaybackClock::Direction::Forward);
    clock.end_all_holds();
    EXPECT_FALSE(state.is_forwarding);
    EXPECT_FALSE(state.paused);
    // Without a hold a release changes nothing.
    clock.set_paused(true);
    clock.end_all_holds();
    EXPECT_TRUE(state.paused);
}

TEST_F(ClockFixture, SpeedStepsStopAtTheEndsOfTheList) {
    clock.set_speed(256);
    // 256 is the top of the speed list, so stepping up stays there; 0.1 is the bottom, and from 2
    // two steps down go through 1 to 0.5.
    clock.speed_up();
    EXPECT_EQ(state.playback_speed, 256);
    clock.set_speed(0.1);
    clock.speed_down();
    EXPECT_EQ(state.playback_speed, 0.1);
    clock.set_speed(1.0);
    clock.speed_up();
    EXPECT_EQ(state.playback_speed, 2.0);
    clock.speed_down();
    clock.speed_down();
    EXPECT_EQ(state.playback_speed, 0.5);
}

TEST(PlaybackClock, OnlyListedSpeedsAreAccepted) {
    EXPECT_EQ(PlaybackClock::valid_speed(1), 1.0);
    EXPECT_EQ(PlaybackClock::valid_speed(256), 256.0);
    EXPECT_EQ(PlaybackClock::valid_speed(0.1), 0.1);
    // A value not in the list, or a negative one, falls back to 1.
    EXPECT_EQ(PlaybackClock::valid_speed(3.0), 1.0);
    EXPECT_EQ(PlaybackClock::valid_speed(-2.0), 1.0);
}

}  // namespace
}  // namespace tarvella
