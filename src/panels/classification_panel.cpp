/*
 * Draws the end-of-race classification as a box centred over a given area, and hit-tests presses
 * against the same geometry. place stores the area, and boxes derives the panel rectangle, close
 * button and row height from it and a row count. draw and on_mouse_press both call boxes, so a
 * press must pass the same row count as the last draw for its hit boxes to match what was drawn.
 * The public closed flag hides the panel and stops it taking presses; nothing here clears it.
 */
#include "panels/classification_panel.h"

#include <algorithm>
#include <cmath>

#include "panels/rgb_color.h"
#include "panels/text_fit.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Font;
using toolkit::Rect;
namespace colors = toolkit::colors;

// Alpha 240 of 255 leaves the map faintly visible under the panel.
constexpr Color kBackground{14, 14, 18, 240};
constexpr Color kBorder{200, 200, 205};
constexpr Color kFastest{170, 70, 230};  // the colour timing screens give a fastest lap
constexpr double kWidth = 420;           // pixels
constexpr double kTitleHeight = 36;
constexpr double kHeaderHeight = 20;
constexpr double kFooterHeight = 28;
constexpr double kPad = 12;
constexpr double kMaxRow = 24, kMinRow = 13;  // row heights, pixels

}  // namespace

// Trace: result "DNF" with no lap and reason "Gearbox" gives "DNF · Gearbox". With neither lap nor
// reason, the result stands alone.
std::string ClassificationPanel::retirement_text(const ClassifiedCar& car) {
    std::string text = car.result;
    if (car.retired_on_lap)
        text += " · lap " + std::to_string(*car.retired_on_lap);
    if (car.reason)
        text += " · " + *car.reason;
    return text;
}

ClassificationPanel::Boxes ClassificationPanel::boxes(std::size_t rows) const {
    // Zero rows are sized as one row.
    const auto n = static_cast<double>(std::max<std::size_t>(rows, 1));
    const double chrome = kTitleHeight + kHeaderHeight + kFooterHeight + kPad;
    // Example: area height 500 with 20 rows leaves 404 after the 96 px of chrome, so floor(20.2)
    // gives 20 px rows and a 496 px panel. With 40 rows, 10.1 floors to 10 and is raised to 13, so
    // the panel is 616 px, taller than the area.
    const double row_h = std::clamp(std::floor((area_.height() - chrome) / n), kMinRow, kMaxRow);
    const double height = chrome + n * row_h;
    // At most 420 wide, but at least 200 even in a narrower area: an area 300 wide gives 300, and
    // one 150 wide gives 200.
    const double width = std::min(kWidth, std::max(area_.width(), 200.0));
    const double cx = (area_.left + area_.right) / 2;
    const double cy = (area_.bottom + area_.top) / 2;
    const Rect box{std::round(cx - width / 2), std::round(cy - height / 2),
                   std::round(cx + width / 2), std::round(cy + height / 2)};
    // Close button: an X in a square, top right.
    const double s = 22;
    // y grows upward, so the title band runs from box.top down 36 px. The 22 px square is centred
    // in that band, 6 px in from the right edge.
    const Rect close{box.right - kPad / 2 - s, box.top - kTitleHeight / 2 - s / 2,
                     box.right - kPad / 2, box.top - kTitleHeight / 2 + s / 2};
    return {box, close, row_h};
}

