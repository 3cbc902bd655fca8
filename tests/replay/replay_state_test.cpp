// ReplayState applies commands; the one decoding of track-status and DRS codes.

#include "replay/replay_state.h"

#include <gtest/gtest.h>

#include "replay/broadcast_delay.h"
#include "replay/race_codes.h"

namespace tarvella {
namespace {

TEST(ReplayState, CommandsChangeTheStateTheyName) {
    ReplayState state(1000, 1.0);
    EXPECT_TRUE(state.apply(command::Seek{250.5}));
    EXPECT_EQ(state.playback().frame_index, 250.5);
    state.apply(command::Seek{5000});
    EXPECT_EQ(state.playback().frame_index, 999);
    state.apply(command::TogglePause{});
    EXPECT_TRUE(state.playback().paused);
    state.apply(command::SetSpeed{4.0});
    state.apply(command::SpeedUp{});
    EXPECT_EQ(state.playback().playback_speed, 8.0);
    state.apply(command::SetGapMode{GapMode::Interval});
    EXPECT_EQ(state.view().gap_mode, GapMode::Interval);
    state.apply(command::ToggleDrsZones{});
    state.apply(command::ToggleDriverLabels{});
    state.apply(command::TogglePitGhost{});
    EXPECT_FALSE(state.view().show_drs_zones);
    EXPECT_TRUE(state.view().show_driver_labels);
    EXPECT_TRUE(state.view().show_pit_ghost);
    state.apply(command::Restart{});
    EXPECT_EQ(state.playback().frame_index, 0);
    EXPECT_EQ(state.playback().playback_speed, 1.0);
    // The help popup belongs to the window.
    EXPECT_FALSE(state.apply(command::ToggleHelp{}));
}

// A click on a controls-bar button while a key already holds: the release of
// either ends its own hold, and the replay plays again at the end.
TEST(ReplayState, ButtonAndKeyHoldsShareOneClock) {
    ReplayState state(1000, 1.0);
    state.apply(command::StartHold{HoldDirection::Forward});  // key
    state.apply(command::StartHold{HoldDirection::Rewind});   // button
    state.apply(command::EndAllHolds{});                      // mouse release
    EXPECT_FALSE(state.playback().holding());
    EXPECT_FALSE(state.playback().paused);
    state.apply(command::EndHold{HoldDirection::Forward});  // key release afterwards
    EXPECT_FALSE(state.playback().paused);
}

TEST(Selection, ClicksSelectExtendAndClear) {
    struct Row {
        const char* name;
        std::vector<std::string> before;
        std::string code;
        bool extend;
        std::vector<std::string> after;
    };
    const Row rows[] = {
        {"select one", {}, "AAA", false, {"AAA"}},
        {"replace", {"AAA", "BBB"}, "CCC", false, {"CCC"}},
        {"click the only one clears", {"AAA"}, "AAA", false, {}},
        {"shift adds", {"AAA"}, "BBB", true, {"AAA", "BBB"}},
        {"shift removes", {"AAA", "BBB"}, "AAA", true, {"BBB"}},
    };
    for (const Row& row : rows) {
        Selection selection;
        selection.set(row.before);
        selection.click(row.code, row.extend);
        EXPECT_EQ(selection.drivers(), row.after) << row.name;
        EXPECT_EQ(selection.last(),
                  row.after.empty() ? std::nullopt : std::optional<std::string>(row.after.back()))
            << row.name;
    }
}

TEST(RaceCodes, DrsOpenOnlyOnTheOpenCodes) {
    struct Row {
        int code;
        DrsState state;
    };
    for (const Row row : {Row{0, DrsState::Off}, Row{1, DrsState::Off}, Row{8, DrsState::Available},
                          Row{10, DrsState::Open}, Row{11, DrsState::Off}, Row{12, DrsState::Open},
                          Row{13, DrsState::Off}, Row{14, DrsState::Open}}) {
        EXPECT_EQ(decode_drs(row.code), row.state) << row.code;
    }
}

TEST(RaceCodes, TrackStatusByPeriod) {
    const std::vector<TrackStatusRecord> statuses = {{"1", -5, 10.0},
                                                     {"4", 10, 20.0},
                                                     {"6", 20, 30.0},
                                                     {"7", 30, 31.0},
                                                     {"2", 31, std::nullopt}};
    struct Row {
        double t;
        TrackStatus status;
    };
    for (const Row row : {Row{-10, TrackStatus::Green}, Row{0, TrackStatus::Green},
                          Row{10, TrackStatus::SafetyCar}, Row{25, TrackStatus::Vsc},
                          Row{30.5, TrackStatus::VscEnding}, Row{1000, TrackStatus::Yellow}}) {
        EXPECT_EQ(track_status_at(statuses, row.t), row.status) << row.t;
    }
    EXPECT_EQ(decode_track_status("5"), TrackStatus::RedFlag);
    EXPECT_EQ(decode_track_status("9"), TrackStatus::Green);
}

// The broadcast delay holds the picture behind the clock: a table of what
// the screen shows as the clock runs, seeks and the delay changes. 1000
// frames; 2 s of delay is 50 frames.
TEST(ReplayState, BroadcastDelayHoldsThePictureBehindTheClock) {
    struct Step {
        const char* what;
        Command command;
        double advance = 0;  // seconds of play after the command
        int shown;           // frame on screen afterwards
    };
    const Step steps[] = {
        {"a delay at the start holds frame 0", command::SetBroadcastDelay{2.0}, 1.0, 0},
        {"then the picture moves, 2 s late", command::SetSpeed{1.0}, 2.0, 25},
        {"a seek names the picture's frame", command::Seek{500}, 0, 500},
        {"a longer delay moves the picture back", command::NudgeBroadcastDelay{1.0}, 0, 475},
        {"a shorter one moves it on", command::NudgeBroadcastDelay{-0.1}, 0, 477},
        {"the picture still reaches the last frame", command::Seek{5000}, 0, 999},
        {"and stays there while the clock ends", command::SetSpeed{1.0}, 10.0, 999},
        {"no delay at the end keeps the last frame", command::SetBroadcastDelay{0}, 0, 999},
        {"a delay beyond the range is clamped", command::SetBroadcastDelay{1e9}, 0, 0},
        {"restart holds frame 0 again", command::Restart{}, 1.0, 0},
    };
    ReplayState state(1000, 1.0);
    for (const Step& step : steps) {
        state.apply(step.command);
        // Ticks of a tenth of a second, as a window's update loop gives them.
        for (int i = 0; i < static_cast<int>(step.advance * 10 + 0.5); ++i)
            state.advance(0.1);
        EXPECT_EQ(state.shown_frame_number(), step.shown) << step.what;
        EXPECT_EQ(state.shown_playback().n_frames, 1000) << step.what;
        EXPECT_LE(state.shown_playback().frame_index, 999) << step.what;
    }
    EXPECT_EQ(state.broadcast_delay(), replay::kMaxBroadcastDelay);
}

// A record growing at its end keeps the clock where it was.
TEST(ReplayState, GrowingRecordKeepsThePosition) {
    ReplayState state(100, 1.0);
    state.apply(command::Seek{99});
    state.set_frame_count(200);
    EXPECT_EQ(state.shown_frame_number(), 99);
    state.apply(command::Seek{150});
    EXPECT_EQ(state.shown_frame_number(), 150);
}

}  // namespace
}  // namespace tarvella
