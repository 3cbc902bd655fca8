/*
 * Draws the running-order panel and turns clicks on it into commands. Every position comes from
 * the window height and the panel's x and width. button_centre puts the buttons 55 pixels below
 * the window top, row_box stacks the rows downward from rows_top, and icon_centre and
 * drs_dot_centre lay out the tyre block leftward from a row's right edge. draw and on_mouse_press
 * build their boxes with the same helpers from the same view, so a click lands on what was painted
 * there. The gap label reuses one mutable Text, which lets draw stay const.
 */
#include "panels/leaderboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "panels/compound_mark.h"
#include "panels/race_panel_view.h"
#include "panels/rgb_color.h"
#include "replay/race_result.h"
#include "toolkit/text.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Point;
using toolkit::Rect;
namespace colors = toolkit::colors;

// Also sets the click area, because circle_box turns it into a 20-pixel square round the centre,
// so the square's corners outside the circle still count.
constexpr double BUTTON_RADIUS = 10;  // pixels
constexpr toolkit::Font NAME_FONT{16, false};
constexpr toolkit::Font LETTER_FONT{9, true};
constexpr toolkit::Font AGE_FONT{11, true};
// The hub of the tyre pictures (images/tyres), under the compound letter.
constexpr Color HUB_COLOR{45, 45, 50};

constexpr double BUTTON_ROW_DEPTH = 15;  // pixels from the title's top to the buttons' centre

// Square around a button circle, as left, bottom, right, top. For example, centre (1200, 745)
// gives (1190, 735, 1210, 755).
Rect circle_box(Point centre) {
    return {centre.x - BUTTON_RADIUS, centre.y - BUTTON_RADIUS, centre.x + BUTTON_RADIUS,
            centre.y + BUTTON_RADIUS};
}

// One decimal place and a leading plus, for example 1.234 seconds becomes "+1.2s".
std::string format_gap(double seconds) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "+%.1fs", seconds);
    return buf;
}

}  // namespace

// The tyre pictures are read from the data folder only here. The gap Text starts empty at the
// origin; draw sets its text, position and colour on every row.
LeaderboardComponent::LeaderboardComponent(double x_, double width_, bool shown)
    : visible_(shown),
      x(x_),
      width(width_),
      _tyre_textures(toolkit::load_texture_folder(toolkit::find_data_folder("images/tyres"))),
      _gap_text("", 0, 0, colors::LIGHT_GRAY, 12, false, AnchorX::Right, AnchorY::Baseline) {}

// Counting leftward from the row's right edge: the age column (AGE_WIDTH), 2 pixels, then half the
// icon. A row ending at 1240 gives x = 1240 - 18 - 2 - 10 = 1210. The vertical centre is floored
// to a whole pixel.
Point LeaderboardComponent::icon_centre(const Rect& row) {
    return {row.right - AGE_WIDTH - 2 - ICON_SIZE / 2, std::floor((row.top + row.bottom) / 2)};
}

// Sits 4 pixels clear of the icon's left edge. In the example above that is 1210 - 10 - 4 - 4 =
// 1192.
Point LeaderboardComponent::drs_dot_centre(const Rect& row) {
    return {icon_centre(row).x - ICON_SIZE / 2 - 4 - DRS_DOT_RADIUS, icon_centre(row).y};
}

// For example 2.0 gives "2.0", while 1.5 or NaN give no key, so no icon.
std::optional<std::string> LeaderboardComponent::tyre_icon_key(double tyre) {
    // Between two compounds the resampled code is fractional and has no icon.
    if (!std::isfinite(tyre) || tyre != std::trunc(tyre))
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.0", static_cast<int>(tyre));
    return std::string(buf);
}

Point LeaderboardComponent::button_centre(const RacePanelView& window, double from_right) const {
    return {x + width - from_right, window.height() - 40 - BUTTON_ROW_DEPTH};
}

Rect LeaderboardComponent::interval_button_box(const RacePanelView& window) const {
    return circle_box(button_centre(window, 40));
}

Rect LeaderboardComponent::leader_button_box(const RacePanelView& window) const {
    return circle_box(button_centre(window, 10));
}

Rect LeaderboardComponent::tower_button_box(const RacePanelView& window) const {
    return circle_box(button_centre(window, 70));
}

toolkit::Font LeaderboardComponent::title_font(const RacePanelView& window) const {
    // The title shares its line with the T, I and L buttons; in a wide font
    // it would run into the T, so it steps down until it ends clear of it.
    const double room = tower_button_box(window).left - TITLE_CLEARANCE - x;
    // The room runs from the panel's left edge to TITLE_CLEARANCE short of the T box. With the
    // example geometry that is 1160 - 4 - 1000 = 156 pixels.
    return toolkit::font_to_fit(kTitle, {20, true}, room, 14);
}

// Each car's code is paired with the same box draw uses for that index, so a click on a row names
// the car shown there.
std::vector<LeaderboardRowRect> LeaderboardComponent::row_boxes(const RacePanelView& window) const {
    std::vector<LeaderboardRowRect> rows;
    const std::vector<CarView>& cars = window.frame->cars;
    rows.reserve(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i)
        rows.push_back({cars[i].code, row_box(i, window.height())});
    return rows;
}

Rect LeaderboardComponent::row_box(std::size_t i, double window_height) const {
    // Rows start at rows_top (height - 70) and go down by row_height. With height 800 and i = 2,
    // the top is 680 and the bottom is 655.
    const double top = rows_top(window_height) - static_cast<double>(i) * row_height;
    return {x, top - row_height, x + width, top};
}