void ClassificationPanel::draw(toolkit::Canvas& canvas, const std::vector<ClassifiedCar>& rows,
                               const std::optional<FastestLap>& fastest) const {
    if (closed || rows.empty())
        return;
    const auto [box, close, row_h] = boxes(rows.size());
    const double width = box.width();
    canvas.filled_rect(box, kBackground);
    canvas.outlined_rect(box, kBorder, 1);

    canvas.text(TITLE, {box.left + kPad, box.top - kTitleHeight / 2}, Font{16, true}, colors::WHITE,
                AnchorX::Left, AnchorY::Center);
    canvas.filled_rect(close, Color(60, 60, 66));
    // Two diagonals inset 6 px from the square's corners form the X.
    canvas.line({close.left + 6, close.bottom + 6}, {close.right - 6, close.top - 6}, colors::WHITE,
                2);
    canvas.line({close.left + 6, close.top - 6}, {close.right - 6, close.bottom + 6}, colors::WHITE,
                2);

    // Columns.
    const double x_pos = box.left + kPad + 24;  // right edge of the position
    const double x_code = box.left + kPad + 34;
    const double x_laps = box.left + kPad + 140;  // right edge
    const double x_result = box.left + kPad + 158;
    const double x_mark = box.right - kPad;  // right edge of the fastest-lap badge
    const Font head{10, true};
    const double head_y = box.top - kTitleHeight - kHeaderHeight / 2;
    canvas.text("POS", {x_pos, head_y}, head, colors::GRAY, AnchorX::Right, AnchorY::Center);
    canvas.text("DRIVER", {x_code, head_y}, head, colors::GRAY, AnchorX::Left, AnchorY::Center);
    canvas.text("LAPS", {x_laps, head_y}, head, colors::GRAY, AnchorX::Right, AnchorY::Center);
    canvas.text("TIME / GAP", {x_result, head_y}, head, colors::GRAY, AnchorX::Left,
                AnchorY::Center);

    // The font follows the row height: 20 px rows give size 11 and a badge font of 8. The floors
    // of 8 and 7 apply to the smallest rows.
    const Font font{std::max(8.0, std::round(row_h * 0.55)), false};
    const Font bold{font.size, true};
    const Font badge_font{std::max(7.0, font.size - 3), true};
    // The badge is the width of "FL" plus 4 px on each side.
    const double badge_w = canvas.text_width("FL", badge_font) + 8;
    // Rows start below the title and header bands and step down by row_h.
    double top = box.top - kTitleHeight - kHeaderHeight;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ClassifiedCar& car = rows[i];
        const double y = top - row_h / 2;
        // Odd rows get a faint white tint so lines can be followed across the table.
        if (i % 2 == 1)
            canvas.filled_rect({box.left + 1, top - row_h, box.right - 1, top},
                               Color(255, 255, 255, 14));
        // A car counts as retired when retired_on_lap is set. It then gets grey text and
        // retirement_text instead of the bare result.
        const bool retired = car.retired_on_lap.has_value();
        const Color plain = retired ? colors::GRAY : colors::WHITE;
        canvas.text(std::to_string(car.position), {x_pos, y}, font, plain, AnchorX::Right,
                    AnchorY::Center);
        canvas.text(car.code, {x_code, y}, bold,
                    with_min_contrast(to_color(car.color), kBackground.with_alpha(255), 4.5),
                    AnchorX::Left, AnchorY::Center);
        canvas.text(std::to_string(car.laps), {x_laps, y}, font, plain, AnchorX::Right,
                    AnchorY::Center);
        // When the car has the fastest lap, the result column loses the badge width plus a 6 px
        // gap, and fitted_text gets only what remains.
        const double result_right = car.fastest_lap ? x_mark - badge_w - 6 : x_mark;
        const std::string result = retired ? retirement_text(car) : car.result;
        canvas.text(fitted_text(canvas, result, font, result_right - x_result), {x_result, y}, font,
                    plain, AnchorX::Left, AnchorY::Center);
        if (car.fastest_lap) {
            // Example: 20 px rows with a badge font of 8 give min(16, 12.8) = 12.8 px.
            const double bh = std::min(row_h - 4, badge_font.size * 1.6);
            canvas.filled_rect({x_mark - badge_w, y - bh / 2, x_mark, y + bh / 2}, kFastest);
            canvas.text("FL", {x_mark - badge_w / 2, y}, badge_font, colors::WHITE, AnchorX::Center,
                        AnchorY::Center);
        }
        top -= row_h;
    }

    if (fastest) {
        const std::string line = "Fastest lap: " + fastest->code + " " +
                                 format_race_duration(fastest->seconds) + " (lap " +
                                 std::to_string(fastest->lap) + ")";
        // The footer line is centred 20 px above the bottom, with a 10 px swatch at the left and
        // the text 16 px after it.
        const double y = box.bottom + kFooterHeight / 2 + kPad / 2;
        canvas.filled_rect({box.left + kPad, y - 5, box.left + kPad + 10, y + 5}, kFastest);
        canvas.text(fitted_text(canvas, line, Font{11, false}, width - 2 * kPad - 16),
                    {box.left + kPad + 16, y}, Font{11, false}, colors::LIGHT_GRAY, AnchorX::Left,
                    AnchorY::Center);
    }
}

bool ClassificationPanel::on_mouse_press(double x, double y, std::size_t rows) {
    if (closed || rows == 0)
        return false;
    // The boxes are recomputed from the layout rather than recorded while drawing. The close
    // button is checked first because it lies inside the panel.
    const Boxes at = boxes(rows);
    if (at.close.contains(x, y)) {
        closed = true;
        return true;
    }
    // Any press inside the panel is taken; a press outside it returns false.
    return at.panel.contains(x, y);
}

}  // namespace tarvella
