// ReplayState applies commands; the one decoding of track-status and DRS codes.

#include "replay/replay_state.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarvella
