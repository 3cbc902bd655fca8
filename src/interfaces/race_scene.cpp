// Drawing one race frame: track by status, DRS zones, finish line, cars and
// labels, the top-left texts, then the HUD panels in their fixed order.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>

#include "interfaces/race_scene.h"
#include "interfaces/tarvella_window.h"
#include "ui_components/rgb_color.h"

namespace tarvella {

namespace {

constexpr double kEdgeWidth = 4;     // pixels
constexpr double kZoneWidth = 6;     // pixels
constexpr double kCarRadius = 6;     // pixels
constexpr double kShortLeader = 45;  // pixels, even running-order index
constexpr double kLongLeader = 75;   // pixels, odd index
constexpr double kLabelGap = 3;      // pixels between leader end and text
constexpr toolkit::Font kLabelFont{10, true};
constexpr toolkit::Color kZoneColor{0, 255, 0};
constexpr double kWeatherPanelBottom = 300;  // pixels below the top: offset 170 + height 130

// Runs one drawing group; an error is reported with the group's prefix and the
// rest of the frame is still drawn.
template <class F>
void guarded(const char* prefix, F&& draw) {
    // Only std::exception and its subclasses are caught; any other thrown type still ends the
    // frame.
    try {
        draw();
    } catch (const std::exception& e) {
        std::cout << prefix << e.what() << std::endl;
    }
}

}  // namespace

// List order decides overlaps. A record without an end time is open-ended, and the end is
// exclusive: a period from 10 to 20 covers t=10 but not t=20.
std::optional<std::string_view> track_status_at(const std::vector<TrackStatusRecord>& statuses,
                                                double t) {
    for (const TrackStatusRecord& record : statuses) {
        if (record.start_time <= t && (!record.end_time || t < *record.end_time)) {
            return std::string_view(record.status);
        }
    }
    return std::nullopt;
}

// Codes compare as strings. An absent or unlisted code gets grey edges and no text. Code "7" gets
// the orange edge colour of "6" but no status text.
TrackStatusStyle track_status_style(std::optional<std::string_view> code) {
    using namespace toolkit::colors;
    if (code == "2")
        return {{220, 180, 0}, "YELLOW FLAG", YELLOW};
    if (code == "4")
        return {{180, 100, 30}, "SAFETY CAR", BROWN};
    if (code == "5")
        return {{200, 30, 30}, "RED FLAG", RED};
    if (code == "6")
        return {{200, 130, 50}, "VIRTUAL SAFETY CAR", ORANGE};
    if (code == "7")
        return {{200, 130, 50}, "", WHITE};
    return {{150, 150, 150}, "", WHITE};
}

std::string format_race_time(double t) {
    // Negative times count as zero and fractions are cut off: 3725.9 gives 3725 s, which prints as
    // 01:02:05.
    const long long total = t > 0 ? static_cast<long long>(std::floor(t)) : 0;
    char buffer[32];
    // Hours are not wrapped, and %02lld only sets a minimum width, so 100 hours prints as
    // 100:00:00.
    std::snprintf(buffer, sizeof(buffer), "%02lld:%02lld:%02lld", total / 3600, (total % 3600) / 60,
                  total % 60);
    return buffer;
}

std::string race_time_text(double t, double playback_speed) {
    return "Race Time: " + format_race_time(t) + " (x" + format_speed(playback_speed) + ")";
}

std::string lap_text_for(int leader_lap, std::optional<int> total_laps) {
    std::string text = "Lap: " + std::to_string(leader_lap);
    if (total_laps)
        text += "/" + std::to_string(*total_laps);
    return text;
}

// ---- the frame ---------------------------------------------------------------

void TarvellaWindow::on_draw(toolkit::Canvas& canvas) {
    // An opaque background covers every pixel, so clearing first is wasted work.
    if (!bg_texture || !bg_texture->is_opaque())
        canvas.clear(toolkit::colors::BLACK);
    // The background is stretched over the whole window at its current size on every frame.
    if (bg_texture) {
        guarded("Error drawing background: ", [&] {
            canvas.texture(*bg_texture,
                           {0, 0, static_cast<double>(width()), static_cast<double>(height())});
        });
    }

    if (frames.empty())
        return;  // nothing to replay; the window stays black
    const Frame& frame = current_frame();
    // The status is looked up at the frame's own time, so the edge colour and status text follow
    // the replay position.
    const TrackStatusStyle style = track_status_style(track_status_at(track_statuses, frame.t));

    // The call order sets the layering: track edges first, then DRS zones, then the finish line,
    // with the cars on top.
    guarded("Error drawing track: ", [&] { _draw_track(canvas, style.edge_color); });
    guarded("Error drawing DRS zones: ", [&] { _draw_drs_zones(canvas); });
    guarded("Error drawing finish line: ", [&] { draw_finish_line(canvas, "R"); });
    guarded("Error drawing drivers: ", [&] { _draw_cars(canvas, frame); });
    // This must run before the texts and the leaderboard, which read _leader_lap and _progress for
    // this frame.
    guarded("Error computing race progress: ", [&] { _compute_progress(frame); });
    // The texts are skipped when the HUD is hidden; the panels below are always called and decide
    // for themselves.
    if (visible_hud) {
        guarded("Error drawing texts: ", [&] { _draw_texts(canvas, frame, style); });
    }

    guarded("Error drawing weather: ", [&] {
        // Weather is set on every frame, so a frame without weather also replaces the previous
        // frame's info.
        weather_comp->set_info(frame.weather);
        weather_comp->draw(*this, canvas);
    });
    // Replaces what the weather panel wrote: the driver panel stacks below this.
    if (frame.weather || has_weather) {
        // This is set when any frame has weather, not just this one, so the driver panel keeps one
        // place while weather comes and goes.
        weather_bottom = height() - kWeatherPanelBottom;
    } else {
        weather_bottom.reset();
    }

    guarded("Error drawing leaderboard: ", [&] {
        std::vector<LeaderboardEntry> feed;
        feed.reserve(frame.drivers.size());
        // Each entry pairs a car with the progress at its own index. A car with no progress value
        // counts as 0 and sorts last.
        for (std::size_t i = 0; i < frame.drivers.size(); ++i) {
            const DriverEntry& car = frame.drivers[i];
            std::string code = car.code.str();
            const Rgb colour = _driver_rgb(code);
            feed.push_back(
                {std::move(code), colour, car, i < _progress.size() ? _progress[i] : 0.0});
        }
        // The sort is stable with progress descending, so cars with equal progress keep the
        // frame's order. For example, two cars at 0 stay as listed.
        std::stable_sort(feed.begin(), feed.end(),
                         [](const auto& a, const auto& b) { return a.progress > b.progress; });
        leaderboard_comp->set_entries(std::move(feed));
        leaderboard_comp->draw(*this, canvas);
    });

    guarded("Error drawing legend: ", [&] { legend_comp->draw(*this, canvas); });
    guarded("Error drawing driver info: ", [&] { driver_info_comp->draw(*this, canvas); });
    guarded("Error drawing progress bar: ", [&] { progress_bar_comp->draw(*this, canvas); });
    guarded("Error drawing controls: ", [&] { race_controls_comp->draw(*this, canvas); });
    guarded("Error drawing session info: ", [&] { session_info_comp->draw(*this, canvas); });
    guarded("Error drawing controls popup: ", [&] { controls_popup_comp->draw(*this, canvas); });
    // These are drawn after every panel so the progress bar's overlays sit above the rest of the
    // HUD.
    guarded("Error drawing progress bar overlays: ",
            [&] { progress_bar_comp->draw_overlays(*this, canvas); });
}

Rgb TarvellaWindow::_driver_rgb(const std::string& code) const {
    const auto found = driver_colors.find(code);
    // A code missing from the colour map is drawn white.
    return found != driver_colors.end() ? found->second : Rgb{255, 255, 255};
}

void TarvellaWindow::_draw_track(toolkit::Canvas& canvas, toolkit::Color edge_color) {
    // Each edge is drawn only when it has at least two points to join.
    if (track.screen_inner_points.size() > 1) {
        canvas.polyline(track.screen_inner_points, edge_color, kEdgeWidth);
    }
    if (track.screen_outer_points.size() > 1) {
        canvas.polyline(track.screen_outer_points, edge_color, kEdgeWidth);
    }
}

void TarvellaWindow::_draw_drs_zones(toolkit::Canvas& canvas) {
    if (!toggle_drs_zones)
        return;
    const TrackGeometry& g = track.geometry;
    // Zones index the outer edge. Using the shorter of the x and y lists keeps every index inside
    // both lists.
    const auto edge_points = static_cast<int>(std::min(g.x_outer.size(), g.y_outer.size()));
    for (const DrsZone& zone : g.drs_zones) {
        // The member buffer is reused for each zone, so only its contents are reset.
        _zone_points.clear();
        // Zone ends are clamped to the edge. A zone from 5 to 900 on an 800-point edge draws
        // points 5 to 799. A zone that leaves fewer than two points is not drawn.
        const int last = std::min(zone.end.index, edge_points - 1);
        for (int i = std::max(0, zone.start.index); i <= last; ++i) {
            _zone_points.push_back(world_to_screen(g.x_outer[i], g.y_outer[i]));
        }
        if (_zone_points.size() >= 2)
            canvas.polyline(_zone_points, kZoneColor, kZoneWidth);
    }
}

void TarvellaWindow::_draw_cars(toolkit::Canvas& canvas, const Frame& frame) {
    const ReferenceLine& ref = track.reference;
    for (std::size_t i = 0; i < frame.drivers.size(); ++i) {
        const DriverEntry& car = frame.drivers[i];
        const Point screen = world_to_screen(car.x, car.y);
        const std::string_view code = car.code.view();
        const toolkit::Color colour = to_color(_driver_rgb(std::string(code)));  // 3 chars: no heap

        bool selected = false;
        // A non-empty multi-driver selection takes precedence; selected_driver is consulted only
        // when that list is empty.
        if (!selected_drivers.empty()) {
            selected = std::find(selected_drivers.begin(), selected_drivers.end(), code) !=
                       selected_drivers.end();
        } else if (selected_driver) {
            selected = *selected_driver == code;
        }

        // A label is placed along the track normal at the nearest reference point, so no car gets
        // a label while the reference line is empty.
        if ((show_driver_labels || selected) && !ref._ref_xs.empty()) {
            const std::size_t nearest = ref.nearest_index(car.x, car.y);
            const Point normal =
                track.transform.screen_direction(ref._ref_nx[nearest], ref._ref_ny[nearest]);
            // Alternating the leader length by index staggers the labels of cars that sit next to
            // each other in the frame's list.
            const double leader = i % 2 == 0 ? kShortLeader : kLongLeader;
            const Point label{screen.x + normal.x * leader, screen.y + normal.y * leader};
            canvas.line(screen, label, colour, 1);
            // The text is anchored on the side the normal points to, so it always extends away
            // from the car.
            if (normal.x >= 0) {
                canvas.text(code, {label.x + kLabelGap, label.y}, kLabelFont, colour,
                            toolkit::AnchorX::Left, toolkit::AnchorY::Center);
            } else {
                canvas.text(code, {label.x - kLabelGap, label.y}, kLabelFont, colour,
                            toolkit::AnchorX::Right, toolkit::AnchorY::Center);
            }
        }
        // The dot is drawn after the leader line, so it covers the line's start.
        canvas.filled_circle(screen, kCarRadius, colour);
    }
}

void TarvellaWindow::_compute_progress(const Frame& frame) {
    // Progress and the leader lap are rebuilt on every frame. With no drivers the lap stays at 1.
    _progress.assign(frame.drivers.size(), 0.0);
    _leader_lap = 1;
    double best = 0;
    for (std::size_t i = 0; i < frame.drivers.size(); ++i) {
        const DriverEntry& car = frame.drivers[i];
        const double projected = _project_to_reference(car.x, car.y);
        // Example: lap 3 with 1200 units projected on a 5000-unit reference line gives 2*5000+1200
        // = 11200.
        _progress[i] = race_progress(car.lap, projected, track.reference._ref_total_length);
        // The first car seeds the best value even at progress 0. A later car must strictly beat
        // it, so a tie keeps the earlier car's lap.
        if (i == 0 || _progress[i] > best) {
            best = _progress[i];
            _leader_lap = car.lap;
        }
    }
}

void TarvellaWindow::_draw_texts(toolkit::Canvas& canvas, const Frame& frame,
                                 const TrackStatusStyle& style) {
    lap_text.text = lap_text_for(_leader_lap, total_laps);
    time_text.text = race_time_text(frame.t, playback_speed);
    status_text.text = style.text;
    status_text.color = style.text_color;
    lap_text.draw(canvas);
    time_text.draw(canvas);
    // Codes with no status text leave the status line undrawn.
    if (!status_text.text.empty())
        status_text.draw(canvas);
}

}  // namespace tarvella
