// Drawing one race frame: track by status, DRS zones, finish line, cars and
// labels, the top-left texts, then the HUD panels in their fixed order.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>

#include "panels/rgb_color.h"
#include "toolkit/scaled_canvas.h"
#include "windows/race_scene.h"
#include "windows/tarvella_window.h"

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
constexpr double kGhostRadius = 9;  // pixels: around a car's 6 px dot
constexpr toolkit::Font kGhostFont{11, true};
constexpr toolkit::Color kGhostBadge{0, 0, 0, 200};

// Runs one drawing group; an error is reported with the group's prefix and the
// rest of the frame is still drawn.
template <class F>
void guarded(const Reporter& report, const char* prefix, F&& draw) {
    try {
        draw();
    } catch (const std::exception& e) {
        report_line(report, std::string(prefix) + e.what());
    }
}

}  // namespace

TrackStatusStyle track_status_style(TrackStatus status) {
    using namespace toolkit::colors;
    switch (status) {
        case TrackStatus::Yellow:
            return {{220, 180, 0}, "YELLOW FLAG", YELLOW};
        case TrackStatus::SafetyCar:
            return {{180, 100, 30}, "SAFETY CAR", BROWN};
        case TrackStatus::RedFlag:
            return {{200, 30, 30}, "RED FLAG", RED};
        case TrackStatus::Vsc:
            return {{200, 130, 50}, "VIRTUAL SAFETY CAR", ORANGE};
        case TrackStatus::VscEnding:
            return {{200, 130, 50}, "", WHITE};
        case TrackStatus::Green:
            break;
    }
    return {{150, 150, 150}, "", WHITE};
}

