#pragma once
// What both session pickers hand to the viewer: the session labels a weekend
// offers, in each picker's order, and the viewer's command line for a choice.
// Pure except viewer_executable(), which reads the environment and /proc.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvella {

// The seasons both pickers offer, oldest and newest.
inline constexpr int kFirstSeason = 2010;
inline constexpr int kCurrentSeason = 2025;

// Desktop order: "Qualifying", "Race"; when `weekend_type` contains "sprint"
// in any letter case: "Sprint Qualifying", "Qualifying", "Sprint", "Race".
std::vector<std::string> desktop_session_labels(std::string_view weekend_type);

// Terminal order: "Qualifying", "Race"; for a sprint weekend
// "Sprint Qualifying", "Sprint", "Qualifying", "Race".
std::vector<std::string> terminal_session_labels(bool sprint_weekend);

// The terminal picker's sprint test: the type contains "sprint" in lower case.
bool terminal_is_sprint_type(std::string_view weekend_type);

// Viewer flag of a session label: "--qualifying", "--sprint-qualifying",
// "--sprint"; absent for "Race" and for any unknown label.
std::optional<std::string> viewer_session_flag(std::string_view label);

struct ViewerRequest {
    std::optional<int> year;   // left out of the command when absent
    std::optional<int> round;  // left out of the command when absent
    std::string session_label = "Race";
    bool visible_hud = true;    // false adds --no-hud
    bool spoiler_safe = false;  // true adds --spoiler-safe
    bool live = false;          // true adds --live: the session as it runs
};

// Arguments after the executable: "--viewer", "--year" Y, "--round" R, the
// session flag, "--no-hud", "--spoiler-safe", "--live".
std::vector<std::string> viewer_arguments(const ViewerRequest& request);

// The program the pickers start as the viewer: TARVELLA_VIEWER_EXECUTABLE
// when set (tests point it at a stand-in), else this process's own executable.
std::filesystem::path viewer_executable();

}  // namespace tarvella
