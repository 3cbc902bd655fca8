/*
 * Lays out, draws and hit-tests the segment chooser using only the window's QualiPanelsView,
 * keeping no state besides its size. geometry centres the box in the window, and rows lists the
 * chosen driver's timed segments with their click rectangles. Both draw and on_mouse_press rebuild
 * this layout on every call, so clicks are tested against the rows as drawn. Presses come back as
 * QualiCommands for the window to carry out.
 */
#include "panels/qualifying_segment_selector.h"

#include <charconv>
#include <cmath>

#include "lib/time_format.h"

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
namespace colors = toolkit::colors;

namespace {

// Returns the first results row with this code, or null when there is no record or no such driver.
const QualiResultRow* row_of(const QualiPanelsView& view, const std::string& code) {
    if (!view.data)
        return nullptr;
    for (const auto& row : view.data->results) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// Accepts only text that is wholly a number: "83.456" gives 83.456, while "1:23.456" or "" gives
// nothing, because parsing must reach the end.
std::optional<double> seconds_of(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

QualifyingSegmentSelectorComponent::Geometry QualifyingSegmentSelectorComponent::geometry(
    const QualiPanelsView& view) const {
    // The centre and half sizes are floored to whole pixels. For example, a 1281 x 721 window with
    // a 400 x 300 box gives centre (640, 360), left 440, right 840, top 510 and bottom 210.
    const double cx = std::floor(view.window_width / 2.0);
    const double cy = std::floor(view.window_height / 2.0);
    const double half_w = std::floor(width / 2.0);
    const double half_h = std::floor(height / 2.0);
    return {cx, cy, cx - half_w, cx + half_w, cy + half_h, cy - half_h};
}

std::vector<QualifyingSegmentSelectorComponent::Row> QualifyingSegmentSelectorComponent::rows(
    const QualiPanelsView& view) const {
    std::vector<Row> out;
    if (!view.selected_driver)
        return out;
    const QualiResultRow* row = row_of(view, *view.selected_driver);
    if (!row)
        return out;
    const Geometry g = geometry(view);
    // Rows are stacked by how many came before, not by segment index, so a segment without a time
    // leaves no gap. With top 510, the first row spans 380..430 and the second 320..370.
    for (std::size_t k = 0; k < QUALI_SEGMENTS.size(); ++k) {
        const auto& time = row->segment_time(k);
        if (!time)
            continue;
        const double row_top = g.top - 80 - static_cast<double>(out.size()) * 60;
        out.push_back({std::string(QUALI_SEGMENTS[k]), *time,
                       toolkit::Rect{g.left + 20, row_top - 50, g.right - 20, row_top}});
    }
    return out;
}

void QualifyingSegmentSelectorComponent::draw(toolkit::Canvas& canvas,
                                              const QualiPanelsView& view) const {
    if (!view.selected_driver)
        return;
    const Geometry g = geometry(view);
    const toolkit::Rect box{g.cx - width / 2, g.cy - height / 2, g.cx + width / 2,
                            g.cy + height / 2};
    canvas.filled_rect(box, {40, 40, 40, 230});
    canvas.outlined_rect(box, colors::WHITE, 2);
    canvas.text("Qualifying Sessions - " + *view.selected_driver, {g.left + 20, g.top - 30},
                {18, true}, colors::WHITE, AnchorX::Left, AnchorY::Center);
    for (const Row& row : rows(view)) {
        const double row_top = row.hit.top;
        const double cy = row_top - 25;
        const toolkit::Rect cell{g.cx - (width - 40) / 2, cy - 25, g.cx + (width - 40) / 2,
                                 cy + 25};
        canvas.filled_rect(cell, {60, 60, 60});
        canvas.outlined_rect(cell, colors::WHITE, 1);
        canvas.text(row.segment, {g.left + 30, row_top - 20}, {16, true}, colors::WHITE,
                    AnchorX::Left, AnchorY::Center);
        // A stored time that is a plain number of seconds is formatted as a lap time; any other
        // text is shown as stored.
        const auto seconds = seconds_of(row.time_text);
        canvas.text(seconds ? format_time(*seconds) : row.time_text, {g.right - 30, row_top - 20},
                    {14, false}, colors::WHITE, AnchorX::Right, AnchorY::Center);
    }
    const toolkit::Point close{g.right - 30, g.top - 30};
    canvas.filled_rect({close.x - 10, close.y - 10, close.x + 10, close.y + 10}, colors::RED);
    canvas.text("\u00d7", close, {16, true}, colors::WHITE, AnchorX::Center, AnchorY::Center);
}

PanelPress QualifyingSegmentSelectorComponent::on_mouse_press(const QualiPanelsView& view, double x,
                                                              double y, toolkit::MouseButton,
                                                              int) const {
    // While no driver is selected, the press is left unconsumed.
    if (!view.selected_driver)
        return {};
    const Geometry g = geometry(view);
    const auto close = QualiCommand::select({});
    if (x >= g.right - 40 && x <= g.right - 20 && y >= g.top - 40 && y <= g.top - 20)
        return {true, {close}};
    for (const Row& row : rows(view)) {
        // A row asks to load its lap and then clears the selection, in that order; clearing the
        // selection closes the chooser.
        if (row.hit.contains(x, y))
            return {true, {QualiCommand::load(*view.selected_driver, row.segment), close}};
    }
    // Any other click, inside or outside the box, is consumed with no command, so nothing beneath
    // the open chooser receives it.
    return {true, {}};
}

}  // namespace tarvella
