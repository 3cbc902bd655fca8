/*
 * Draws a fixed-size telemetry box for each selected driver that has a car in the current frame.
 * Boxes stack downward from first_top and stop before one would reach below min_top.
 * _draw_info_box lays out the header, the live lines and the bars at fixed offsets below the box
 * top. For a car that is out, it draws only the retirement lap and any reason found in the
 * window's map. The static helpers format or scale single values for the box: gap lines, throttle
 * and brake ratios, and the tyre line.
 */
#include "panels/driver_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "panels/leaderboard.h"
#include "panels/race_panel_view.h"
#include "panels/rgb_color.h"
#include "panels/text_fit.h"
#include "tyre_model/tyre_health.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Rect;
namespace colors = toolkit::colors;

constexpr double HEADER_HEIGHT = 30;  // pixels
constexpr double BAR_WIDTH = 20;      // throttle/brake bars, pixels
// Throttle and brake bars stand top right, beside the short speed, gear and
// DRS lines, so that the gap and tyre lines below have the box's full width.
constexpr double BAR_HEIGHT = 64;
// The bars span from 38 to 102 pixels below the box top, beside the speed, gear and DRS lines at
// 55, 80 and 105.
constexpr double BAR_TOP_BELOW = 38;  // pixels below the box top
constexpr double HEALTH_BAR_WIDTH = 180;
constexpr double HEALTH_BAR_HEIGHT = 14;

std::string neighbor_line(const char* prefix, const char* sign, const CarGap& gap) {
    // snprintf cuts a longer line to 95 characters; the caller passes "+" for ahead or "-" for
    // behind.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s (%s): %s%.2fs (%.1fm)", prefix, gap.code.c_str(), sign,
                  gap.seconds, gap.metres);
    return buf;
}

double clamp01(double v) {
    // NaN becomes 0 before the clamp, so such a value draws an empty bar.
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

}  // namespace

DriverInfoComponent::DriverInfoComponent(double left_, double width_, double min_top_)
    : left(left_), width(width_), min_top(min_top_) {}

std::pair<std::string, std::string> DriverInfoComponent::neighbor_lines(const CarView& car) {
    // Each side keeps its N/A text unless the car has that neighbour.
    std::pair<std::string, std::string> lines{"Ahead: N/A", "Behind: N/A"};
    if (car.ahead)
        lines.first = neighbor_line("Ahead", "+", *car.ahead);
    if (car.behind)
        lines.second = neighbor_line("Behind", "-", *car.behind);
    return lines;
}

double DriverInfoComponent::throttle_ratio(double throttle) {
    return clamp01(throttle / 100.0);
}

double DriverInfoComponent::brake_ratio(double brake) {
    // Values above 1 are read as percentages: 60 gives 0.6, 0.6 stays 0.6, and exactly 1 stays a
    // full bar.
    return clamp01(brake > 1 ? brake / 100.0 : brake);
}

double DriverInfoComponent::first_top(const RacePanelView& window) {
    constexpr double kWeatherPanelBottom = 300;  // pixels below the top: offset 170 + height 130
    // Example: a 900-pixel window with weather gives 900 - 300 - 30 = 570; without weather it
    // gives 700.
    return window.has_weather ? window.height() - kWeatherPanelBottom - WEATHER_CLEARANCE
                              : window.height() - 200;
}

void DriverInfoComponent::draw(const RacePanelView& window, toolkit::Canvas& canvas) const {
    const Selection& selection = window.state->selection();
    if (selection.empty())
        return;
    double top = first_top(window);
    // With a first top of 570 and min_top 70, the first box spans 570 to 360 and the second 350 to
    // 140; a third would end at -80, below 70, so the loop stops.
    for (const auto& code : selection.drivers()) {
        const CarView* car = window.frame->car(code);
        if (car == nullptr)
            continue;  // not in this frame: the next driver takes the slot
        if (top - BOX_HEIGHT < min_top)
            break;
        _draw_info_box(canvas, *car, top, window.retirement_reasons);
        top -= BOX_HEIGHT + BOX_GAP;
    }
}

std::string DriverInfoComponent::retired_line(const CarView& car) {
    return "Retired on lap " + std::to_string(car.entry->lap);
}

std::string DriverInfoComponent::tyre_line(const toolkit::Canvas& canvas,
                                           const TyreHealthRecord& record, toolkit::Font font,
                                           double width) {
    // The full text is kept when it fits; otherwise at most one leading compound name is shortened
    // before fitted_text cuts the end.
    std::string text = format_degradation_text(record);
    if (canvas.text_width(text, font) <= width)
        return text;
    // The long compound names first give way to their short forms.
    static constexpr std::pair<const char*, const char*> kShort[] = {{"INTERMEDIATE", "INTER"},
                                                                     {"HYPERSOFT", "HYPER"},
                                                                     {"ULTRASOFT", "ULTRA"},
                                                                     {"SUPERSOFT", "SUPER"},
                                                                     {"SUPERHARD", "S-HARD"}};
    for (const auto& [name, short_name] : kShort) {
        // Only a name at the very start is replaced: "HYPERSOFT ..." becomes "HYPER ...".
        if (text.starts_with(name)) {
            text = short_name + text.substr(std::strlen(name));
            break;
        }
    }
    return fitted_text(canvas, text, font, width);
}

void DriverInfoComponent::_draw_info_box(
    toolkit::Canvas& canvas, const CarView& car, double top,
    const std::map<std::string, std::string, std::less<>>* reasons) const {
    const DriverEntry& entry = *car.entry;
    const std::string& code = car.code;
    const double bottom = top - BOX_HEIGHT;
    const double right = left + width;
    // Rect corners are left, bottom, right, top with y growing upward, so each later line sits a
    // fixed distance below top.
    const Rect box{left, bottom, right, top};

    const Color driver_color = to_color(car.color);

    canvas.filled_rect(box, Color(0, 0, 0, 200));
    canvas.outlined_rect(box, driver_color, 2);

    canvas.filled_rect(Rect{left, top - HEADER_HEIGHT, right, top}, driver_color);
    // Black or white, whichever reads on the team's colour.
    canvas.text(
        fitted_text(canvas, "Driver: " + code + (car.out() ? "  OUT" : ""), {14, true}, width - 20),
        {left + 10, top - HEADER_HEIGHT / 2}, {14, true}, text_color_on(driver_color),
        AnchorX::Left, AnchorY::Center);

    const double text_x = left + 15;
    // An out car keeps its header, marked "  OUT", and returns before any live value, gap or bar
    // is drawn.
    if (car.out()) {
        // A stopped car has no live values: when it stopped, and why.
        canvas.text(retired_line(car), {text_x, top - 55}, {12, true}, colors::WHITE, AnchorX::Left,
                    AnchorY::Center);
        // The reasons map is optional; a car missing from it gets only the lap line.
        if (reasons) {
            if (const auto reason = reasons->find(code); reason != reasons->end())
                canvas.text(fitted_text(canvas, reason->second, {12, false}, right - 8 - text_x),
                            {text_x, top - 80}, {12, false}, colors::LIGHT_GRAY, AnchorX::Left,
                            AnchorY::Center);
        }
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Speed: %.0f km/h",
                  std::isnan(entry.speed) ? 0.0 : double(entry.speed));
    canvas.text(buf, {text_x, top - 55}, {12, false}, colors::WHITE, AnchorX::Left,
                AnchorY::Center);
    canvas.text("Gear: " + std::to_string(entry.gear), {text_x, top - 80}, {12, false},
                colors::WHITE, AnchorX::Left, AnchorY::Center);

    const char* drs_text = "DRS: OFF";
    Color drs_color = colors::GRAY;
    if (car.drs == DrsState::Open) {
        drs_text = "DRS: ON";
        drs_color = colors::GREEN;
    } else if (car.drs == DrsState::Available) {
        drs_text = "DRS: AVAIL";
        drs_color = colors::YELLOW;
    }
    canvas.text(drs_text, {text_x, top - 105}, {12, true}, drs_color, AnchorX::Left,
                AnchorY::Center);

    const double line_width = right - 8 - text_x;
    const auto [ahead, behind] = neighbor_lines(car);
    // Too long (a lapped car's gap): the metres go first, then the end is cut.
    const auto shortened = [&](const std::string& line) {
        // rfind takes the last " (", which must come after the first ')' so the code's own
        // parenthesis is never taken for the metres. In "Ahead (XXX): +1.80s (100.0m)" the cut
        // falls before "(100.0m)", while "Ahead: N/A" has no " (" and is only fitted.
        const auto metres = line.rfind(" (");
        if (canvas.text_width(line, {11, false}) > line_width && metres != std::string::npos &&
            metres > line.find(')'))
            return fitted_text(canvas, line.substr(0, metres), {11, false}, line_width);
        return fitted_text(canvas, line, {11, false}, line_width);
    };
    canvas.text(shortened(ahead), {text_x, top - 130}, {11, false}, colors::LIGHT_GRAY,
                AnchorX::Left, AnchorY::Center);
    canvas.text(shortened(behind), {text_x, top - 152}, {11, false}, colors::LIGHT_GRAY,
                AnchorX::Left, AnchorY::Center);

    // A faulty health record costs only the health bar (the window reports
    // the error once).
    if (car.tyre_health) {
        const TyreHealthRecord& record = *car.tyre_health;
        // The bar's size, fill width and colour come from the tyre model. The grey back is drawn
        // first, the fill only when its width is positive, and the white outline last.
        const HealthBar bar =
            format_tyre_health_bar(record.health, HEALTH_BAR_WIDTH, HEALTH_BAR_HEIGHT);
        const Rect bar_rect{text_x, top - 180 - bar.height / 2, text_x + bar.width,
                            top - 180 + bar.height / 2};
        canvas.filled_rect(bar_rect, Color(50, 50, 50));
        if (bar.fill_width > 0) {
            canvas.filled_rect(
                Rect{bar_rect.left, bar_rect.bottom, bar_rect.left + bar.fill_width, bar_rect.top},
                to_color(bar.color));
        }
        canvas.outlined_rect(bar_rect, colors::WHITE, 1);
        // The tyre line sits 18 pixels below the bar's centre and gets the same width as the gap
        // lines.
        canvas.text(tyre_line(canvas, record, {10, false}, line_width), {text_x, top - 198},
                    {10, false}, colors::LIGHT_GRAY, AnchorX::Left, AnchorY::Center);
    }

    // Each bar fills upward from its bottom in proportion to ratio; a zero ratio leaves only the
    // dark back, and the label's baseline is 12 pixels below it.
    const auto draw_bar = [&](double centre_x, double ratio, Color fill, const char* label) {
        const Rect back{centre_x - BAR_WIDTH / 2, top - BAR_TOP_BELOW - BAR_HEIGHT,
                        centre_x + BAR_WIDTH / 2, top - BAR_TOP_BELOW};
        canvas.filled_rect(back, colors::DARK_GRAY);
        if (ratio > 0)
            canvas.filled_rect(
                Rect{back.left, back.bottom, back.right, back.bottom + BAR_HEIGHT * ratio}, fill);
        canvas.text(label, {centre_x, back.bottom - 12}, {10, false}, colors::WHITE,
                    AnchorX::Center, AnchorY::Baseline);
    };
    // The two 20-pixel bars are centred 65 and 35 pixels in from the right edge, 30 apart.
    draw_bar(right - 65, throttle_ratio(entry.throttle), colors::GREEN, "THR");
    draw_bar(right - 35, brake_ratio(entry.brake), colors::RED, "BRK");
}

}  // namespace tarvella
