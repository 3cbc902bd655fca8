/*
 * Draws one telemetry box per selected driver in the current frame, stacked downward from just
 * under the weather panel until the next box would cross min_top. Each box shows a header in the
 * driver's colour, speed, gear and DRS state. It then shows the gaps to the cars ahead and behind,
 * read from the leaderboard's progress-ordered entries, so those gaps match the leaderboard's own.
 * Next comes a tyre health bar from the degradation provider when the window has one. Vertical
 * throttle and brake bars sit at the right.
 */
#include "ui_components/driver_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>

#include "tyre_model/tyre_health.h"
#include "ui_components/leaderboard.h"
#include "ui_components/race_window_base.h"
#include "ui_components/rgb_color.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Rect;
namespace colors = toolkit::colors;

constexpr double HEADER_HEIGHT = 30;  // pixels
constexpr double BAR_WIDTH = 20;      // throttle/brake bars, pixels
constexpr double BAR_HEIGHT = 80;
constexpr double HEALTH_BAR_WIDTH = 180;
constexpr double HEALTH_BAR_HEIGHT = 14;

// Gap text uses the same metres and seconds conversion as the leaderboard. For example, a progress
// difference of 555.6 world units is 55.56 m and 1.00 s, giving "Ahead (ABC): +1.00s (55.6m)".
std::string neighbor_line(const char* prefix, const char* sign, const LeaderboardEntry& self,
                          const LeaderboardEntry& neighbor) {
    const double metres = gap_metres(self.progress, neighbor.progress);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s (%s): %s%.2fs (%.1fm)", prefix, neighbor.code.c_str(), sign,
                  gap_seconds(metres), metres);
    return buf;
}

// NaN maps to 0, so a missing value draws an empty bar instead of a full one.
double clamp01(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

}  // namespace

DriverInfoComponent::DriverInfoComponent(double left_, double width_, double min_top_)
    : left(left_), width(width_), min_top(min_top_) {}

// Entries are in progress order, so the previous element is the car ahead and the next one is the
// car behind. The first car keeps "Ahead: N/A" and the last keeps "Behind: N/A". A code missing
// from the list, or no leaderboard at all, keeps both lines as N/A.
std::pair<std::string, std::string> DriverInfoComponent::neighbor_lines(
    const RaceWindowBase& window, const std::string& code) {
    std::pair<std::string, std::string> lines{"Ahead: N/A", "Behind: N/A"};
    if (!window.leaderboard_comp)
        return lines;
    const auto& entries = window.leaderboard_comp->entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const LeaderboardEntry& e) { return e.code == code; });
    if (it == entries.end())
        return lines;
    if (it != entries.begin())
        lines.first = neighbor_line("Ahead", "+", *it, *(it - 1));
    if (it + 1 != entries.end())
        lines.second = neighbor_line("Behind", "-", *it, *(it + 1));
    return lines;
}

// Throttle is a percentage, so 75 becomes 0.75 and anything over 100 clamps to 1.
double DriverInfoComponent::throttle_ratio(double throttle) {
    return clamp01(throttle / 100.0);
}

// Brake values above 1 are read as percentages (80 becomes 0.8). Values up to 1 are taken as
// fractions already (0.5 stays 0.5, and 1 means full).
double DriverInfoComponent::brake_ratio(double brake) {
    return clamp01(brake > 1 ? brake / 100.0 : brake);
}

void DriverInfoComponent::draw(RaceWindowBase& window, toolkit::Canvas& canvas) {
    std::vector<std::string> codes;
    // The multi-selection list wins. The single selected driver is used only when that list is
    // empty.
    if (!window.selected_drivers.empty())
        codes = window.selected_drivers;
    else if (window.selected_driver)
        codes = {*window.selected_driver};
    if (codes.empty() || window.frames.empty())
        return;

    const Frame& frame = window.current_frame();

    // The first box starts 20 px below the weather panel's bottom edge. If that edge is absent or
    // 0, it starts 200 px below the window's top.
    double top = window.weather_bottom && *window.weather_bottom != 0 ? *window.weather_bottom - 20
                                                                      : window.height() - 200;
    for (const auto& code : codes) {
        const DriverEntry* entry = frame.driver(code);
        if (entry == nullptr)
            continue;  // not in this frame: the next driver takes the slot
        // The check stops the stack before it overruns min_top. Every later driver is dropped too,
        // not just this one.
        if (top - BOX_HEIGHT < min_top)
            break;
        _draw_info_box(window, canvas, code, *entry, frame, top);
        top -= BOX_HEIGHT + BOX_GAP;
    }
}

