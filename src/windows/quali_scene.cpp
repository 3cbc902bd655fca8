#include "windows/quali_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <numbers>
#include <string>

#include "lib/reporter.h"
#include "panels/rgb_color.h"
#include "toolkit/text.h"

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Point;
using toolkit::Rect;
namespace colors = toolkit::colors;

namespace {

constexpr double kBandGap = 30;   // pixels between chart bands
constexpr double kBandInset = 5;  // pixels kept free at a band's top and bottom
// (40, 40, 40) at alpha 230 over the black background, premixed: the bands
// are the first thing drawn after the clear, so the pixels are the same and
// the fill needs no blending.
constexpr toolkit::Color kBandFill{36, 36, 36};
constexpr toolkit::Color kDrsShade{0, 100, 0, 100};
constexpr toolkit::Color kLabelBacking{36, 36, 36, 220};  // behind the traces' end values

std::string printf_text(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Runs one group of drawing; an error prints "<prefix> <error>" and the
// draw goes on.
template <class F>
void guarded(const char* prefix, F draw) {
    try {
        draw();
    } catch (const std::exception& e) {
        print_line(std::string(prefix) + " " + e.what());
    }
}

// A chart trace grows every frame, so an image of it cached by the canvas
// would be thrown away at the next draw; it is drawn straight, and cheaply:
// - thinned (trace_thinning.h): straight runs, flat throttle and constant
//   gear keep only a few points;
// - stroked in pieces at most kPieceWidth pixels wide and kTracePiecePoints
//   long: the cost of a wide antialiased stroke grows with its bounding box,
//   and short pieces stay below the canvas's stroke-cache threshold.
constexpr std::size_t kTracePiecePoints = 48;
constexpr double kPieceWidth = 16;  // pixels

void draw_trace(toolkit::Canvas& canvas, const std::vector<Point>& points, toolkit::Color color,
                double width, TraceThinner* thinner) {
    if (points.size() < 2)
        return;
    std::vector<Point> fresh;
    if (!thinner)
        fresh = thin_trace(points);
    const std::vector<Point>& thin = thinner ? thinner->thin(points) : fresh;
    std::vector<Point> piece;
    piece.reserve(kTracePiecePoints);
    piece.push_back(thin.front());
    for (std::size_t i = 1; i < thin.size(); ++i) {
        piece.push_back(thin[i]);
        if (piece.size() == kTracePiecePoints ||
            std::abs(thin[i].x - piece.front().x) > kPieceWidth || i + 1 == thin.size()) {
            canvas.polyline(piece, color, width);
            piece.assign(1, thin[i]);
        }
    }
}

struct TracePoint {
    double dist;
    double speed;
    double throttle;
    double brake;
    int gear;
};

}  // namespace

QualiLayout quali_layout(double width, double height, double list_right) {
    QualiLayout l;
    const double left = list_right + 40;
    const double free_w = std::max(10.0, width - QUALI_RIGHT_MARGIN - left);
    const double free_h = std::max(10.0, height - QUALI_TOP_MARGIN - QUALI_BOTTOM_MARGIN);
    l.free = {left, double(QUALI_BOTTOM_MARGIN), left + free_w, QUALI_BOTTOM_MARGIN + free_h};
    const double chart_h = std::floor(free_h * 0.5);
    l.chart = {left, l.free.top - chart_h, l.free.right, l.free.top};
    const double usable = std::max(0.0, chart_h - 2 * kBandGap);
    const double speed_h = std::floor(usable * 0.5);
    const double gear_h = std::floor(usable * 0.25);
    const double control_h = usable - speed_h - gear_h;
    l.speed_band = {left, l.chart.top - speed_h, l.chart.right, l.chart.top};
    const double gear_top = l.speed_band.bottom - kBandGap;
    l.gear_band = {left, gear_top - gear_h, l.chart.right, gear_top};
    const double control_top = l.gear_band.bottom - kBandGap;
    l.control_band = {left, control_top - control_h, l.chart.right, control_top};
    // The map stops above the playback controls at the bottom.
    const double map_top = l.control_band.bottom - 8;
    const double map_bottom = std::max(l.free.bottom, QUALI_CONTROLS_TOP);
    const double map_h = std::max(10.0, map_top - map_bottom);
    l.map = {left, map_bottom, l.free.right, map_bottom + map_h};
    return l;
}

toolkit::Point end_label_spot(toolkit::Point end, double text_width, double rise,
                              const toolkit::Rect& chart, const toolkit::Rect& band,
                              toolkit::Font font, std::optional<double> avoid) {
    constexpr double kGap = 10;  // pixels between the end point and the text
    double x = end.x + kGap;
    if (x + text_width > chart.right - 2)
        x = end.x - kGap - text_width;
    x = std::max(x, chart.left + 2);
    const toolkit::FontMetrics m = toolkit::font_metrics(font);
    const double lowest = band.bottom + m.descent + 1;
    const double highest = std::max(lowest, band.top - m.ascent - 1);
    double y = std::clamp(end.y + rise, lowest, highest);
    const double line = m.ascent + m.descent + 2;
    if (avoid && std::abs(y - *avoid) < line) {
        // Below the other label when that fits, else above it.
        const double below = *avoid - line;
        y = below >= lowest ? below : std::min(*avoid + line, highest);
    }
    return {x, y};
}

Point QualiTrack::rotated(double x, double y) const {
    if (rotation == 0.0)
        return {x, y};
    // About the centre of the unrotated bounds, as the race window turns it.
    const double rad = rotation * std::numbers::pi / 180.0;
    const double cx = (geometry.x_min + geometry.x_max) / 2;
    const double cy = (geometry.y_min + geometry.y_max) / 2;
    const double dx = x - cx, dy = y - cy;
    return {cx + dx * std::cos(rad) - dy * std::sin(rad),
            cy + dx * std::sin(rad) + dy * std::cos(rad)};
}

QualiTrack QualiTrack::build(const timing::Telemetry& reference_lap, double rotation) {
    QualiTrack track;
    track.rotation = rotation;
    track.geometry = build_track_from_example_lap(reference_lap);
    const auto& g = track.geometry;
    track.world_inner_points = _interpolate_points(g.x_inner, g.y_inner, kEdgePoints);
    track.world_outer_points = _interpolate_points(g.x_outer, g.y_outer, kEdgePoints);
    return track;
}

Comparison comparison_for(const QualifyingRecord& data, const LoadedLap* loaded,
                          bool show_comparison) {
    if (!show_comparison || data.results.empty())
        return {};
    const QualiResultRow& first = data.results.front();
    const auto it = data.telemetry.find(first.code);
    if (it == data.telemetry.end())
        return {&first, nullptr};
    if (loaded && loaded->driver_code == first.code && loaded->segment == "Q3")
        return {&first, nullptr};  // the lap on show is the comparison lap itself
    return {&first, &it->second.Q3};
}

namespace {

// What a draw of a loaded lap shows, worked out once for every step.
struct LapScene {
    const QualifyingState& state;
    const QualifyingRecord& data;
    const LoadedLap& loaded;
    const std::vector<LapFrame>& frames;  // the lap on show; never empty
    Comparison comparison;
    const std::vector<LapFrame>& comp_frames;  // the comparison lap's; empty without one
    QualiLayout layout;
    int frame_index = 0;                         // the frame on show
    const QualiResultRow* loaded_row = nullptr;  // the loaded driver's result, if any
};

const QualiResultRow* result_row(const QualifyingRecord& data, const std::string& code) {
    for (const auto& row : data.results) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// Without a lap: the prompt, and what is loading.
void draw_prompt(toolkit::Canvas& canvas, const QualifyingState& state) {
    canvas.text("Click a driver on the left to load their qualifying lap telemetry.",
                {canvas.width() / 2.0, canvas.height() / 2.0}, {18, false}, colors::LIGHT_GRAY,
                AnchorX::Center, AnchorY::Center);
    const std::string loading = state.loading_text();
    if (!loading.empty()) {
        canvas.text(loading, {canvas.width() / 2.0, canvas.height() / 2.0 - 36}, {14, false},
                    colors::LIGHT_GRAY, AnchorX::Center, AnchorY::Center);
    }
}

// The chart bands with their titles, and the key.
void draw_chart_frame(toolkit::Canvas& canvas, const LapScene& scene) {
    const QualiLayout& l = scene.layout;
    const Rect& chart = l.chart;
    for (const Rect* band : {&l.speed_band, &l.gear_band, &l.control_band})
        canvas.filled_rect(*band, kBandFill);
    const toolkit::Font title_font{14, false};
    canvas.text("Speed (km/h)", {chart.left + 10, l.speed_band.top + 10}, title_font,
                colors::ANTI_FLASH_WHITE);
    canvas.text("Gear", {chart.left + 10, l.gear_band.top + 10}, title_font,
                colors::ANTI_FLASH_WHITE);
    canvas.text("Throttle / Brake (%)", {chart.left + 10, l.control_band.top + 10}, title_font,
                colors::ANTI_FLASH_WHITE);
    const double key_y = l.speed_band.top + 16;
    canvas.filled_rect({chart.right - 112, key_y - 6, chart.right - 100, key_y + 6}, colors::GREEN);
    canvas.text("DRS active", {chart.right - 94, key_y}, {12, false}, colors::ANTI_FLASH_WHITE,
                AnchorX::Left, AnchorY::Center);
    if (!scene.comp_frames.empty()) {
        canvas.filled_rect({chart.right - 362, key_y - 1.5, chart.right - 350, key_y + 1.5},
                           colors::YELLOW);
        canvas.text("Comparison Driver: " + scene.comparison.driver->code + " - Q3",
                    {chart.right - 344, key_y}, {12, false}, colors::ANTI_FLASH_WHITE,
                    AnchorX::Left, AnchorY::Center);
    }
}

// DRS shading grows with the car through each zone that has an end.
void draw_drs_shading(toolkit::Canvas& canvas, const LapScene& scene) {
    const auto& frames = scene.frames;
    double dist_min = frames.front().telemetry.dist, dist_max = dist_min;
    for (const auto& f : frames) {
        dist_min = std::min(dist_min, f.telemetry.dist);
        dist_max = std::max(dist_max, f.telemetry.dist);
    }
    if (!(dist_max > dist_min))
        return;  // a lap that does not move has no shading
    const Rect& chart = scene.layout.chart;
    const Rect& band = scene.layout.speed_band;
    const double current_dist = frames[static_cast<std::size_t>(scene.frame_index)].telemetry.dist;
    auto dx = [&](double d) {
        return chart.left + (d - dist_min) / (dist_max - dist_min) * chart.width();
    };
    for (const auto& zone : scene.loaded.record->drs_zones) {
        if (!zone.zone_end || !std::isfinite(zone.zone_start) || !std::isfinite(*zone.zone_end) ||
            zone.zone_start > current_dist) {
            continue;
        }
        canvas.filled_rect({dx(zone.zone_start), band.bottom,
                            dx(std::min(*zone.zone_end, current_dist)), band.top},
                           kDrsShade);
    }
}

// Where chart values go: the lap's share along x, a value in its band along y.
struct ChartScale {
    Rect chart;
    double d_min = 0.0, d_max = 1.0;  // share of the lap over the chart's width
    double s_min = 0.0, s_max = 1.0;  // km/h over the speed band

    double x_of(double d) const {
        return chart.left + (d - d_min) / (d_max - d_min) * chart.width();
    }
    static double band_y(const Rect& band, double v, double lo, double hi) {
        return band.bottom + kBandInset + (v - lo) / (hi - lo) * (band.height() - 2 * kBandInset);
    }
};

ChartScale chart_scale(const LapScene& scene) {
    ChartScale scale;
    scale.chart = scene.layout.chart;
    const auto& frames = scene.frames;
    scale.d_min = frames.front().telemetry.rel_dist;
    scale.d_max = scale.d_min;
    for (const auto& f : frames) {
        scale.d_min = std::min(scale.d_min, f.telemetry.rel_dist);
        scale.d_max = std::max(scale.d_max, f.telemetry.rel_dist);
    }
    if (scale.d_max == scale.d_min)
        scale.d_max = scale.d_min + 1;
    scale.s_min = scene.loaded.min_speed;
    scale.s_max = scene.loaded.max_speed == scale.s_min ? scale.s_min + 1 : scene.loaded.max_speed;
    return scale;
}

// The speed, gear and throttle/brake traces up to the frame on show, the
// comparison's at the same frame indices, with their current values.
void draw_traces(toolkit::Canvas& canvas, const LapScene& scene, QualiChartTraces* traces) {
    const QualiLayout& l = scene.layout;
    const ChartScale scale = chart_scale(scene);
    std::vector<TracePoint> mine, theirs;
    mine.reserve(static_cast<std::size_t>(scene.frame_index) + 1);
    for (int i = 0; i <= scene.frame_index; ++i) {
        const auto& v = scene.frames[static_cast<std::size_t>(i)].telemetry;
        mine.push_back({v.rel_dist, v.speed, v.throttle, v.brake, v.gear});
        if (static_cast<std::size_t>(i) < scene.comp_frames.size()) {
            const auto& c = scene.comp_frames[static_cast<std::size_t>(i)].telemetry;
            theirs.push_back({c.rel_dist, c.speed, c.throttle, c.brake, c.gear});
        }
    }
    auto trace = [&](const std::vector<TracePoint>& points, const Rect& band, double lo, double hi,
                     auto value) {
        std::vector<Point> out;
        out.reserve(points.size());
        for (const auto& p : points)
            out.push_back({scale.x_of(p.dist), ChartScale::band_y(band, value(p), lo, hi)});
        return out;
    };
    auto kept = [&](TraceThinner QualiChartTraces::*which) {
        return traces ? &(traces->*which) : nullptr;
    };
    auto speed_of = [](const TracePoint& p) { return p.speed; };
    auto gear_of = [](const TracePoint& p) { return double(p.gear); };

    // The values at the traces' ends stay inside their band and apart: the
    // lap on show's speed first, the comparison's a line away from it.
    constexpr toolkit::Font kValueFont{12, false};
    // A dark backing keeps a label readable where it lies over a trace.
    const auto value_label = [&](const std::string& text, Point at, toolkit::Color color) {
        const Rect box = toolkit::text_box(text, at, kValueFont, toolkit::AnchorX::Left,
                                           toolkit::AnchorY::Baseline);
        canvas.filled_rect({box.left - 2, box.bottom - 1, box.right + 2, box.top + 1},
                           kLabelBacking);
        canvas.text(text, at, kValueFont, color);
    };
    // The comparison's trace first, so that the lap on show lies on top;
    // its label last, placed clear of the lap on show's.
    std::vector<Point> their_line;
    if (!theirs.empty()) {
        guarded("Chart draw error (comparison speed):", [&] {
            their_line = trace(theirs, l.speed_band, scale.s_min, scale.s_max, speed_of);
            draw_trace(canvas, their_line, colors::YELLOW, 2,
                       kept(&QualiChartTraces::comparison_speed));
        });
    }
    std::optional<double> my_speed_y;
    guarded("Chart draw error (speed):", [&] {
        const auto line = trace(mine, l.speed_band, scale.s_min, scale.s_max, speed_of);
        draw_trace(canvas, line, colors::ANTI_FLASH_WHITE, 2, kept(&QualiChartTraces::speed));
        const std::string text = printf_text("%.0f km/h", mine.back().speed);
        const Point at = end_label_spot(line.back(), canvas.text_width(text, kValueFont), 5,
                                        l.chart, l.speed_band, kValueFont);
        my_speed_y = at.y;
        value_label(text, at, colors::ANTI_FLASH_WHITE);
    });
    if (!their_line.empty()) {
        guarded("Chart draw error (comparison speed):", [&] {
            const std::string text = printf_text("%.0f km/h", theirs.back().speed);
            const Point at = end_label_spot(their_line.back(), canvas.text_width(text, kValueFont),
                                            -15, l.chart, l.speed_band, kValueFont, my_speed_y);
            value_label(text, at, colors::YELLOW);
        });
    }
    guarded("Chart draw error (gear):", [&] {
        draw_trace(canvas, trace(theirs, l.gear_band, 0, 8, gear_of), colors::YELLOW, 2,
                   kept(&QualiChartTraces::comparison_gear));
        const auto line = trace(mine, l.gear_band, 0, 8, gear_of);
        draw_trace(canvas, line, colors::LIGHT_GRAY, 2, kept(&QualiChartTraces::gear));
        const std::string text = "Gear: " + std::to_string(mine.back().gear);
        value_label(text,
                    end_label_spot(line.back(), canvas.text_width(text, kValueFont), 5, l.chart,
                                   l.gear_band, kValueFont),
                    colors::LIGHT_GRAY);
    });
    guarded("Chart draw error (controls):", [&] {
        const auto throttle =
            trace(mine, l.control_band, 0, 100, [](const TracePoint& p) { return p.throttle; });
        const auto brake =
            trace(mine, l.control_band, 0, 100, [](const TracePoint& p) { return p.brake; });
        draw_trace(canvas, throttle, colors::GREEN, 2, kept(&QualiChartTraces::throttle));
        draw_trace(canvas, brake, colors::RED, 2, kept(&QualiChartTraces::brake));
    });
}

// Lap-timer panel in the map panel's top-left corner, then the playback speed.
void draw_lap_timer(toolkit::Canvas& canvas, const LapScene& scene,
                    QualifyingLapTimeComponent& lap_timer) {
    const QualiLayout& l = scene.layout;
    const QualifyingRecord& data = scene.data;
    lap_timer.x = l.map.left;
    lap_timer.y = l.map.top;
    LapTimerView timer;
    timer.lap = scene.loaded.record.get();
    timer.frame_index = scene.frame_index;
    if (const auto it = data.telemetry.find(scene.loaded.driver_code); it != data.telemetry.end())
        timer.full_name = it->second.full_name;
    timer.driver_color =
        scene.loaded_row ? to_color(scene.loaded_row->color) : colors::ANTI_FLASH_WHITE;
    const Comparison& comparison = scene.comparison;
    if (comparison.driver) {
        if (const auto it = data.telemetry.find(comparison.driver->code);
            it != data.telemetry.end()) {
            timer.comparison_full_name = it->second.full_name;
        }
    }
    if (comparison.lap)
        timer.comparison_sector_times = comparison.lap->sector_times;
    lap_timer.draw(canvas, timer);

    canvas.text(printf_text("Playback Speed: %.1fx", scene.state.clock().playback_speed()),
                {l.map.left + 10, l.map.top - 178}, {14, false}, colors::ANTI_FLASH_WHITE);
}

// Map fitted into its own panel, turned by the circuit's rotation: the
// circuit, the comparison car, the DRS zones and the car on show.
void draw_map(toolkit::Canvas& canvas, const LapScene& scene, const QualiTrack& track) {
    const Rect& map = scene.layout.map;
    const TrackGeometry& g = track.geometry;
    // Bounds of the turned circuit (its edges when there are any).
    double x_min = g.x_min, x_max = g.x_max, y_min = g.y_min, y_max = g.y_max;
    if (track.rotation != 0.0 && !track.world_outer_points.empty()) {
        x_min = y_min = std::numeric_limits<double>::infinity();
        x_max = y_max = -std::numeric_limits<double>::infinity();
        for (const auto* edge : {&track.world_inner_points, &track.world_outer_points}) {
            for (const Point& p : *edge) {
                const Point r = track.rotated(p.x, p.y);
                x_min = std::min(x_min, r.x);
                x_max = std::max(x_max, r.x);
                y_min = std::min(y_min, r.y);
                y_max = std::max(y_max, r.y);
            }
        }
    }
    const double world_w = std::max(1.0, x_max - x_min);
    const double world_h = std::max(1.0, y_max - y_min);
    const double scale = std::min(map.width() * 0.88 / world_w, map.height() * 0.88 / world_h);
    const double tx = (map.left + map.right) / 2 - scale * (x_min + x_max) / 2;
    const double ty = (map.bottom + map.top) / 2 - scale * (y_min + y_max) / 2;
    auto to_screen = [&](double x, double y) {
        const Point r = track.rotated(x, y);
        return Point{scale * r.x + tx, scale * r.y + ty};
    };
    auto map_points = [&](const std::vector<Point>& world) {
        std::vector<Point> out;
        out.reserve(world.size());
        for (const auto& p : world)
            out.push_back(to_screen(p.x, p.y));
        return out;
    };
    const auto inner_pts = map_points(track.world_inner_points);
    const auto outer_pts = map_points(track.world_outer_points);
    guarded("Circuit draw error:", [&] {
        for (const auto* edge : {&inner_pts, &outer_pts}) {
            if (edge->size() > 1)
                canvas.polyline(*edge, colors::GRAY, 2);
        }
        draw_finish_line(canvas, inner_pts, outer_pts, "Q");
    });

    const auto frame = static_cast<std::size_t>(scene.frame_index);
    if (frame < scene.comp_frames.size()) {
        const auto& c = scene.comp_frames[frame].telemetry;
        canvas.filled_circle(to_screen(c.x, c.y), 6, colors::YELLOW);
    }

    if (!g.drs_zones.empty() && scene.state.drs_zones_shown() && !outer_pts.empty()) {
        const double samples = static_cast<double>(std::max<std::size_t>(1, g.x_inner.size()));
        const int last = static_cast<int>(outer_pts.size()) - 1;
        auto carry = [&](int index) {
            const auto j = static_cast<int>(index / samples * QualiTrack::kEdgePoints);
            return std::clamp(j, 0, last);
        };
        for (const auto& zone : g.drs_zones) {
            try {
                const int a = carry(zone.start.index), b = carry(zone.end.index);
                if (a < b) {
                    canvas.polyline(
                        std::vector<Point>(outer_pts.begin() + a, outer_pts.begin() + b + 1),
                        {0, 255, 0}, 3);
                }
            } catch (const std::exception& e) {
                print_line(std::string("DRS zone draw error: ") + e.what());
            }
        }
    }

    const auto& current = scene.frames[frame].telemetry;
    const Point car = to_screen(current.x, current.y);
    canvas.filled_circle(car, 6,
                         scene.loaded_row ? to_color(scene.loaded_row->color) : colors::WHITE);
    canvas.text(scene.loaded.driver_code, {car.x + 10, car.y + 4}, {12, false}, colors::WHITE);
    canvas.text("G:" + std::to_string(current.gear), {car.x + 10, car.y - 10}, {12, false},
                colors::LIGHT_GRAY);
}

}  // namespace

void draw_quali_scene(toolkit::Canvas& canvas, const QualiSceneView& view,
                      QualifyingLapTimeComponent& lap_timer) {
    canvas.clear(colors::BLACK);
    const QualifyingState& state = *view.state;
    const LoadedLap* loaded = state.loaded();
    if (!loaded) {
        draw_prompt(canvas, state);
        return;
    }
    const auto& frames = loaded->record->frames;
    if (frames.empty())
        return;  // a lap without frames shows neither charts nor the prompt

    static const std::vector<LapFrame> kNoFrames;
    const QualifyingRecord& data = state.data();
    const Comparison comparison = comparison_for(data, loaded, state.show_comparison_telemetry());
    const LapScene scene{
        state,
        data,
        *loaded,
        frames,
        comparison,
        comparison.lap ? comparison.lap->frames : kNoFrames,
        quali_layout(canvas.width(), canvas.height(), view.list_right),
        std::clamp(state.clock().frame_index(), 0, static_cast<int>(frames.size()) - 1),
        result_row(data, loaded->driver_code),
    };

    draw_chart_frame(canvas, scene);
    draw_drs_shading(canvas, scene);
    draw_traces(canvas, scene, view.traces);
    draw_lap_timer(canvas, scene, lap_timer);
    if (view.track)
        draw_map(canvas, scene, *view.track);
}

}  // namespace tarvella
