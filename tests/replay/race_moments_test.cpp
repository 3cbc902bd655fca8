// Race moments on a hand-made race of three cars, 400 frames: which moments
// exist, where `[` and `]` go from a playback position, and the toast text.

#include "replay/race_moments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvella {
namespace {

// Every entry is on lap 3, which is why each moment below carries lap 3 and each toast starts with
// Lap 3.
DriverEntry entry(const char* code, int position, float tyre, float tyre_life,
                  CarState state = CarState::Running) {
    DriverEntry e;
    e.code = DriverCode(code);
    e.position = static_cast<std::uint8_t>(position);
    e.tyre = tyre;
    e.tyre_life = tyre_life;
    e.state = state;
    e.lap = 3;
    return e;
}

// AAA leads until BBB passes it at frame 80; AAA changes from SOFT (life 10)
// to HARD over frames 60-62; CCC is out from frame 120.
std::vector<Frame> race_frames() {
    std::vector<Frame> frames(400);
    for (int i = 0; i < 400; ++i) {
        Frame& f = frames[static_cast<std::size_t>(i)];
        f.t = i * DT;
        f.lap = 3;
        // Life is 10 until frame 59, then 7, 4 and 1 over frames 60-62, while the tyre value goes
        // 0.7, 1.4, 2.1 and settles at 2.0 from 63. This three-frame change yields one pit stop,
        // at frame 60.
        const float life =
            i < 60 ? 10.0F : (i < 63 ? 10.0F - 3.0F * static_cast<float>(i - 59) : 1.0F);
        const float tyre = i < 60 ? 0.0F : (i < 63 ? 0.7F * static_cast<float>(i - 59) : 2.0F);
        const DriverEntry a = entry("AAA", i < 80 ? 1 : 2, tyre, life);
        const DriverEntry b = entry("BBB", i < 80 ? 2 : 1, 1, 5);
        const DriverEntry c = entry("CCC", 3, 1, 5, i < 120 ? CarState::Running : CarState::Out);
        // The drivers vector is reordered at frame 80 to match the swapped positions.
        f.drivers = i < 80 ? std::vector{a, b, c} : std::vector{b, a, c};
    }
    return frames;
}

// Frames (t x 25): yellow 25, green 50, SC 100, green 150, VSC 200, VSC
// ending 225, green 235, red 300, SC 325; the rows before and after the
// frames, and a repeated code, are no change that shows.
std::vector<TrackStatusRecord> statuses() {
    return {{"1", -10.0, 1.0}, {"2", 1.0, 2.0},   {"1", 2.0, 4.0},   {"4", 4.0, 6.0},
            {"1", 6.0, 8.0},   {"6", 8.0, 9.0},   {"7", 9.0, 9.4},   {"1", 9.4, 12.0},
            {"5", 12.0, 13.0}, {"4", 13.0, 13.5}, {"4", 13.5, 20.0}, {"1", 20.0, std::nullopt}};
}

const RaceMoments& moments() {
    // Built once and shared by every test in this file; because it is const, no test can change
    // what another sees.
    static const RaceMoments m(race_frames(), statuses());
    return m;
}

std::vector<int> frames_of(const std::vector<JumpMoment>& moments) {
    std::vector<int> out;
    for (const auto& m : moments)
        out.push_back(m.frame);
    return out;
}

TEST(RaceMoments, RaceWideAndPerDriverMoments) {
    // Status changes and CCC's retirement at 120 merge into one list ordered by frame, so index 3
    // is the retirement and index 6 is the VSC ending at 225.
    EXPECT_EQ(frames_of(moments().race_wide()),
              (std::vector<int>{25, 50, 100, 120, 150, 200, 225, 235, 300, 325}));
    EXPECT_EQ(moments().race_wide()[3].text, "CCC retires");
    EXPECT_EQ(moments().race_wide()[6].text, "Virtual safety car ending");
    const std::vector<JumpMoment> aaa = {
        {60, 3, MomentKind::PitStop, "AAA", "AAA pits (HARD)"},
        {80, 3, MomentKind::PositionChange, "AAA", "AAA down to P2"}};
    EXPECT_EQ(moments().of_driver("AAA"), aaa);
    // BBB's only moment is its gain to P1 at frame 80.
    EXPECT_EQ(moments().of_driver("BBB").size(), 1u);
    EXPECT_TRUE(moments().of_driver("CCC").empty());  // sinking when out is no place lost
    EXPECT_TRUE(moments().of_driver("ZZZ").empty());
}

TEST(RaceMoments, JumpTargets) {
    struct Row {
        const char* name;
        double frame_index;
        bool paused;
        double speed;
        std::vector<std::string> selection;
        JumpDirection direction;
        std::optional<int> expected;
    };
    using enum JumpDirection;
    const std::vector<std::string> none;
    // Next takes the first moment after the position, even a fractional one, and Previous takes
    // the last moment before it. While playing, Previous skips one second of play, speed × 25
    // frames: from 130 at speed 1 the bound is 105, giving 100; at speed 4 it is 30, giving 25.
    // Selected drivers' moments join the race-wide ones, so from 60 with AAA selected, next is
    // AAA's position change at 80, not the safety car at 100.
    const std::vector<Row> rows = {
        {"next from the start", 0, true, 1, none, Next, 25},
        {"next from a moment", 100, true, 1, none, Next, 120},
        {"next from between frames", 100.6, true, 1, none, Next, 120},
        {"previous from a moment", 120, true, 1, none, Previous, 100},
        {"previous from between moments", 130, true, 1, none, Previous, 120},
        {"previous from the first moment", 25, true, 1, none, Previous, std::nullopt},
        {"previous from the start", 0, true, 1, none, Previous, std::nullopt},
        {"next from the last moment", 325, true, 1, none, Next, std::nullopt},
        {"next after the last moment", 399, true, 1, none, Next, std::nullopt},
        {"selected driver's pit stop", 50, true, 1, {"AAA"}, Next, 60},
        {"selected driver's position change", 60, true, 1, {"AAA"}, Next, 80},
        {"unselected drivers' moments skipped", 50, true, 1, {"BBB"}, Next, 80},
        {"playing: the last second is skipped", 130, false, 1, none, Previous, 100},
        {"playing fast: a longer skip", 130, false, 4, none, Previous, 25},
        {"playing: next is not affected", 120, false, 4, none, Next, 150},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh state; only frame count, position, pause and speed are set.
        PlaybackState playback;
        playback.n_frames = 400;
        playback.frame_index = row.frame_index;
        playback.paused = row.paused;
        playback.playback_speed = row.speed;
        EXPECT_EQ(moments().jump_target(playback, row.selection, row.direction), row.expected)
            << row.name;
    }
}

// Spoiler-safe `]`: how far it goes must not tell how quiet the race ahead
// is, so it never goes further than the cap.
TEST(RaceMoments, CappedNextTargetNeverGoesBeyondTheCap) {
    struct Row {
        const char* name;
        double frame_index;
        int max_ahead;
        std::optional<int> expected;
    };
    // The target is the nearest of the next moment, the position plus the cap, and the last frame
    // 399. From 150 with cap 20, the next moment at 200 lies beyond 170, so the target is 170;
    // from 390 with cap 50, 440 is clamped to 399.
    const std::vector<Row> rows = {
        {"moment within the cap", 0, 40, 25},
        {"moment just at the cap", 0, 25, 25},
        {"moment beyond the cap", 0, 10, 10},
        {"quiet stretch: the cap", 150, 20, 170},
        {"no moment left: the cap", 330, 20, 350},
        {"the cap past the end: the last frame", 390, 50, 399},
        {"at the last frame: nothing", 399, 50, std::nullopt},
    };
    for (const Row& row : rows) {
        PlaybackState playback;
        playback.n_frames = 400;
        playback.frame_index = row.frame_index;
        playback.paused = true;
        // No selection is passed, so only race-wide moments count.
        EXPECT_EQ(moments().capped_next_target(playback, {}, row.max_ahead), row.expected)
            << row.name;
    }
}

TEST(RaceMoments, ToastNamesTheLapAndEveryMomentOfTheFrame) {
    EXPECT_EQ(moments().describe(100, {}), "Lap 3 \u00b7 Safety car");
    EXPECT_EQ(moments().describe(235, {}), "Lap 3 \u00b7 Green flag");
    // Both selected drivers' position changes at frame 80 are joined after the lap.
    EXPECT_EQ(moments().describe(80, {"AAA", "BBB"}),
              "Lap 3 \u00b7 AAA down to P2 \u00b7 BBB up to P1");
    // Frame 60 holds only AAA's pit stop, which is not named when nobody is selected, so the toast
    // is empty rather than just the lap.
    EXPECT_EQ(moments().describe(60, {}), "");
}

TEST(RaceMoments, NoFramesNoMoments) {
    const RaceMoments empty({}, statuses());
    // With no frames, the status records give no moments and no jump target.
    EXPECT_TRUE(empty.race_wide().empty());
    EXPECT_EQ(empty.jump_target(PlaybackState{}, {}, JumpDirection::Next), std::nullopt);
}

}  // namespace
}  // namespace tarvella