void DriverInfoComponent::_draw_info_box(RaceWindowBase& window, toolkit::Canvas& canvas,
                                         const std::string& code, const DriverEntry& entry,
                                         const Frame& frame, double top) {
    const double bottom = top - BOX_HEIGHT;
    const double right = left + width;
    const Rect box{left, bottom, right, top};

    // Drivers without an entry in driver_colors get a gray header and outline.
    Color driver_color = colors::GRAY;
    if (const auto it = window.driver_colors.find(code); it != window.driver_colors.end())
        driver_color = to_color(it->second);

    canvas.filled_rect(box, Color(0, 0, 0, 200));
    canvas.outlined_rect(box, driver_color, 2);

    canvas.filled_rect(Rect{left, top - HEADER_HEIGHT, right, top}, driver_color);
    canvas.text("Driver: " + code, {left + 10, top - HEADER_HEIGHT / 2}, {14, true}, colors::BLACK,
                AnchorX::Left, AnchorY::Center);

    const double text_x = left + 15;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Speed: %.0f km/h",
                  std::isnan(entry.speed) ? 0.0 : double(entry.speed));
    canvas.text(buf, {text_x, top - 55}, {12, false}, colors::WHITE, AnchorX::Left,
                AnchorY::Center);
    canvas.text("Gear: " + std::to_string(entry.gear), {text_x, top - 80}, {12, false},
                colors::WHITE, AnchorX::Left, AnchorY::Center);

    const int drs = entry.drs;
    const char* drs_text = "DRS: OFF";
    Color drs_color = colors::GRAY;
    // Codes 10, 12 and 14 read as ON and 8 as AVAIL. Every other value falls back to OFF in gray.
    if (drs == 10 || drs == 12 || drs == 14) {
        drs_text = "DRS: ON";
        drs_color = colors::GREEN;
    } else if (drs == 8) {
        drs_text = "DRS: AVAIL";
        drs_color = colors::YELLOW;
    }
    canvas.text(drs_text, {text_x, top - 105}, {12, true}, drs_color, AnchorX::Left,
                AnchorY::Center);

    const auto [ahead, behind] = neighbor_lines(window, code);
    canvas.text(ahead, {text_x, top - 130}, {11, false}, colors::LIGHT_GRAY, AnchorX::Left,
                AnchorY::Center);
    canvas.text(behind, {text_x, top - 152}, {11, false}, colors::LIGHT_GRAY, AnchorX::Left,
                AnchorY::Center);

    if (window.degradation_integrator) {
        // A faulty health record must not cost the rest of the box.
        try {
            const auto record = window.degradation_integrator->get_health_for_frame(code, frame);
            if (record) {
                const HealthBar bar =
                    format_tyre_health_bar(record->health, HEALTH_BAR_WIDTH, HEALTH_BAR_HEIGHT);
                // The bar is centred 180 px below the box top, using the height that
                // format_tyre_health_bar returns.
                const Rect bar_rect{text_x, top - 180 - bar.height / 2, text_x + bar.width,
                                    top - 180 + bar.height / 2};
                canvas.filled_rect(bar_rect, Color(50, 50, 50));
                // The fill is skipped at zero width, so a worn-out tyre shows only the dark
                // background and the outline.
                if (bar.fill_width > 0) {
                    canvas.filled_rect(Rect{bar_rect.left, bar_rect.bottom,
                                            bar_rect.left + bar.fill_width, bar_rect.top},
                                       to_color(bar.color));
                }
                canvas.outlined_rect(bar_rect, colors::WHITE, 1);
                canvas.text(format_degradation_text(*record), {text_x, top - 198}, {10, false},
                            colors::LIGHT_GRAY, AnchorX::Left, AnchorY::Center);
            }
        } catch (const std::exception& e) {
            // Only std::exception is caught. The message goes to stdout, and the throttle and
            // brake bars below are still drawn.
            std::cout << "Error displaying driver info: " << e.what() << std::endl;
        }
    }

    // Each bar grows upward from 35 px above the box bottom. A ratio of 0.5 on the 80 px bar fills
    // 40 px. The label sits 15 px above the bottom.
    const auto draw_bar = [&](double centre_x, double ratio, Color fill, const char* label) {
        const Rect back{centre_x - BAR_WIDTH / 2, bottom + 35, centre_x + BAR_WIDTH / 2,
                        bottom + 35 + BAR_HEIGHT};
        canvas.filled_rect(back, colors::DARK_GRAY);
        if (ratio > 0)
            canvas.filled_rect(
                Rect{back.left, back.bottom, back.right, back.bottom + BAR_HEIGHT * ratio}, fill);
        canvas.text(label, {centre_x, bottom + 15}, {10, false}, colors::WHITE, AnchorX::Center,
                    AnchorY::Baseline);
    };
    draw_bar(right - 65, throttle_ratio(entry.throttle), colors::GREEN, "THR");
    draw_bar(right - 35, brake_ratio(entry.brake), colors::RED, "BRK");
}

}  // namespace tarvella
