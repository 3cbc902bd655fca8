#pragma once
// Where each part of the race window's HUD goes for a window size: one pure
// function, so that a table of window sizes can check that nothing overlaps.
// Pixels, origin bottom-left, y up. No Qt.
//
// Columns: the left one holds the top-left texts, the weather panel, the
// driver boxes and the help line; the right one the leaderboard. The session
// banner sits at the top between the lap text and the leaderboard; the
// progress bar and the controls bar share the bottom. The map gets what is
// left in the middle.

#include <cstddef>
#include <optional>

#include "panels/race_control_panel.h"
#include "toolkit/canvas.h"

namespace tarvella {

struct RaceLayoutInput {
    double width = 1280;
    double height = 720;
    std::size_t cars = 20;
    double left_ui_margin = 340;     // pixels kept free for the left column
    double right_ui_margin = 260;    // pixels kept free for the leaderboard
    double leaderboard_width = 240;  // pixels (the timing tower is wider)
    // The bottom of the leaderboard's area when it is not the standard
    // leaderboard's (the timing tower's rows), pixels.
    std::optional<double> leaderboard_bottom;
    // The race-control messages are shown (M).
    bool race_control_panel = false;
    // Room the lap line needs beside the lap text (a live window's badge),
    // pixels; the banner starts after it.
    double lap_badge_width = 0;
};

struct RaceLayout {
    toolkit::Rect lap_text;      // "Lap: 5/57" and a live badge, top left
    toolkit::Rect texts;         // race time and track status, below the lap text
    toolkit::Rect banner;        // session banner
    toolkit::Rect leaderboard;   // title, buttons and rows (and the lap-1 note)
    toolkit::Rect weather;       // weather panel
    toolkit::Rect driver_boxes;  // the column the driver boxes stack into
    toolkit::Rect help_line;     // the legend's clickable line
    toolkit::Rect progress_bar;  // bar, flag strips, lap numbers and its legend
    toolkit::Rect controls;      // playback buttons and the speed box
    toolkit::Rect map;           // the free area the track is fitted into
    // Race-control messages: at the bottom of the middle, above the controls,
    // the map moved up above it; empty (0 x 0) while the panel is hidden.
    toolkit::Rect race_control;

    static constexpr double kControlsCentreY = 100;
    static constexpr double kButtonSize = 40;
};

RaceLayout race_layout(const RaceLayoutInput& input);

// How much larger than at 1280 x 720 the scaled parts of the HUD are drawn
// (the timing tower): `ui_scale` when given (the setting), else the window's
// size against 1280 x 720, the smaller of the two ratios; always 1 to 3.
// Sizes are window pixels: a high-density screen (device pixel ratio 2)
// draws the same layout with twice the device pixels, so it needs no scale
// of its own.
double hud_scale(double width, double height, std::optional<double> ui_scale = std::nullopt);

// How much larger than at 1920 x 1080 the rest of the HUD (texts, weather,
// banner, driver boxes, controls, progress bar, legend, help popup, standard
// leaderboard) is drawn: the timing tower's scale over its scale at
// 1920 x 1080, never below 1 and never more than leaves the layout a window
// of at least 1280 x 720. So 1 up to 1920 x 1080, 4/3 at 2560 x 1440 and 2
// at 3840 x 2160, where the HUD covers as much of the screen as at
// 1920 x 1080. That HUD is laid out by race_layout() for the window's size
// divided by this scale, and drawn through a canvas that scales it back.
double panel_scale(double width, double height, std::optional<double> ui_scale = std::nullopt);

// `layout` (laid out for a window `scale` times smaller) in window pixels.
RaceLayout scaled(const RaceLayout& layout, double scale);

// True when two rectangles share more than an edge.
inline bool overlaps(const toolkit::Rect& a, const toolkit::Rect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace tarvella