// Layers in order: title and buttons, then for each row the highlight, label and gap, then icon,
// letter, age and DRS dot. A row whose tyre has no usable picture stops after the gap.
void LeaderboardComponent::draw(const RacePanelView& window, toolkit::Canvas& canvas) const {
    if (!visible_)
        return;
    const Selection& selection = window.state->selection();
    const GapMode mode = window.state->view().gap_mode;
    const FrameView& view = *window.frame;

    const double y0 = window.height() - 40;
    canvas.text(kTitle, Point{x, y0}, title_font(window), colors::WHITE, AnchorX::Left,
                AnchorY::Top);

    const auto draw_button = [&](Point centre, const char* letter, bool on) {
        canvas.filled_circle(centre, BUTTON_RADIUS, on ? Color(50, 150, 50) : Color(100, 100, 100));
        canvas.outlined_circle(centre, BUTTON_RADIUS,
                               on ? Color(80, 200, 80) : Color(150, 150, 150), 2);
        canvas.text(letter, centre, {12, true}, colors::WHITE, AnchorX::Center, AnchorY::Center);
    };
    draw_button(button_centre(window, 40), "I", mode == GapMode::Interval);
    draw_button(button_centre(window, 10), "L", mode == GapMode::Leader);

    for (std::size_t i = 0; i < view.cars.size(); ++i) {
        const CarView& car = view.cars[i];
        const DriverEntry& driver = *car.entry;
        const Rect row = row_box(i, window.height());
        const double top = row.top;

        // A selected row gets a light grey fill and black text in place of the driver's colour.
        const bool is_selected = selection.contains(car.code);
        if (is_selected)
            canvas.filled_rect(row, colors::LIGHT_GRAY);
        const Color text_color = is_selected ? colors::BLACK : to_color(car.color);

        // For example "3. VER", with "   OUT" added for a car that is out.
        std::string label = std::to_string(car.position) + ". " + car.code;
        if (car.out())
            label += "   OUT";
        canvas.text(label, {row.left, top}, NAME_FONT, text_color, AnchorX::Left, AnchorY::Top);

        // The gap stays empty in GapMode::None, and for a non-leading car with no gap data, so
        // nothing is drawn. The first row shows "-".
        std::string gap;
        if (mode == GapMode::Interval) {
            if (i == 0)
                gap = "-";
            else if (car.ahead)
                gap = format_gap(car.ahead->seconds);
        } else if (mode == GapMode::Leader) {
            if (i == 0)
                gap = "-";
            else if (auto text = leader_gap_text(car))
                gap = std::move(*text);
        }
        if (!gap.empty()) {
            // On the name's baseline, right of it and left of the DRS dot.
            _gap_text.text = gap;
            // Right-anchored 58 pixels in (18 + 2 + 20 + 4 + 8 + 6). Moving down by the font's
            // ascent from the top-anchored name gives the name's baseline.
            _gap_text.x = row.right - GAP_RIGHT_INSET;
            _gap_text.y = top - toolkit::font_metrics(NAME_FONT).ascent;
            _gap_text.color = is_selected ? colors::BLACK : colors::LIGHT_GRAY;
            _gap_text.draw(canvas);
        }

        const auto key = tyre_icon_key(driver.tyre);
        const auto icon = key ? _tyre_textures.find(*key) : _tyre_textures.end();
        // Without a whole compound code, a matching key or a non-null picture, the row skips the
        // icon, the letter, the age and the DRS dot.
        if (icon == _tyre_textures.end() || !icon->second)
            continue;
        const Point centre = icon_centre(row);
        const Rect icon_rect{centre.x - ICON_SIZE / 2, centre.y - ICON_SIZE / 2,
                             centre.x + ICON_SIZE / 2, centre.y + ICON_SIZE / 2};
        // The whole icon is drawn dim first; the bright part is drawn over it.
        canvas.texture(*icon->second, icon_rect, WORN_ICON_OPACITY);
        // Redraw the icon bright through a clip covering the bottom share, so
        // the bright part shrinks downward as the tyre wears.
        if (ICON_SIZE * car.tyre_share > 0) {
            // Clip edges are truncated to whole pixels. For example, a tyre_share of 0.63 leaves
            // trunc(12.6) = 12 bright pixels up from the bottom.
            const double clip_left = std::trunc(centre.x - ICON_SIZE / 2);
            const double clip_bottom = std::trunc(centre.y - ICON_SIZE / 2);
            canvas.set_clip(Rect{clip_left, clip_bottom, clip_left + ICON_SIZE,
                                 clip_bottom + std::trunc(ICON_SIZE * car.tyre_share)});
            canvas.texture(*icon->second, icon_rect, 1.0);
            // Without this reset, later rows and text would stay clipped.
            canvas.reset_clip();
        }

        // The compound letter at full strength on the hub, however worn the tyre.
        const CompoundMark mark = compound_mark(static_cast<int>(driver.tyre));
        // The hub disc's radius is 0.27 × 20 = 5.4 pixels.
        canvas.filled_circle(centre, ICON_SIZE * 0.27, HUB_COLOR);
        // Letters longer than one character drop to 6 pt so they fit on the hub. The band colour
        // is adjusted to keep at least MIN_TEXT_CONTRAST against the hub.
        canvas.text(mark.letter, centre,
                    std::strlen(mark.letter) > 1 ? toolkit::Font{6, true} : LETTER_FONT,
                    with_min_contrast(mark.band, HUB_COLOR, MIN_TEXT_CONTRAST), AnchorX::Center,
                    AnchorY::Center);

        // The age right of the icon, inside the row; dark on a selected row.
        const double life = driver.tyre_life;
        // A finite age is truncated, so 12.8 shows "12"; NaN or infinity shows "0".
        const std::string age =
            std::isfinite(life) ? std::to_string(static_cast<long long>(life)) : "0";
        canvas.text(age, {row.right - AGE_WIDTH / 2, centre.y}, AGE_FONT,
                    is_selected ? colors::BLACK : colors::WHITE, AnchorX::Center, AnchorY::Center);

        // Green only when DRS is Open; any other state is grey.
        canvas.filled_circle(drs_dot_centre(row), DRS_DOT_RADIUS,
                             car.drs == DrsState::Open ? colors::GREEN : colors::GRAY);
    }

    if (!view.cars.empty() && view.cars.front().entry->lap == 1) {
        // The note goes 20 pixels below the last row. With height 800 and 20 cars: 730 - 500 - 20
        // = 210.
        const double note_top = bottom(window.height(), view.cars.size());
        canvas.text("May be inaccurate during Lap 1", {x, note_top}, {12, false}, colors::YELLOW,
                    AnchorX::Left, AnchorY::Top);
    }
}

PressResult LeaderboardComponent::on_mouse_press(const RacePanelView& window, double px, double py,
                                                 toolkit::MouseButton, int modifiers) {
    // A hidden panel has nothing on screen to click.
    if (!visible_)
        return PressResult::ignored();
    const GapMode mode = window.state->view().gap_mode;
    // Clicking the mode that is already on asks for GapMode::None; otherwise the click switches to
    // that mode.
    if (interval_button_box(window).contains(px, py)) {
        return PressResult::asks(
            command::SetGapMode{mode == GapMode::Interval ? GapMode::None : GapMode::Interval});
    }
    if (leader_button_box(window).contains(px, py)) {
        return PressResult::asks(
            command::SetGapMode{mode == GapMode::Leader ? GapMode::None : GapMode::Leader});
    }
    // The row boxes are rebuilt from the current frame on every press.
    for (const auto& row : row_boxes(window)) {
        if (row.rect.contains(px, py))
            return PressResult::asks(
                command::ClickDriver{row.code, (modifiers & toolkit::MOD_SHIFT) != 0});
    }
    return PressResult::ignored();
}

}  // namespace tarvella
