// The one-lap clock, tick by tick: frames follow lap time, the lap ends
// paused on its last frame, holds, and the speed keys' limits.
#include <gtest/gtest.h>

#include <vector>

#include "replay/lap_playback_clock.h"

namespace tarvella {
namespace {

// 101 frames 0.04 s apart, the last one moved to the official time 4.013.
std::vector<double> lap_times() {
    std::vector<double> t;
    for (int i = 0; i <= 100; ++i)
        t.push_back(i * 0.04);
    // The last frame's time is moved off the 0.04 s grid, so the tests can check that the final
    // frame is reached only once play time passes 4.013, not at 4.0.
    t.back() = 4.013;
    return t;
}

TEST(LapPlaybackClock, PlaysInRealTimeAndEndsPausedOnTheLastFrame) {
    LapPlaybackClock clock;
    clock.load(lap_times());
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(clock.frame_index(), 0);
    clock.advance(0.5);
    EXPECT_EQ(clock.frame_index(), 12);  // t 0.48 <= 0.5 < 0.52
    clock.advance(0.5);
    // After 1.0 s the test expects frame 25, whose time is 1.0, so a frame counts as reached when
    // its time equals the play time.
    EXPECT_EQ(clock.frame_index(), 25);
    EXPECT_FALSE(clock.is_complete());
    // Six more half seconds bring play time to 4.0, which is still short of the moved last frame.
    for (int i = 0; i < 6; ++i)
        clock.advance(0.5);
    EXPECT_EQ(clock.frame_index(), 99);  // 3.96 <= 4.0 < 4.013
    // Another 0.02 s reaches 4.02, past 4.013, so the last frame shows and reaching it also pauses
    // the clock.
    clock.advance(0.02);
    EXPECT_EQ(clock.frame_index(), 100);
    EXPECT_TRUE(clock.is_complete());
    EXPECT_TRUE(clock.paused());
}

TEST(LapPlaybackClock, SpeedKeysDoubleToTheTopAndHalveToTheFloor) {
    LapPlaybackClock clock;
    clock.load(lap_times());
    // Ten presses double the speed from 1 to 1024, which is 2^10, and each press returns true
    // because the speed changed.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(clock.speed_up()) << "press " << i + 1;
    EXPECT_EQ(clock.playback_speed(), 1024.0);
    EXPECT_FALSE(clock.speed_up());  // the eleventh press does nothing
    EXPECT_EQ(clock.playback_speed(), 1024.0);

    clock.set_speed(1.0);
    // Halving stops at a floor of 0.1: 0.125 would halve to 0.0625, but the speed becomes 0.1
    // instead and stays there on the next press.
    const double expected[] = {0.5, 0.25, 0.125, 0.1, 0.1};
    for (const double e : expected) {
        clock.speed_down();
        EXPECT_EQ(clock.playback_speed(), e);
    }
}

TEST(LapPlaybackClock, HoldsSeekAtThreeTimesTheSpeedAndRestoreThePauseState) {
    struct Row {
        const char* name;
        double speed;
        bool paused_before;
        LapPlaybackClock::Direction direction;
        double start_time;
        double expected_time_after_half_second;
    };
    using D = LapPlaybackClock::Direction;
    // Every row's expected time is the start time moved by 0.5 s × 3 × the larger of the speed and
    // 1, and never below 0. For example, rewinding at 8 from 1.0 would go 12 s back, so it stops
    // at 0.
    const Row rows[] = {
        {"forward at 0.5 while playing", 0.5, false, D::Forward, 0.0, 1.5},
        {"forward at 2 while paused", 2.0, true, D::Forward, 0.0, 3.0},
        {"rewind at 1 while paused", 1.0, true, D::Rewind, 2.0, 0.5},
        {"rewind past the start stays at the start", 8.0, false, D::Rewind, 1.0, 0.0},
    };
    for (const Row& row : rows) {
        LapPlaybackClock clock;
        clock.load(lap_times());
        clock.set_speed(row.speed);
        if (row.start_time > 0) {  // play to the start time at speed 1
            // The chosen speed is saved so the start time is reached at speed 1, and then the
            // saved speed is put back for the hold.
            const double speed = clock.playback_speed();
            clock.set_speed(1.0);
            clock.advance(row.start_time);
            clock.set_speed(speed);
        }
        if (row.paused_before)
            clock.toggle_pause();
        clock.start_hold(row.direction);
        // A hold pauses normal play whatever the state was before, so seeking is the only motion
        // while the key is held.
        EXPECT_TRUE(clock.paused()) << row.name;
        // While a hold is active, advance returns the name of the lit key.
        const auto lit = clock.advance(0.5);
        ASSERT_TRUE(lit.has_value()) << row.name;
        EXPECT_STREQ(*lit, row.direction == D::Forward ? "forward" : "rewind") << row.name;
        EXPECT_NEAR(clock.play_time(), row.expected_time_after_half_second, 1e-9) << row.name;
        // Releasing the hold must bring back the pause state from before it, whether that was
        // playing or paused.
        clock.end_hold(row.direction);
        EXPECT_EQ(clock.paused(), row.paused_before) << row.name;
    }
}

TEST(LapPlaybackClock, ForwardHoldToTheEndPausesAgainAfterRelease) {
    LapPlaybackClock clock;
    clock.load(lap_times());
    clock.start_hold(LapPlaybackClock::Direction::Forward);
    // Holding forward for 2 s at three times speed 1 covers 6 s of lap time, past 4.013, so the
    // lap completes during the hold.
    clock.advance(2.0);
    EXPECT_TRUE(clock.is_complete());
    clock.end_all_holds();
    EXPECT_FALSE(clock.paused());  // the value before the hold comes back...
    clock.advance(0.04);
    EXPECT_TRUE(clock.paused());  // ...and the last frame pauses again
    EXPECT_TRUE(clock.is_complete());
}

TEST(LapPlaybackClock, RestartShowsFrameZeroPausedAtSpeedOne) {
    LapPlaybackClock clock;
    clock.load(lap_times());
    clock.set_speed(4.0);
    // At 4× speed, 5 s covers 20 s of lap time, well past the end of the lap.
    clock.advance(5.0);
    ASSERT_TRUE(clock.is_complete());
    clock.restart();
    EXPECT_EQ(clock.frame_index(), 0);
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.playback_speed(), 1.0);
    EXPECT_FALSE(clock.is_complete());
    // Restart leaves the clock paused, so it has to be unpaused before advance moves anything.
    clock.toggle_pause();
    clock.advance(0.1);
    // At speed 1, 0.1 s reaches t 0.08 <= 0.1 < 0.12, which is frame 2. This shows that restart
    // reset the speed from 4 to 1.
    EXPECT_EQ(clock.frame_index(), 2);
}

TEST(LapPlaybackClock, LapWithoutFramesNeverPlays) {
    LapPlaybackClock clock;
    // With no frames the clock stays paused, never counts as complete and keeps frame index 0.
    clock.load({});
    clock.advance(1.0);
    EXPECT_TRUE(clock.paused());
    EXPECT_FALSE(clock.is_complete());
    EXPECT_EQ(clock.frame_index(), 0);
}

}  // namespace
}  // namespace tarvella
