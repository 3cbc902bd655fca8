#include "windows/race_layout.h"

#include <algorithm>
#include <cmath>

namespace tarvella {

namespace {

constexpr double kEdge = 20;           // pixels from the window's edges
constexpr double kGap = 10;            // pixels between neighbouring parts
constexpr double kTextsWidth = 300;    // widest status text ("VIRTUAL SAFETY CAR", 24 pt bold)
constexpr double kLapTextWidth = 170;  // "Lap: 57/57" at 24 pt, with room
constexpr double kLapTextDepth = 34;   // 24 pt line, 40 px below the top
constexpr double kTextsDepth = 79;     // time (20 pt) and status (24 pt) lines below it
constexpr double kBannerHeight = 60;   // as the banner draws it
constexpr double kBannerMaxWidth = 900;
constexpr double kColumnWidth = 240;  // weather panel and driver boxes
constexpr double kWeatherTop = 170;   // below the window's top
constexpr double kWeatherHeight = 130;
constexpr double kRowHeight = 25;
constexpr double kHelpBaseline = 40;      // the legend's help line
constexpr double kProgressBottom = 30;    // progress bar, its lap numbers below
constexpr double kProgressTop = 71;       // flag strips and retirement marks above it
constexpr double kSpeedBoxHalf = 72;      // half the speed box at its widest
constexpr double kWeatherClearance = 30;  // weather panel to the first driver box

}  // namespace

double hud_scale(double width, double height, std::optional<double> ui_scale) {
    const double automatic = std::min(width / 1280, height / 720);
    const double s = ui_scale && std::isfinite(*ui_scale) ? *ui_scale : automatic;
    return std::clamp(s, 1.0, 3.0);
}

double panel_scale(double width, double height, std::optional<double> ui_scale) {
    // The tower's scale at 1920 x 1080, where the rest of the HUD is at home.
    constexpr double kTowerScaleAtHome = 1920.0 / 1280;
    const double room = std::max(1.0, std::min(width / 1280, height / 720));
    return std::clamp(hud_scale(width, height, ui_scale) / kTowerScaleAtHome, 1.0, room);
}

RaceLayout scaled(const RaceLayout& l, double s) {
    const auto up = [s](const toolkit::Rect& r) {
        return toolkit::Rect{r.left * s, r.bottom * s, r.right * s, r.top * s};
    };
    RaceLayout out = l;
    for (toolkit::Rect* r :
         {&out.lap_text, &out.texts, &out.banner, &out.leaderboard, &out.weather, &out.driver_boxes,
          &out.help_line, &out.progress_bar, &out.controls, &out.map, &out.race_control})
        *r = up(*r);
    return out;
}

RaceLayout race_layout(const RaceLayoutInput& in) {
    RaceLayout l;
    const double w = in.width;
    const double h = in.height;

    // Right column: the leaderboard from its title down to the lap-1 note.
    const double board_left = std::max(kEdge, w - in.right_ui_margin + 12);
    const double rows_bottom = in.leaderboard_bottom.value_or(
        h - 70 - static_cast<double>(in.cars) * kRowHeight - 20 - 14);
    l.leaderboard = {board_left, rows_bottom, std::min(w - 2, board_left + in.leaderboard_width),
                     h - 40 + 4};

    // Left column.
    l.lap_text = {kEdge, h - 40 - kLapTextDepth, kEdge + kLapTextWidth + in.lap_badge_width,
                  h - 40 + 4};
    l.texts = {kEdge, h - 76 - kTextsDepth, kEdge + kTextsWidth, h - 76};
    l.weather = {kEdge, h - kWeatherTop - kWeatherHeight, kEdge + kColumnWidth, h - kWeatherTop};
    l.help_line = {kEdge, kHelpBaseline - 18, kEdge + 160, kHelpBaseline + 8};
    const double boxes_top = l.weather.bottom - kWeatherClearance;
    l.driver_boxes = {kEdge, l.help_line.top + kGap, kEdge + kColumnWidth, boxes_top};

    // Banner: between the lap text and the leaderboard, at most 900 wide.
    const double banner_left = l.lap_text.right + kGap;
    const double banner_right = board_left - kGap;
    const double banner_width = std::min(kBannerMaxWidth, banner_right - banner_left);
    const double banner_centre =
        std::clamp(w / 2, banner_left + banner_width / 2, banner_right - banner_width / 2);
    l.banner = {banner_centre - banner_width / 2, h - 10 - kBannerHeight,
                banner_centre + banner_width / 2, h - 10};

    // Bottom: the controls bar centred, the progress bar between the columns.
    const double centre = w / 2;
    const double spacing = std::max(w * 70 / 1920, RaceLayout::kButtonSize + 12);
    const double box_offset =
        std::max(w * 200 / 1920, RaceLayout::kButtonSize / 2 + 12 + kSpeedBoxHalf);
    const double half_button = RaceLayout::kButtonSize / 2;
    l.controls = {centre - spacing - half_button - 8,
                  RaceLayout::kControlsCentreY - half_button - 8,
                  centre + spacing + box_offset + kSpeedBoxHalf + 4,
                  RaceLayout::kControlsCentreY + half_button + 8};
    l.progress_bar = {in.left_ui_margin, kProgressBottom - 16,
                      w - in.right_ui_margin + in.leaderboard_width, kProgressTop};

    // The map: above the controls, below the banner, between the columns.
    l.map = {in.left_ui_margin, l.controls.top + kGap, w - in.right_ui_margin,
             l.banner.bottom - kGap};
    if (in.race_control_panel) {
        const double width = std::min(RaceControlPanel::MAX_WIDTH, l.map.width());
        l.race_control = {l.map.left, l.map.bottom, l.map.left + width,
                          l.map.bottom + RaceControlPanel::HEIGHT};
        l.map.bottom = l.race_control.top + kGap;
    }
    return l;
}

}  // namespace tarvella