std::string format_race_time(double t) {
    const long long total = t > 0 ? static_cast<long long>(std::floor(t)) : 0;
    char buffer[32];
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

std::string session_time_text(double t, double playback_speed) {
    return "Session Time: " + format_race_time(t) + " (x" + format_speed(playback_speed) + ")";
}

std::string qualifying_part_text(int part, bool sprint) {
    return (sprint ? "SQ" : "Q") + std::to_string(part);
}

// ---- the frame ---------------------------------------------------------------

void TarvellaWindow::on_draw(toolkit::Canvas& canvas) {
    const auto draw_background = [&](toolkit::Canvas& target) {
        // An opaque background covers every pixel, so clearing first is wasted work.
        if (!bg_texture_ || !bg_texture_->is_opaque())
            target.clear(toolkit::colors::BLACK);
        if (bg_texture_) {
            guarded(report_, "Error drawing background: ", [&] {
                target.texture(*bg_texture_,
                               {0, 0, static_cast<double>(width()), static_cast<double>(height())});
            });
        }
    };
    if (!view_.frame) {
        draw_background(canvas);
        return;  // nothing to replay; the window stays black
    }
    const FrameView& frame = view_;
    const RacePanelView panels = panel_view();
    TrackStatusStyle style = track_status_style(frame.track_status);
    style.edge_color = track_status_color(palette_, frame.track_status);

    // The timing tower's backing lies over a part of the background that
    // never changes: it goes into the layer, not blended anew every frame.
    const bool backing = tower_mode() && tower_->visible();
    const std::size_t tower_cars = tower_rows_.size();
    std::uint64_t backing_key = 0;
    if (backing) {
        const toolkit::Rect box = tower_->backing_box(height(), tower_cars);
        const toolkit::Color c = tower_->backing_color();
        backing_key = std::hash<std::string_view>{}(
                          std::string_view(reinterpret_cast<const char*>(&box), sizeof box)) ^
                      ((static_cast<std::uint64_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a) << 7);
    }
    const auto draw_backing = [&](toolkit::Canvas& layer) {
        if (backing)
            tower_->draw_backing(height(), tower_cars, layer);
    };

    // The background with the track edges on it changes only with the edge
    // colour, the track's place on screen and the window size.
    if (charts_shown_) {
        // The chart without its cursor changes only with what it shows: kept
        // as the layer while the replay plays.
        const ChartViewInput chart = chart_input();
        const std::uint64_t key = chart_view_.content_key(chart) ^
                                  (std::hash<const void*>{}(bg_texture_.get()) << 1) ^
                                  (static_cast<std::uint64_t>(width()) << 40) ^
                                  (static_cast<std::uint64_t>(height()) << 20) ^ backing_key;
        canvas.opaque_layer(key, [&](toolkit::Canvas& layer) {
            draw_background(layer);
            guarded(report_,
                    "Error drawing chart: ", [&] { chart_view_.draw_static(layer, chart); });
            draw_backing(layer);
        });
    } else {
        canvas.opaque_layer(
            background_layer_key(style.edge_color) ^ backing_key, [&](toolkit::Canvas& layer) {
                draw_background(layer);
                guarded(report_,
                        "Error drawing track: ", [&] { draw_track(layer, style.edge_color); });
                draw_backing(layer);
            });
    }
    // The chart view covers the map and the left column: neither is drawn.
    if (!charts_shown_) {
        guarded(report_, "Error drawing DRS zones: ", [&] { draw_drs_zones(canvas); });
        guarded(report_, "Error drawing finish line: ", [&] {
            tarvella::draw_finish_line(canvas, track_.screen_inner_points,
                                       track_.screen_outer_points, "R", report_);
        });
        guarded(report_, "Error drawing drivers: ", [&] { draw_cars(canvas); });
        guarded(report_, "Error drawing pit ghost: ", [&] { draw_pit_ghost(canvas); });
    }
    // The HUD is laid out in its own pixels and drawn panel_scale_ times larger.
    toolkit::ScaledCanvas hud(canvas, panel_scale_);
    if (visible_hud_) {
        guarded(report_, "Error drawing texts: ", [&] { draw_texts(hud, style); });
    }
    guarded(report_, "Error drawing live state: ", [&] { draw_live(hud); });

    if (!charts_shown_)
        guarded(report_, "Error drawing weather: ", [&] { weather_->draw(panels, hud); });
    guarded(report_, "Error drawing leaderboard: ", [&] {
        if (tower_mode()) {
            tower_->draw(tower_view(), canvas);  // scales itself
        } else if (leaderboard_->visible()) {
            leaderboard_->draw(panels, hud);
            // The window's own button beside the leaderboard's: the tower.
            const toolkit::Rect box = leaderboard_->tower_button_box(panels);
            const toolkit::Point centre{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
            const double radius = box.width() / 2;
            hud.filled_circle(centre, radius, toolkit::Color(100, 100, 100));
            hud.outlined_circle(centre, radius, toolkit::Color(150, 150, 150), 2);
            hud.text("T", centre, {12, true}, toolkit::colors::WHITE, toolkit::AnchorX::Center,
                     toolkit::AnchorY::Center);
        }
    });
    guarded(report_, "Error drawing legend: ", [&] { legend_comp->draw(hud); });
    if (!charts_shown_)
        guarded(report_, "Error drawing driver info: ", [&] { driver_info_->draw(panels, hud); });
    guarded(report_, "Error drawing progress bar: ", [&] { progress_bar_->draw(panels, hud); });
    guarded(report_,
            "Error drawing controls: ", [&] { race_controls_comp->draw(playback(), hud); });
    guarded(report_, "Error drawing session info: ", [&] { session_info_->draw(panels, hud); });
    guarded(report_, "Error drawing race control: ", [&] { race_control_->draw(hud, frame.t); });
    guarded(report_, "Error drawing moment: ", [&] {
        toast_.draw(hud, (layout_.map.left + layout_.map.right) / 2, layout_.map.top - 6);
    });
    if (classification_due() && !charts_shown_) {
        guarded(report_, "Error drawing classification: ", [&] {
            classification_.draw(hud, replay_->classification(), replay_->fastest_lap());
        });
    }
    if (charts_shown_) {
        guarded(report_, "Error drawing chart cursor: ", [&] {
            chart_view_.draw_overlay(canvas, chart_input());
        });
    }
    guarded(report_,
            "Error drawing controls popup: ", [&] { controls_popup_comp->draw(*this, hud); });
    guarded(report_, "Error drawing progress bar overlays: ", [&] {
        progress_bar_->draw_overlays(panels, hud);
    });
}

std::uint64_t TarvellaWindow::background_layer_key(toolkit::Color edge_color) const {
    const auto bytes_of = [](const std::vector<Point>& points) {
        return std::string_view(reinterpret_cast<const char*>(points.data()),
                                points.size() * sizeof(Point));
    };
    std::size_t key = std::hash<std::string_view>{}(bytes_of(track_.screen_inner_points));
    const auto mix = [&](std::size_t value) {
        key ^= value + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
    };
    mix(std::hash<std::string_view>{}(bytes_of(track_.screen_outer_points)));
    mix(std::hash<const void*>{}(bg_texture_.get()));
    mix((static_cast<std::size_t>(edge_color.r) << 24) | (edge_color.g << 16) |
        (edge_color.b << 8) | edge_color.a);
    mix(static_cast<std::size_t>(width()) << 32 | static_cast<std::size_t>(height()));
    return key;
}

void TarvellaWindow::draw_track(toolkit::Canvas& canvas, toolkit::Color edge_color) const {
    if (track_.screen_inner_points.size() > 1) {
        canvas.polyline(track_.screen_inner_points, edge_color, kEdgeWidth);
    }
    if (track_.screen_outer_points.size() > 1) {
        canvas.polyline(track_.screen_outer_points, edge_color, kEdgeWidth);
    }
}

void TarvellaWindow::draw_drs_zones(toolkit::Canvas& canvas) const {
    if (!state().view().show_drs_zones)
        return;
    const TrackGeometry& g = track_.geometry;
    const auto edge_points = static_cast<int>(std::min(g.x_outer.size(), g.y_outer.size()));
    std::vector<Point> zone_points;
    for (const DrsZone& zone : g.drs_zones) {
        zone_points.clear();
        const int last = std::min(zone.end.index, edge_points - 1);
        for (int i = std::max(0, zone.start.index); i <= last; ++i) {
            zone_points.push_back(world_to_screen(g.x_outer[i], g.y_outer[i]));
        }
        if (zone_points.size() >= 2)
            canvas.polyline(zone_points, kZoneColor, kZoneWidth);
    }
}

void TarvellaWindow::draw_cars(toolkit::Canvas& canvas) const {
    if (!cars_on_map())
        return;
    const ReferenceLine& ref = track_.reference;
    const std::vector<CarView>& cars = view_.cars;
    // The leader last, so that it is drawn on top of the cars it laps.
    for (std::size_t k = cars.size(); k-- > 0;) {
        const CarView& car = cars[k];
        // A retired car stays where it stopped for a few seconds, then leaves.
        if (car.out_for && *car.out_for > RETIRED_CAR_SECONDS_ON_MAP)
            continue;
        const DriverEntry& entry = *car.entry;
        const Point screen = world_to_screen(entry.x, entry.y);
        const toolkit::Color colour = to_color(car.color);
        const bool selected = state().selection().contains(car.code);

        if ((state().view().show_driver_labels || selected) && !ref._ref_xs.empty()) {
            const std::size_t nearest = ref.nearest_index(entry.x, entry.y);
            const Point normal =
                track_.transform.screen_direction(ref._ref_nx[nearest], ref._ref_ny[nearest]);
            const double leader = k % 2 == 0 ? kShortLeader : kLongLeader;
            const Point label{screen.x + normal.x * leader, screen.y + normal.y * leader};
            canvas.line(screen, label, colour, 1);
            if (normal.x >= 0) {
                canvas.text(car.code, {label.x + kLabelGap, label.y}, kLabelFont, colour,
                            toolkit::AnchorX::Left, toolkit::AnchorY::Center);
            } else {
                canvas.text(car.code, {label.x - kLabelGap, label.y}, kLabelFont, colour,
                            toolkit::AnchorX::Right, toolkit::AnchorY::Center);
            }
        }
        canvas.filled_circle(screen, kCarRadius, colour);
    }
}

// A hollow ring in the driver's colour where the car would be after a stop,
// and the prediction's text on a dark badge beside it (on the side with room).
void TarvellaWindow::draw_pit_ghost(toolkit::Canvas& canvas) const {
    const std::optional<PitRejoinPrediction> p = pit_rejoin_prediction();
    if (!p || !cars_on_map())
        return;
    const CarView* car = view_.car(p->code);
    const toolkit::Color colour = to_color(car ? car->color : Rgb{255, 255, 255});
    const Point at = world_to_screen(p->x, p->y);
    canvas.outlined_circle(at, kGhostRadius, colour, 2);

    const std::string text = pit_rejoin_text(*p);
    const double text_width = canvas.text_width(text, kGhostFont);
    const bool right = at.x + kGhostRadius + 8 + text_width + 8 < width();
    const double left = right ? at.x + kGhostRadius + 6 : at.x - kGhostRadius - 6 - text_width - 8;
    const double y = at.y + kGhostRadius + 10;
    canvas.filled_rect({left, y - 9, left + text_width + 8, y + 9}, kGhostBadge);
    canvas.outlined_rect({left, y - 9, left + text_width + 8, y + 9}, colour, 1);
    canvas.text(text, {left + 4, y}, kGhostFont, toolkit::colors::WHITE, toolkit::AnchorX::Left,
                toolkit::AnchorY::Center);
}

// The texts are set with the view (refresh_view); `style` is the same status's.
void TarvellaWindow::draw_texts(toolkit::Canvas& canvas, const TrackStatusStyle& style) const {
    lap_text_.draw(canvas);
    time_text_.draw(canvas);
    if (view_.leader_finished()) {
        // A flag of 6 x 4 squares, its top level with the status line's.
        const double left = 20;
        const double top = status_text_.y - 2;
        const double side = CHEQUERED_FLAG_WIDTH / 6;
        canvas.filled_rect({left, top - CHEQUERED_FLAG_HEIGHT, left + CHEQUERED_FLAG_WIDTH, top},
                           toolkit::colors::WHITE);
        for (int row = 0; row < 4; ++row) {
            for (int col = (row % 2); col < 6; col += 2) {
                const double x = left + col * side;
                const double y = top - (row + 1) * side;
                canvas.filled_rect({x, y, x + side, y + side}, toolkit::colors::BLACK);
            }
        }
        canvas.outlined_rect({left, top - CHEQUERED_FLAG_HEIGHT, left + CHEQUERED_FLAG_WIDTH, top},
                             toolkit::colors::WHITE, 1);
        status_text_.draw(canvas);
    } else if (!style.text.empty()) {
        status_text_.draw(canvas);
    }
}

}  // namespace tarvella
