/*
 * Holds a list of qualifying rows, draws them as a titled column with the selected drivers
 * highlighted, and turns clicks on a row into a selection command. draw records each row's code
 * and rectangle in rects_, and on_mouse_press tests presses against those, so it can hit only rows
 * as they were last drawn.
 */
#include "panels/lap_time_leaderboard.h"

#include <algorithm>
#include <charconv>

#include "lib/time_format.h"
#include "panels/rgb_color.h"

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
namespace colors = toolkit::colors;

LapTimeLeaderboardComponent::LapTimeLeaderboardComponent(double x_, double width_)
    : x(x_), width(width_) {}

void LapTimeLeaderboardComponent::set_entries(std::optional<std::vector<Entry>> entries) {
    // Absent entries clear the list.
    entries_ = entries ? std::move(*entries) : std::vector<Entry>{};
}

std::vector<LapTimeLeaderboardComponent::Entry> LapTimeLeaderboardComponent::entries_from_results(
    const std::vector<QualiResultRow>& results) {
    std::vector<Entry> entries;
    for (const auto& row : results) {
        Entry entry;
        entry.code = row.code;
        entry.color = row.color;
        // Runs k = 2, 1, 0 and takes the latest segment time present: with only segment 0 set,
        // that text is parsed. A text that is present but does not parse leaves the time empty and
        // still stops the loop, with no fallback to an earlier segment.
        for (std::size_t k = 3; k-- > 0;) {
            const auto& text = row.segment_time(k);
            if (!text)
                continue;
            double seconds = 0;
            const auto [end, ec] =
                std::from_chars(text->data(), text->data() + text->size(), seconds);
            // The whole text must parse: for "83.4s", end stops before the s, so it fails.
            if (ec == std::errc() && end == text->data() + text->size())
                entry.time = format_time(seconds);
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void LapTimeLeaderboardComponent::draw(toolkit::Canvas& canvas, const QualiPanelsView& view) {
    if (!visible)
        return;
    static const std::vector<std::string> kNone;
    const auto& selected = view.selected_drivers ? *view.selected_drivers : kNone;
    const double top = view.window_height - 40;
    canvas.text("Lap Times", {x, top}, {20, true}, colors::WHITE, AnchorX::Left, AnchorY::Top);
    rects_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        const std::string code = entry.code.value_or("");
        // Rows start 30 pixels below the title and step down by row_height.
        const double row_top = top - 30 - static_cast<double>(i) * row_height;
        const toolkit::Rect rect{x, row_top - row_height, x + width, row_top};
        rects_.push_back({code, rect});
        toolkit::Color color = entry.color ? to_color(*entry.color) : colors::WHITE;
        if (std::find(selected.begin(), selected.end(), code) != selected.end()) {
            canvas.filled_rect(rect, colors::LIGHT_GRAY);
            color = colors::BLACK;
        }
        // Without a stored position, the row's place in the list, counted from 1, is shown.
        const int pos = entry.pos.value_or(static_cast<int>(i) + 1);
        canvas.text(std::to_string(pos) + ". " + code, {rect.left + 8, row_top}, {16, false}, color,
                    AnchorX::Left, AnchorY::Top);
        canvas.text(entry.time.value_or(""), {rect.right - 8, row_top}, {14, false}, color,
                    AnchorX::Right, AnchorY::Top);
    }
}

PanelPress LapTimeLeaderboardComponent::on_mouse_press(const QualiPanelsView& view, double px,
                                                       double py, toolkit::MouseButton,
                                                       int modifiers) {
    const auto hit = std::find_if(rects_.begin(), rects_.end(),
                                  [&](const HitBox& box) { return box.rect.contains(px, py); });
    if (hit == rects_.end())
        return {};
    std::vector<std::string> selected =
        view.selected_drivers ? *view.selected_drivers : std::vector<std::string>{};
    // Shift adds or removes the clicked driver. A plain click on the only selected driver clears
    // the selection; any other plain click selects just that driver.
    if (modifiers & toolkit::MOD_SHIFT) {
        const auto it = std::find(selected.begin(), selected.end(), hit->code);
        if (it != selected.end()) {
            selected.erase(it);
        } else {
            selected.push_back(hit->code);
        }
    } else if (selected.size() == 1 && selected.front() == hit->code) {
        selected.clear();
    } else {
        selected = {hit->code};
    }
    // The press is taken only when a row is hit; a miss returns the empty default.
    return {true, {QualiCommand::select(std::move(selected))}};
}

}  // namespace tarvella
