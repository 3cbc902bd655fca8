/*
 * Turns the window's progress-ordered entries into the running-order panel. set_entries recomputes
 * the leader and interval gaps keyed by driver code. Then draw lays out the title, the two mode
 * buttons and one row per car in display order, recording each button and row hit box as it goes.
 * on_mouse_press uses those boxes from the last draw to flip the gap modes or change the
 * selection, and writes both back to the window. The next draw reads the window's flags and
 * selection again, so the window holds the lasting state.
 */
#include "ui_components/leaderboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ui_components/race_window_base.h"
#include "ui_components/rgb_color.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Point;
using toolkit::Rect;
namespace colors = toolkit::colors;

constexpr double BUTTON_RADIUS = 10;  // pixels
constexpr double ICON_SIZE = 16;      // pixels
// This is about 0.31, the opacity of the worn (upper) part of the tyre icon.
constexpr double DIM_ICON_OPACITY = 80.0 / 255.0;
constexpr double DEFAULT_TYRE_LIFE = 30;  // laps, when the compound's longest stint is unknown

// Formats with one decimal and a leading plus. For example, 1.26 becomes "+1.3s".
std::string format_gap(double seconds) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "+%.1fs", seconds);
    return buf;
}

}  // namespace

// The tyre textures are loaded here only, and the gap Text object is built once and then reused
// for every row.
LeaderboardComponent::LeaderboardComponent(double x_, double width_, bool visible_)
    : visible(visible_),
      x(x_),
      width(width_),
      _tyre_textures(toolkit::load_texture_folder(toolkit::find_data_folder("images/tyres"))),
      _gap_text("", 0, 0, colors::LIGHT_GRAY, 12, false, AnchorX::Right, AnchorY::Top) {}

void LeaderboardComponent::set_entries(std::vector<LeaderboardEntry> new_entries) {
    entries = std::move(new_entries);
    // Recomputing here keeps computed_gaps and computed_neighbor_gaps in step with entries. Both
    // maps are cleared first, so codes from the previous frame do not linger.
    _calculate_gaps();
}

void LeaderboardComponent::_calculate_gaps() {
    computed_gaps.clear();
    computed_neighbor_gaps.clear();
    if (entries.empty())
        return;
    // The first entry is taken as the leader, which relies on entries arriving with the greatest
    // progress first.
    const double leader_progress = entries.front().progress;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LeaderboardEntry& entry = entries[i];
        NeighborGaps neighbor;
        if (i == 0) {
            computed_gaps[entry.code] = 0.0;
        } else {
            // Example: leader progress 12000 and this car 11444.4 differ by 555.6 world units.
            // That is 55.56 m, stored as 1.0 s. A repeated code overwrites the earlier entry in
            // both maps.
            computed_gaps[entry.code] = gap_seconds(gap_metres(leader_progress, entry.progress));
            const LeaderboardEntry& ahead = entries[i - 1];
            const double metres = gap_metres(entry.progress, ahead.progress);
            neighbor.ahead = NeighborGap{ahead.code, metres, gap_seconds(metres)};
        }
        computed_neighbor_gaps[entry.code] = std::move(neighbor);
    }
}

// The returned pointers point into entries, so they are valid only until the next set_entries
// replaces the vector.
std::vector<const LeaderboardEntry*> LeaderboardComponent::display_order() const {
    std::vector<const LeaderboardEntry*> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries)
        rows.push_back(&entry);
    const bool past_lap_one = std::any_of(
        entries.begin(), entries.end(), [](const LeaderboardEntry& e) { return e.driver.lap > 1; });
    // On lap 1 the laps and distances are unreliable (cars start behind the
    // line), so progress order stands until someone has completed a lap.
    if (past_lap_one) {
        // A stable sort keeps progress order among cars with the same lap and distance. Otherwise
        // the higher lap ranks first, then the greater distance into the lap.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const LeaderboardEntry* a, const LeaderboardEntry* b) {
                             if (a->driver.lap != b->driver.lap)
                                 return a->driver.lap > b->driver.lap;
                             return a->driver.dist > b->driver.dist;
                         });
    }
    return rows;
}

// Example: 2.0 gives "2.0" and -1.0 gives "-1.0", while 1.5, NaN and infinity give no key, so no
// icon is drawn.
std::optional<std::string> LeaderboardComponent::tyre_icon_key(double tyre) {
    // Between two compounds the resampled code is fractional and has no icon.
    if (!std::isfinite(tyre) || tyre != std::trunc(tyre))
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.0", static_cast<int>(tyre));
    return std::string(buf);
}

double LeaderboardComponent::tyre_health_ratio(RaceWindowBase& window,
                                               const LeaderboardEntry& entry) const {
    // With a provider, its health is used directly. For example, 85 gives 0.85. A missing record
    // or an empty replay counts as a fresh tyre (1.0).
    if (window.degradation_integrator) {
        if (window.frames.empty())
            return 1.0;
        const auto record =
            window.degradation_integrator->get_health_for_frame(entry.code, window.current_frame());
        return record ? record->health / 100.0 : 1.0;
    }
    const double tyre = entry.driver.tyre;
    double max_life = DEFAULT_TYRE_LIFE;
    if (std::isfinite(tyre)) {
        // The compound code is truncated to an int to look up its longest stint. Unknown codes
        // keep the 30-lap default.
        const auto it = window.max_tyre_life.find(static_cast<int>(tyre));
        if (it != window.max_tyre_life.end())
            max_life = it->second;
    }
    if (max_life <= 0)
        return 1.0;
    const double life = std::isnan(entry.driver.tyre_life) ? 0.0 : entry.driver.tyre_life;
    // Example: 12 laps against a 30-lap maximum gives 0.6. A NaN age counts as new, and ages
    // beyond the maximum clamp to 0.
    return std::clamp(1.0 - life / max_life, 0.0, 1.0);
}

void LeaderboardComponent::draw(RaceWindowBase& window, toolkit::Canvas& canvas) {
    if (!visible)
        return;
    // The window's list overwrites the local one on every draw, so the window holds the selection
    // between frames.
    selected = window.selected_drivers;

    const double y0 = window.height() - 40;
    canvas.text("Leaderboard", Point{x, y0}, {20, true}, colors::WHITE, AnchorX::Left,
                AnchorY::Top);

    // Flags stored on the window override the local ones, so the choice survives a rebuilt
    // component. When both are on, interval mode is kept.
    if (window.leaderboard_show_gaps)
        show_gaps = *window.leaderboard_show_gaps;
    if (window.leaderboard_show_neighbor_gaps)
        show_neighbor_gaps = *window.leaderboard_show_neighbor_gaps;
    if (show_gaps && show_neighbor_gaps)
        show_gaps = false;  // interval mode wins

    // Draws a round toggle 15 px below the title line, green when on and gray when off. It returns
    // the square around the circle, which on_mouse_press uses as the hit box.
    const auto draw_button = [&](double cx, const char* letter, bool on) {
        const double cy = y0 - 15;
        canvas.filled_circle({cx, cy}, BUTTON_RADIUS,
                             on ? Color(50, 150, 50) : Color(100, 100, 100));
        canvas.outlined_circle({cx, cy}, BUTTON_RADIUS,
                               on ? Color(80, 200, 80) : Color(150, 150, 150), 2);
        canvas.text(letter, {cx, cy}, {12, true}, colors::WHITE, AnchorX::Center, AnchorY::Center);
        return Rect{cx - BUTTON_RADIUS, cy - BUTTON_RADIUS, cx + BUTTON_RADIUS, cy + BUTTON_RADIUS};
    };
    neighbor_toggle_rect = draw_button(x + width - 40, "I", show_neighbor_gaps);
    gap_toggle_rect = draw_button(x + width - 10, "L", show_gaps);

    const auto rows = display_order();
    // Hit boxes are rebuilt every draw, so clicks always match the rows as drawn in display order.
    rects.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LeaderboardEntry& entry = *rows[i];
        // Row i hangs 30 px below the title, then i row heights lower. With the default 25 px
        // rows, row 2 has its top at y0 - 80.
        const double top = y0 - 30 - static_cast<double>(i) * row_height;
        const Rect row{x, top - row_height, x + width, top};
        rects.push_back({entry.code, row});

        const bool is_selected =
            std::find(selected.begin(), selected.end(), entry.code) != selected.end();
        if (is_selected)
            canvas.filled_rect(row, colors::LIGHT_GRAY);
        const Color text_color = is_selected ? colors::BLACK : to_color(entry.color);

        // A car whose data ended exactly on the line keeps rel_dist 1.
        std::string label = std::to_string(i + 1) + ". " + entry.code;
        if (entry.driver.rel_dist == 1.0f)
            label += "   OUT";
        canvas.text(label, {row.left, top}, {16, false}, text_color, AnchorX::Left, AnchorY::Top);

        // Gaps are looked up by code, so they stay based on progress order even when the display
        // order differs.
        std::string gap;
        if (show_neighbor_gaps) {
            // In interval mode the first displayed row shows "-". A car with no stored car ahead
            // gets an empty string, and no label is drawn for it.
            if (i == 0) {
                gap = "-";
            } else if (const auto it = computed_neighbor_gaps.find(entry.code);
                       it != computed_neighbor_gaps.end() && it->second.ahead) {
                gap = format_gap(it->second.ahead->seconds);
            }
        } else if (show_gaps) {
            if (const auto it = computed_gaps.find(entry.code); it != computed_gaps.end())
                gap = std::abs(it->second) < 1e-06 ? "-" : format_gap(it->second);
        }
        if ((show_neighbor_gaps || show_gaps) && !gap.empty()) {
            _gap_text.text = gap;
            _gap_text.x = row.right - 36;
            _gap_text.y = top;
            _gap_text.color = is_selected ? colors::BLACK : colors::LIGHT_GRAY;
            _gap_text.draw(canvas);
        }

        const auto key = tyre_icon_key(entry.driver.tyre);
        const auto icon = key ? _tyre_textures.find(*key) : _tyre_textures.end();
        // A missing key or a null texture skips the rest of the row's decorations: the icon, the
        // age and the DRS dot.
        if (icon == _tyre_textures.end() || !icon->second)
            continue;
        const Point centre{row.right - 10, top - 12};
        const Rect icon_rect{centre.x - ICON_SIZE / 2, centre.y - ICON_SIZE / 2,
                             centre.x + ICON_SIZE / 2, centre.y + ICON_SIZE / 2};
        const double health = tyre_health_ratio(window, entry);
        canvas.texture(*icon->second, icon_rect, DIM_ICON_OPACITY);
        // Redraw the icon bright through a clip covering the bottom `health`
        // share, so the bright part shrinks downward as the tyre wears.
        if (ICON_SIZE * health > 0) {
            // Truncating to whole pixels makes the bright part grow in steps. For example, health
            // 0.6 on the 16 px icon clips to trunc(9.6) = 9 px.
            const double clip_left = std::trunc(centre.x - ICON_SIZE / 2);
            const double clip_bottom = std::trunc(centre.y - ICON_SIZE / 2);
            canvas.set_clip(Rect{clip_left, clip_bottom, clip_left + ICON_SIZE,
                                 clip_bottom + std::trunc(ICON_SIZE * health)});
            canvas.texture(*icon->second, icon_rect, 1.0);
            canvas.reset_clip();
        }

        const double life = entry.driver.tyre_life;
        const std::string age =
            std::isfinite(life) ? std::to_string(static_cast<long long>(life)) : "0";
        canvas.text(age, {centre.x + 8, centre.y - 8}, {8, true}, colors::WHITE, AnchorX::Center,
                    AnchorY::Center);

        // The dot turns green for DRS codes of 10 and above. Any other value, including 8, stays
        // gray.
        const bool drs_open = entry.driver.drs != 0 && entry.driver.drs >= 10;
        canvas.filled_circle({centre.x - 20, centre.y}, 4, drs_open ? colors::GREEN : colors::GRAY);
    }

    // The warning sits 20 px below where the last row ends. It shows whenever the first displayed
    // car is on lap 1.
    if (!rows.empty() && rows.front()->driver.lap == 1) {
        const double note_top = y0 - 30 - static_cast<double>(entries.size()) * row_height - 20;
        canvas.text("May be inaccurate during Lap 1", {x, note_top}, {12, false}, colors::YELLOW,
                    AnchorX::Left, AnchorY::Top);
    }
}

bool LeaderboardComponent::on_mouse_press(RaceWindowBase& window, double px, double py,
                                          toolkit::MouseButton, int modifiers) {
    // A hidden panel has nothing on screen to click.
    if (!visible)
        return false;
    // Both buttons are checked before the rows. Before the first draw their boxes are unset and
    // cannot be hit.
    if (neighbor_toggle_rect && neighbor_toggle_rect->contains(px, py)) {
        if (show_neighbor_gaps) {
            show_neighbor_gaps = false;
            window.leaderboard_show_neighbor_gaps = false;
        } else {
            show_neighbor_gaps = true;
            show_gaps = false;
            window.leaderboard_show_neighbor_gaps = true;
            window.leaderboard_show_gaps = false;
        }
        return true;
    }
    if (gap_toggle_rect && gap_toggle_rect->contains(px, py)) {
        if (show_gaps) {
            show_gaps = false;
            window.leaderboard_show_gaps = false;
        } else {
            show_gaps = true;
            show_neighbor_gaps = false;
            window.leaderboard_show_gaps = true;
            window.leaderboard_show_neighbor_gaps = false;
        }
        return true;
    }
    for (const auto& row : rects) {
        if (!row.rect.contains(px, py))
            continue;
        // Shift adds or removes this driver from a multi-selection. A plain click on the only
        // selected driver clears the selection. Any other plain click selects that driver alone.
        if (modifiers & toolkit::MOD_SHIFT) {
            const auto it = std::find(selected.begin(), selected.end(), row.code);
            if (it != selected.end())
                selected.erase(it);
            else
                selected.push_back(row.code);
        } else if (selected.size() == 1 && selected.front() == row.code) {
            selected.clear();
        } else {
            selected = {row.code};
        }
        window.selected_drivers = selected;
        // The single selection follows the last driver in the list, or becomes empty when the list
        // is empty.
        window.selected_driver =
            selected.empty() ? std::nullopt : std::optional<std::string>(selected.back());
        return true;
    }
    // Returning false lets the window offer the press to the next component.
    return false;
}

}  // namespace tarvella
