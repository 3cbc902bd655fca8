/*
 * Draws the race analysis charts in a tabbed panel: race trace, positions, lap times, tyre
 * strategy, the gap between two drivers and a two-lap telemetry comparison. It also turns presses
 * into a tab choice or a seek frame. The rectangle set by place drives every geometry helper, so
 * place must run before drawing or hit testing. Drawing is split into draw_static and
 * draw_overlay, which paints the cursor and, in spoiler-safe mode, masks everything right of it.
 * content_key hashes what draw_static depends on, and the lap comparison is the one result kept
 * between calls.
 */
#include "windows/chart_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

#include "panels/compound_mark.h"
#include "panels/rgb_color.h"
#include "replay/race_replay.h"
#include "toolkit/trace_thinning.h"

namespace tarvella {

using charts::ChartKind;
using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Canvas;
using toolkit::Color;
using toolkit::Font;
using toolkit::Point;
using toolkit::Rect;

namespace {

constexpr Color kBackdrop{16, 18, 26};
constexpr Color kFrame{90, 94, 110};
// An alpha of 28 out of 255 keeps grid lines faint under the series.
constexpr Color kGrid{255, 255, 255, 28};
constexpr Color kAxisText{200, 204, 214};
constexpr Color kTitle{240, 242, 248};
constexpr Color kCursor{255, 255, 255, 220};
constexpr Color kTab{40, 44, 58};
constexpr Color kTabActive{70, 110, 200};

// Spoiler-safe lap axes end this many laps after the cursor's lap, and never
// before this lap: the race's length stays unknown.
constexpr double kSpoilerLapRoom = 2;
constexpr double kSpoilerMinLaps = 5;

// The compound's band colour, as every panel that names a compound draws it.
Color compound_color(int code) {
    return compound_mark(code).band;
}

// Translucent fill per neutralisation kind, drawn across the full plot height behind the lines;
// any other kind gets a fully transparent colour, so nothing shows.
Color band_color(charts::Neutralisation kind) {
    switch (kind) {
        case charts::Neutralisation::Red:
            return {220, 40, 40, 70};
        case charts::Neutralisation::SafetyCar:
            return {240, 190, 0, 60};
        case charts::Neutralisation::Vsc:
            return {240, 140, 40, 45};
        default:
            return {0, 0, 0, 0};
    }
}

// A round step giving about `target` ticks over `span`: 1, 2 or 5 x 10^k.
double nice_step(double span, int target) {
    // The negated test also catches NaN, so a zero, negative or NaN span gives a step of 1.
    if (!(span > 0))
        return 1;
    // Example: span 47 with target 6 gives raw 7.83 and power 1, and the first multiple at least
    // raw is 10. Span 0.9 with target 3 gives raw 0.3, power 0.1 and step 0.5.
    const double raw = span / std::max(1, target);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * power)
            return m * power;
    }
    return 10 * power;
}

std::string number_text(double value, double step) {
    char buffer[32];
    // Whole-number steps, and values of 1000 or more, print with no decimals; a fractional step
    // gets one decimal, so 2.5 with step 0.5 gives "2.5".
    if (step >= 1 || std::fabs(value) >= 1000)
        std::snprintf(buffer, sizeof(buffer), "%.0f", value);
    else
        std::snprintf(buffer, sizeof(buffer), "%.1f", value);
    std::string text = buffer;
    // Drops the sign of a rounded negative zero, so -0.04 with step 0.5 shows "0.0" rather than
    // "-0.0".
    return text == "-0" || text == "-0.0" ? text.substr(1) : text;
}

// "1:32.5" for a lap time axis.
std::string lap_time_text(double seconds) {
    char buffer[32];
    // Truncates to whole minutes and zero-pads the rest to width four: 92.5 s gives "1:32.5" and
    // 65.2 s gives "1:05.2".
    const int minutes = static_cast<int>(seconds / 60);
    std::snprintf(buffer, sizeof(buffer), "%d:%04.1f", minutes, seconds - minutes * 60);
    return buffer;
}

// A plot's frame and value ranges.
struct Axes {
    // Maps data values to pixels inside plot; x grows to the right, and y grows upward unless
    // y_down puts y0 at plot.top.
    Rect plot;
    double x0 = 0, x1 = 1;
    double y0 = 0, y1 = 1;
    bool y_down = false;  // y0 at the top (positions)
    double px(double x) const {
        // The 1e-9 floor keeps an empty range from dividing by zero. With x0 0, x1 60 and a plot
        // 600 wide starting at 100, lap 30 lands at 400.
        return plot.left + (x - x0) / std::max(1e-9, x1 - x0) * plot.width();
    }
    double py(double y) const {
        const double share = (y - y0) / std::max(1e-9, y1 - y0);
        // With y_down, share 0 lands on plot.top and share 1 on plot.bottom, so position 1 is
        // drawn near the top.
        return y_down ? plot.top - share * plot.height() : plot.bottom + share * plot.height();
    }
    // Inverse of px; on_press uses it to turn a click's x into a lap.
    double x_at(double px_value) const {
        return x0 + (px_value - plot.left) / std::max(1e-9, plot.width()) * (x1 - x0);
    }
};

}  // namespace

// What the last draw worked out, kept while its inputs stay the same.
struct ChartView::Cache {
    // Driver codes and lap numbers of the compared pair; any change makes comparison rebuild the
    // result.
    std::string key;
    // Left empty when either lap's span is not found, so a failed lookup is also remembered under
    // its key.
    std::optional<charts::LapComparison> comparison;
};

ChartView::ChartView() : cache_(std::make_unique<Cache>()) {}
ChartView::~ChartView() = default;

void ChartView::place(const Rect& area) {
    area_ = area;
}

double ChartView::scale() const {
    // Scales with the panel height, taking 420 as 1.0 and clamping: a 300-high panel gives 0.8 and
    // a 1500-high one gives 3.0.
    return std::clamp(area_.height() / 420.0, 0.8, 3.0);
}

Rect ChartView::tab_rect(ChartKind kind) const {
    // Tabs split the width equally in all_charts order, in a strip 26 x scale high above the panel
    // top, with 1 pixel trimmed each side. With six kinds and a width of 600, the third tab spans
    // 201 to 299 from the left.
    const auto& kinds = charts::all_charts();
    const auto index =
        static_cast<double>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
    const double width = area_.width() / static_cast<double>(kinds.size());
    const double height = 26 * scale();
    return {area_.left + index * width + 1, area_.top - height,
            area_.left + (index + 1) * width - 1, area_.top};
}

Rect ChartView::plot_rect() const {
    // Leaves 70 x scale on each side for labels and legend and 44 below for ticks and axis label.
    // Above, it leaves the tab height plus 50 for the title.
    const double s = scale();
    return {area_.left + 70 * s, area_.bottom + 44 * s, area_.right - 70 * s,
            area_.top - 26 * s - 50 * s};
}

std::pair<double, double> ChartView::lap_range(const ChartViewInput& input) const {
    // The lap axis runs from 0 to the largest of 1, the summary's last lap and the highest timing
    // lap number. In spoiler-safe mode it runs instead to the cursor's lap plus two, never below
    // 5: a cursor at lap 12.4 gives 0 to 14, and one at lap 1.3 gives 0 to 5.
    if (!input.source || !input.source->summary)
        return {0, 1};
    const charts::LapAxis axis(*input.source->summary);
    double last = std::max(1, axis.last_lap());
    if (input.source->laps) {
        for (const timing::Lap& lap : *input.source->laps)
            last = std::max<double>(last, lap.LapNumber);
    }
    if (input.spoiler_safe) {
        const double now = axis.lap_at(input.cursor_time);
        last = std::max(kSpoilerMinLaps, std::floor(now) + kSpoilerLapRoom);
    }
    return {0, last};
}

double ChartView::x_of_lap(double lap, const ChartViewInput& input) const {
    const auto [x0, x1] = lap_range(input);
    Axes axes{plot_rect(), x0, x1};
    return axes.px(lap);
}

// Falls back to the plot's left edge without a summary, so draw_overlay then masks the whole plot
// in spoiler-safe mode.
double ChartView::cursor_x(const ChartViewInput& input) const {
    if (!input.source || !input.source->summary)
        return plot_rect().left;
    return x_of_lap(charts::LapAxis(*input.source->summary).lap_at(input.cursor_time), input);
}

std::vector<std::string> ChartView::pair_of(const ChartViewInput& input) const {
    // Picks the gap and comparison drivers: the first two selected codes, topped up from the
    // running order of the latest crossing at the cursor, skipping codes already taken.
    std::vector<std::string> pair;
    for (const std::string& code : input.selected) {
        if (pair.size() < 2)
            pair.push_back(code);
    }
    // Without a selection: the first two of the running order at the cursor.
    if (pair.size() < 2 && input.source && input.source->summary) {
        const LeaderCrossing* at = nullptr;
        for (const LeaderCrossing& c : input.source->summary->crossings) {
            // Keeps the last crossing in list order whose time is at or before the cursor; when
            // the cursor precedes them all, the first crossing stays, because a null at takes any
            // crossing.
            if (c.time <= input.cursor_time || !at)
                at = &c;
        }
        if (at) {
            for (const std::string& code : at->order) {
                if (pair.size() < 2 && std::find(pair.begin(), pair.end(), code) == pair.end())
                    pair.push_back(code);
            }
        }
    }
    return pair;
}

// Rebuilds only when the key changes; the returned pointer stays valid until a call with a
// different pair or laps resets the cache.
const charts::LapComparison* ChartView::comparison(const ChartViewInput& input) const {
    if (!input.source || !input.replay)
        return nullptr;
    const std::vector<std::string> pair = pair_of(input);
    if (pair.size() < 2)
        return nullptr;
    // In spoiler-safe mode, lap choice is limited to what is known by the cursor time.
    const std::optional<double> until =
        input.spoiler_safe ? std::optional<double>(input.cursor_time) : std::nullopt;
    const auto first_lap = charts::comparison_lap(*input.source, pair[0], until);
    const auto second_lap = charts::comparison_lap(*input.source, pair[1], until);
    // No comparison when either driver has no lap to compare.
    if (!first_lap || !second_lap)
        return nullptr;
    // For example "AAA/12/BBB/11": codes and lap numbers in pair order, so swapping drivers gives
    // another key.
    const std::string key = pair[0] + "/" + std::to_string(*first_lap) + "/" + pair[1] + "/" +
                            std::to_string(*second_lap);
    // cache_ is a unique_ptr, so this const method can still write the Cache it points to.
    if (cache_->key != key) {
        cache_->key = key;
        cache_->comparison.reset();
        // Each span gives the lap's start and end times, which cut the replay trace down to that
        // lap.
        const auto a = charts::lap_span(*input.source, pair[0], *first_lap);
        const auto b = charts::lap_span(*input.source, pair[1], *second_lap);
        if (a && b) {
            cache_->comparison = charts::compare_laps(
                charts::lap_trace(*input.replay, pair[0], *first_lap, a->first, a->second),
                charts::lap_trace(*input.replay, pair[1], *second_lap, b->first, b->second));
        }
    }
    return cache_->comparison ? &*cache_->comparison : nullptr;
}

namespace {

struct DrawContext {
    Canvas& canvas;
    const ChartViewInput& input;
    double s = 1;
    Font tick_font{9};
    Font label_font{10};
    Font legend_font{10, true};

    Color team(const std::string& code) const {
        // Codes without an entry, or no colour map at all, get light grey.
        if (input.colors) {
            if (const auto it = input.colors->find(code); it != input.colors->end())
                return to_color(it->second);
        }
        return {200, 200, 200};
    }
    bool selected(const std::string& code) const {
        return std::find(input.selected.begin(), input.selected.end(), code) !=
               input.selected.end();
    }
    // Line look: the selection stands out, the rest steps back.
    std::pair<Color, double> stroke(const std::string& code) const {
        const Color c = team(code);
        // With nothing selected, lines use alpha 230 and width 1.6 x scale; otherwise selected
        // lines get full colour at 3 x scale and the rest alpha 60 at 1.2 x scale.
        if (input.selected.empty())
            return {c.with_alpha(230), 1.6 * s};
        return selected(code) ? std::pair{c, 3.0 * s} : std::pair{c.with_alpha(60), 1.2 * s};
    }
};

// An absent cut-off means the whole race is shown.
std::optional<double> until_of(const ChartViewInput& input) {
    return input.spoiler_safe ? std::optional<double>(input.cursor_time) : std::nullopt;
}

// Grid, ticks and labels of both axes; `y_label` and `x_label` with units.
void draw_axes(DrawContext& d, const Axes& a, const std::string& x_label,
               const std::string& y_label, double grid_right,
               std::string (*y_text)(double, double) = nullptr) {
    Canvas& c = d.canvas;
    // Aims for one y tick per 40 x scale pixels and at least three; a 320-high plot at scale 1
    // asks for 8.
    const double ystep = nice_step(std::fabs(a.y1 - a.y0),
                                   std::max(3, static_cast<int>(a.plot.height() / (40 * d.s))));
    const double ylow = std::min(a.y0, a.y1);
    const double yhigh = std::max(a.y0, a.y1);
    // Starts at the first step multiple at or above the low end; the 1e-9 slack keeps a top value
    // lying exactly on a step from being lost to rounding.
    for (double v = std::ceil(ylow / ystep) * ystep; v <= yhigh + 1e-9; v += ystep) {
        const double y = a.py(v);
        c.line({a.plot.left, y}, {grid_right, y}, kGrid, 1);
        c.text(y_text ? y_text(v, ystep) : number_text(v, ystep), {a.plot.left - 6 * d.s, y},
               d.tick_font, kAxisText, AnchorX::Right, AnchorY::Center);
    }
    // One x tick per 60 x scale pixels, and at least three.
    const double xstep =
        nice_step(a.x1 - a.x0, std::max(3, static_cast<int>(a.plot.width() / (60 * d.s))));
    for (double v = std::ceil(a.x0 / xstep) * xstep; v <= a.x1 + 1e-9; v += xstep) {
        const double x = a.px(v);
        c.line({x, a.plot.bottom}, {x, a.plot.bottom - 4 * d.s}, kFrame, 1);
        c.text(number_text(v, xstep), {x, a.plot.bottom - 6 * d.s}, d.tick_font, kAxisText,
               AnchorX::Center, AnchorY::Top);
    }
    c.outlined_rect(a.plot, kFrame, 1);
    c.text(x_label, {(a.plot.left + a.plot.right) / 2, a.plot.bottom - 24 * d.s}, d.label_font,
           kAxisText, AnchorX::Center, AnchorY::Top);
    // The y label sits above the plot's top-left corner, clear of the tick labels.
    c.text(y_label, {a.plot.left - 62 * d.s, a.plot.top + 4 * d.s}, d.label_font, kAxisText,
           AnchorX::Left, AnchorY::Bottom);
}

// Driver codes in their team colours down the right of the plot.
void draw_legend(DrawContext& d, const Rect& plot, const std::vector<std::string>& codes) {
    if (codes.empty())
        return;
    // Rows are 18 x scale high unless the codes would overflow the plot, and the font is at most
    // row / 1.6. For example, 20 codes in a 300-high plot give rows of 15 and a font of at most
    // 9.4.
    const double row = std::min(18 * d.s, plot.height() / static_cast<double>(codes.size()));
    const Font font{std::min(d.legend_font.size, row / 1.6), true};
    double y = plot.top - row / 2;
    for (const std::string& code : codes) {
        const Color c = d.team(code);
        // Every code is lit when nothing is selected; otherwise unselected ones fade, to alpha 80
        // for the swatch and 110 for the text.
        const bool on = d.input.selected.empty() || d.selected(code);
        d.canvas.filled_rect(
            {plot.right + 8 * d.s, y - 2 * d.s, plot.right + 20 * d.s, y + 2 * d.s},
            on ? c : c.with_alpha(80));
        d.canvas.text(code, {plot.right + 24 * d.s, y}, font, on ? c : c.with_alpha(110),
                      AnchorX::Left, AnchorY::Center);
        y -= row;
    }
}

void draw_bands(DrawContext& d, const Axes& a, const std::vector<charts::LapBand>& bands) {
    for (const charts::LapBand& band : bands) {
        // The band for lap n covers x from n-1 to n, clamped to the plot; a band wholly outside
        // leaves right no greater than left and is skipped.
        const double left = std::max(a.plot.left, a.px(band.lap - 1));
        const double right = std::min(a.plot.right, a.px(band.lap));
        if (right > left)
            d.canvas.filled_rect({left, a.plot.bottom, right, a.plot.top}, band_color(band.kind));
    }
}

// The value of a series at a lap, between its points.
std::optional<double> value_at(const std::vector<charts::ChartPoint>& points, double lap) {
    // Interpolates linearly between points taken to be sorted by lap. Before the first point it
    // returns the first value, and past the last it returns nothing. Points (10, 2.0) and (12,
    // 3.0) give 2.5 at lap 11.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].lap >= lap) {
            if (i == 0)
                return points[0].value;
            const auto& p = points[i - 1];
            const auto& q = points[i];
            const double share = (lap - p.lap) / std::max(1e-9, q.lap - p.lap);
            return p.value + share * (q.value - p.value);
        }
    }
    return std::nullopt;
}

void draw_series(DrawContext& d, const Axes& a, const std::vector<charts::DriverSeries>& series) {
    // The selection on top.
    for (int pass = 0; pass < 2; ++pass) {
        // Unselected series are drawn in pass 0 and selected ones in pass 1, so selected lines are
        // painted last.
        for (const charts::DriverSeries& one : series) {
            if ((pass == 1) != (d.selected(one.code)))
                continue;
            const auto [color, width] = d.stroke(one.code);
            std::vector<Point> points;
            for (const charts::ChartPoint& p : one.points)
                points.push_back({a.px(p.lap), a.py(p.value)});
            // A lone point is drawn as a dot with radius equal to the stroke width.
            if (points.size() >= 2)
                d.canvas.polyline(points, color, width);
            else if (points.size() == 1)
                d.canvas.filled_circle(points[0], width, color);
            // Pit laps are ringed on the line at the interpolated value; a pit lap past the
            // series' last point gets no ring.
            for (double lap : one.pit_laps) {
                if (const auto v = value_at(one.points, lap))
                    d.canvas.outlined_circle({a.px(lap), a.py(*v)}, 3.5 * d.s, color,
                                             std::max(1.0, width * 0.7));
            }
        }
    }
}

// y range of series values with a margin; `include` is always inside.
std::pair<double, double> value_range(const std::vector<charts::DriverSeries>& series,
                                      std::optional<double> include = std::nullopt) {
    // Spans every point plus include, padded by the larger of 0.5 and 5% of the span. Values -3 to
    // 17 with include 0 give -4 to 18, and no points and no include give 0 to 1.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& one : series) {
        for (const auto& p : one.points) {
            low = std::min(low, p.value);
            high = std::max(high, p.value);
        }
    }
    if (include) {
        low = std::min(low, *include);
        high = std::max(high, *include);
    }
    if (!std::isfinite(low))
        return {0, 1};
    const double margin = std::max(0.5, (high - low) * 0.05);
    return {low - margin, high + margin};
}

std::vector<std::string> codes_of(const std::vector<charts::DriverSeries>& series) {
    std::vector<std::string> codes;
    for (const auto& one : series)
        codes.push_back(one.code);
    return codes;
}

}  // namespace

void ChartView::draw(Canvas& canvas, const ChartViewInput& input) const {
    draw_static(canvas, input);
    draw_overlay(canvas, input);
}

void ChartView::draw_static(Canvas& canvas, const ChartViewInput& input) const {
    const double s = scale();
    // Fonts scale with the panel, replacing the DrawContext defaults.
    DrawContext d{canvas, input, s, Font{9 * s}, Font{10 * s}, Font{10 * s, true}};
    canvas.filled_rect(area_, kBackdrop);
    canvas.outlined_rect(area_, kFrame, 1);

    // Tabs.
    for (ChartKind kind : charts::all_charts()) {
        // The active tab gets the highlight fill and a bold title.
        const Rect r = tab_rect(kind);
        canvas.filled_rect(r, kind == input.kind ? kTabActive : kTab);
        canvas.text(charts::chart_title(kind), {(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                    Font{10 * s, kind == input.kind}, kTitle, AnchorX::Center, AnchorY::Center);
    }
    // Without a source only the backdrop, frame and tabs are drawn.
    if (!input.source)
        return;
    const charts::ChartSource& source = *input.source;
    const std::optional<double> until = until_of(input);
    const Rect plot = plot_rect();
    const double title_y = area_.top - 26 * s - 8 * s;
    const Font title_font{12 * s, true};
    const auto title = [&](const std::string& text) {
        canvas.text(text, {area_.left + 12 * s, title_y}, title_font, kTitle, AnchorX::Left,
                    AnchorY::Top);
    };
    const auto [lap0, lap1] = lap_range(input);
    Axes axes{plot, lap0, lap1};
    // What lies right of a spoiler-safe cursor is covered by draw_overlay.
    const double grid_right = plot.right;
    // Series and bands are clipped to the plot between clip_to_known and reset_clip, while legends
    // and labels outside it stay unclipped.
    const auto clip_to_known = [&] { canvas.set_clip(plot); };

    switch (input.kind) {
        case ChartKind::RaceTrace: {
            // A single selected driver becomes the reference the gaps are measured from; no
            // selection or several use the winner's average lap, as the title says.
            std::optional<std::string> reference;
            if (input.selected.size() == 1)
                reference = input.selected.front();
            const auto series = charts::race_trace(source, reference, until);
            title(reference ? "Race trace: seconds ahead of " + *reference
                            : std::string("Race trace: seconds ahead of the winner's average lap"));
            // Zero is always inside the y range, so the reference level is on screen.
            std::tie(axes.y0, axes.y1) = value_range(series, 0.0);
            draw_axes(d, axes, "Lap", "Gap (s)", grid_right);
            clip_to_known();
            draw_bands(d, axes, charts::neutralised_laps(source, until));
            draw_series(d, axes, series);
            canvas.reset_clip();
            draw_legend(d, plot, codes_of(series));
            break;
        }
        case ChartKind::Positions: {
            auto series = charts::positions_by_lap(source, until);
            // The legend in the latest running order.
            std::stable_sort(series.begin(), series.end(), [](const auto& a, const auto& b) {
                // Series with points come first, then the one reaching the later lap, then the
                // lower position on that lap. Empty series compare equal and keep their order at
                // the end.
                const bool a_in = !a.points.empty(), b_in = !b.points.empty();
                if (a_in != b_in || !a_in)
                    return a_in;
                if (a.points.back().lap != b.points.back().lap)
                    return a.points.back().lap > b.points.back().lap;
                return a.points.back().value < b.points.back().value;
            });
            title("Positions by lap (o: pit stop; shaded: SC yellow, VSC orange, red flag red)");
            // y runs top-down from 0.5 to count + 0.5, so each position sits in the middle of its
            // own row.
            axes.y_down = true;
            axes.y0 = 0.5;
            axes.y1 = std::max<double>(1, static_cast<double>(series.size())) + 0.5;
            draw_axes(d, axes, "Lap", "Position", grid_right);
            clip_to_known();
            draw_bands(d, axes, charts::neutralised_laps(source, until));
            draw_series(d, axes, series);
            canvas.reset_clip();
            draw_legend(d, plot, codes_of(series));
            break;
        }
        case ChartKind::LapTimes: {
            const auto drivers = charts::lap_times(source, input.selected, until);
            title("Lap times by compound (o: in/out lap, square: SC/VSC/red lap)");
            const auto range = charts::lap_time_range(drivers);
            // With no lap times at all, the axis falls back to 60 to 120 seconds.
            axes.y0 = range ? range->low - 0.5 : 60;
            axes.y1 = range ? range->high + 0.5 : 120;
            // The lambda ignores the step and prints m:ss.s.
            draw_axes(d, axes, "Lap", "Lap time (m:ss)", grid_right,
                      [](double v, double) { return lap_time_text(v); });
            clip_to_known();
            std::vector<std::string> codes;
            for (const auto& driver : drivers) {
                codes.push_back(driver.code);
                const auto [color, width] = d.stroke(driver.code);
                std::vector<Point> line;
                // Laps slower than the axis top are pinned 0.2 s below it, so they stay at the
                // edge rather than off the plot.
                for (const auto& lap : driver.laps)
                    line.push_back(
                        {axes.px(lap.lap), axes.py(std::min(lap.seconds, axes.y1 - 0.2))});
                // The joining line stays faint (alpha at most 120) and thinner than the stroke;
                // the compound-coloured markers carry the detail.
                if (line.size() >= 2)
                    canvas.polyline(line, color.with_alpha(std::min<int>(color.a, 120)),
                                    std::max(1.0, width * 0.6));
                // line holds one point per lap, so line[i] is the marker spot of driver.laps[i].
                for (std::size_t i = 0; i < driver.laps.size(); ++i) {
                    const auto& lap = driver.laps[i];
                    const Color fill = compound_color(lap.compound);
                    const double r = 3 * s;
                    switch (lap.mark) {
                        case charts::LapMark::InLap:
                        case charts::LapMark::OutLap:
                            canvas.outlined_circle(line[i], r + 1, fill, 1.5 * s);
                            break;
                        case charts::LapMark::Neutralised:
                            canvas.filled_rect(
                                {line[i].x - r, line[i].y - r, line[i].x + r, line[i].y + r},
                                fill.with_alpha(150));
                            break;
                        case charts::LapMark::Normal:
                            canvas.filled_circle(line[i], r, fill);
                            break;
                    }
                }
            }
            canvas.reset_clip();
            draw_legend(d, plot, codes);
            break;
        }
        case ChartKind::Strategy: {
            const auto rows = charts::tyre_strategy(source, until);
            title(input.spoiler_safe ? "Tyre strategy (running order, stints so far)"
                                     : "Tyre strategy (finishing order, laps per stint)");
            axes.y_down = true;
            axes.y0 = 0;
            axes.y1 = std::max<double>(1, static_cast<double>(rows.size()));
            // Rows instead of a value axis: the codes on the left.
            const double xstep = nice_step(axes.x1 - axes.x0,
                                           std::max(3, static_cast<int>(plot.width() / (60 * s))));
            for (double v = 0; v <= axes.x1 + 1e-9; v += xstep) {
                const double x = axes.px(v);
                if (!input.spoiler_safe || x <= grid_right)
                    canvas.line({x, plot.bottom}, {x, plot.top}, kGrid, 1);
                canvas.text(number_text(v, xstep), {x, plot.bottom - 6 * s}, d.tick_font, kAxisText,
                            AnchorX::Center, AnchorY::Top);
            }
            canvas.text("Lap", {(plot.left + plot.right) / 2, plot.bottom - 24 * s}, d.label_font,
                        kAxisText, AnchorX::Center, AnchorY::Top);
            // One row per driver; y1 is at least 1, so an empty list does not divide by zero.
            const double row_height = plot.height() / axes.y1;
            const Font row_font{std::min(10 * s, row_height / 1.7), true};
            clip_to_known();
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Bars fill the middle 76% of their row, with 12% trimmed top and bottom.
                const double top = axes.py(static_cast<double>(i)) - row_height * 0.12;
                const double bottom = axes.py(static_cast<double>(i + 1)) + row_height * 0.12;
                const bool dim = !input.selected.empty() && !d.selected(rows[i].code);
                for (const charts::Stint& stint : rows[i].stints) {
                    // A stint from lap a to lap b spans x from a-1 to b, with a pixel trimmed each
                    // side to separate neighbouring stints.
                    const Rect bar{axes.px(stint.first_lap - 1) + 1, bottom,
                                   axes.px(stint.last_lap) - 1, top};
                    const Color fill = compound_color(stint.compound);
                    canvas.filled_rect(bar, dim ? fill.with_alpha(90) : fill);
                    // The lap count is printed only when it fits inside the bar with pixels to
                    // spare.
                    if (canvas.text_width(std::to_string(stint.laps()), row_font) < bar.width() - 2)
                        canvas.text(std::to_string(stint.laps()),
                                    {(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2},
                                    row_font, text_color_on(fill), AnchorX::Center,
                                    AnchorY::Center);
                }
            }
            canvas.reset_clip();
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Row i is centred at i + 0.5 on the flipped axis.
                const double y = axes.py(i + 0.5);
                const Color c = d.team(rows[i].code);
                canvas.text(rows[i].code, {plot.left - 8 * s, y}, row_font, c, AnchorX::Right,
                            AnchorY::Center);
                if (rows[i].retired)
                    canvas.text("OUT", {plot.right + 6 * s, y}, row_font, kAxisText, AnchorX::Left,
                                AnchorY::Center);
            }
            canvas.outlined_rect(plot, kFrame, 1);
            break;
        }
        case ChartKind::Gap: {
            const std::vector<std::string> pair = pair_of(input);
            if (pair.size() < 2) {
                title("Gap: select two drivers on the leaderboard");
                break;
            }
            const charts::GapSeries gap = charts::gap_between(source, pair[0], pair[1], until);
            title("Gap " + pair[0] + " to " + pair[1] + " (s; above 0: " + pair[0] +
                  " ahead; marks: pit stops)");
            // Wraps the gap as a one-driver series, only so value_range can keep 0 in range.
            charts::DriverSeries as_series{pair[0], gap.points, {}};
            std::tie(axes.y0, axes.y1) = value_range({as_series}, 0.0);
            draw_axes(d, axes, "Lap", "Gap (s)", grid_right);
            clip_to_known();
            draw_bands(d, axes, charts::neutralised_laps(source, until));
            // A zero line, since values above it mean the first driver leads.
            canvas.line({plot.left, axes.py(0)}, {plot.right, axes.py(0)},
                        kAxisText.with_alpha(120), 1);
            std::vector<Point> line;
            for (const auto& p : gap.points)
                line.push_back({axes.px(p.lap), axes.py(p.value)});
            if (line.size() >= 2)
                canvas.polyline(line, d.team(pair[0]), 2.5 * s);
            const auto pit_marks = [&](const std::vector<double>& laps, const std::string& code,
                                       double y) {
                for (double lap : laps)
                    canvas.filled_rect({axes.px(lap) - 3 * s, y, axes.px(lap) + 3 * s, y + 10 * s},
                                       d.team(code));
            };
            // Pit marks sit in two strips along the bottom, the first driver's from 2 pixels up
            // and the second's from 14 x scale up, each 10 x scale high.
            pit_marks(gap.first_pit_laps, pair[0], plot.bottom + 2);
            pit_marks(gap.second_pit_laps, pair[1], plot.bottom + 14 * s);
            canvas.reset_clip();
            draw_legend(d, plot, pair);
            break;
        }
        case ChartKind::Comparison: {
            const charts::LapComparison* c = comparison(input);
            // Checked before anything below reads the traces' last distances.
            if (!c || c->first.empty() || c->second.empty()) {
                title("Lap comparison: no completed racing laps of two drivers yet");
                break;
            }
            title("Lap " + std::to_string(c->first.lap) + " of " + c->first.code + " against lap " +
                  std::to_string(c->second.lap) + " of " + c->second.code);
            // Both laps are drawn over the shorter lap length, so they share one distance axis.
            const double length = std::min(c->first.distance.back(), c->second.distance.back());
            // Traces on the left, the dominance map on the right.
            const double split = plot.left + plot.width() * 0.66;
            // The left 66% of the plot, less 20 x scale, holds the traces; the rest holds the
            // track map.
            const Rect traces{plot.left, plot.bottom, split - 20 * s, plot.top};
            const double h = traces.height();
            // Bands stack down from the top: speed takes 42% of the height, pedals 20% and gear
            // 16%, and the delta gets the remainder, with 6 x scale gaps between them.
            const Rect speed{traces.left, traces.top - h * 0.42, traces.right, traces.top};
            const Rect pedals{traces.left, speed.bottom - h * 0.2, traces.right,
                              speed.bottom - 6 * s};
            const Rect gear{traces.left, pedals.bottom - h * 0.16, traces.right,
                            pedals.bottom - 6 * s};
            const Rect delta{traces.left, traces.bottom, traces.right, gear.bottom - 6 * s};
            const Color ca = d.team(c->first.code);
            Color cb = d.team(c->second.code);
            // When both drivers share a colour, the second is drawn white.
            if (cb == ca)
                cb = {255, 255, 255};
            const auto trace = [&](const Rect& band, const charts::LapTrace& lap,
                                   const std::vector<double>& values, double low, double high,
                                   Color color, double width) {
                std::vector<Point> points;
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // The first sample past the common length ends the trace, relying on distances
                    // increasing along the lap.
                    const double x = band.left + lap.distance[i] / length * band.width();
                    if (lap.distance[i] > length)
                        break;
                    points.push_back(
                        {x, band.bottom + (values[i] - low) / (high - low) * band.height()});
                }
                const auto thin = thin_trace(points);
                if (thin.size() >= 2)
                    canvas.polyline(thin, color, width);
            };
            const auto band_axes = [&](const Rect& band, const std::string& label, double low,
                                       double high) {
                canvas.outlined_rect(band, kFrame, 1);
                canvas.text(label, {band.left - 6 * s, (band.top + band.bottom) / 2}, d.tick_font,
                            kAxisText, AnchorX::Right, AnchorY::Center);
                canvas.text(number_text(high, 1), {band.left + 4 * s, band.top - 2 * s},
                            d.tick_font, kAxisText, AnchorX::Left, AnchorY::Top);
                canvas.text(number_text(low, 1), {band.left + 4 * s, band.bottom + 2 * s},
                            d.tick_font, kAxisText, AnchorX::Left, AnchorY::Bottom);
            };
            // The speed axis top is the higher lap's maximum, at least 100, rounded up to a
            // multiple of 50: 327 km/h gives 350.
            double top_speed = 100;
            for (const auto* lap : {&c->first, &c->second})
                top_speed =
                    std::max(top_speed, *std::max_element(lap->speed.begin(), lap->speed.end()));
            top_speed = std::ceil(top_speed / 50) * 50;
            band_axes(speed, "km/h", 0, top_speed);
            // The second driver is drawn first, so the first driver's line lies on top.
            trace(speed, c->second, c->second.speed, 0, top_speed, cb, 1.5 * s);
            trace(speed, c->first, c->first.speed, 0, top_speed, ca, 1.5 * s);
            band_axes(pedals, "Throttle %", 0, 100);
            trace(pedals, c->second, c->second.throttle, 0, 100, cb, 1.2 * s);
            trace(pedals, c->first, c->first.throttle, 0, 100, ca, 1.2 * s);
            // Copies are scaled, so the comparison's own brake values stay unchanged.
            std::vector<double> brake_a(c->first.brake), brake_b(c->second.brake);
            for (auto& v : brake_a)
                v *= 30;  // brake on as a low step under the throttle
            for (auto& v : brake_b)
                v *= 30;
            trace(pedals, c->second, brake_b, 0, 100, cb.with_alpha(150), 1 * s);
            trace(pedals, c->first, brake_a, 0, 100, ca.with_alpha(150), 1 * s);
            band_axes(gear, "Gear", 0, 8);
            trace(gear, c->second, c->second.gear, 0, 8, cb, 1.2 * s);
            trace(gear, c->first, c->first.gear, 0, 8, ca, 1.2 * s);
            // The delta band is symmetric about zero with at least 0.5 s each way, so its midline
            // marks equal time.
            double dmax = 0.5;
            for (double v : c->delta)
                dmax = std::max(dmax, std::fabs(v));
            band_axes(delta, "Delta (s)", -dmax, dmax);
            canvas.line({delta.left, (delta.top + delta.bottom) / 2},
                        {delta.right, (delta.top + delta.bottom) / 2}, kGrid, 1);
            {
                std::vector<Point> points;
                // delta_distance gives each delta sample's position; -dmax maps to the band bottom
                // and +dmax to its top.
                for (std::size_t i = 0; i < c->delta.size(); ++i)
                    points.push_back(
                        {delta.left + c->delta_distance[i] / length * delta.width(),
                         delta.bottom + (c->delta[i] + dmax) / (2 * dmax) * delta.height()});
                const auto thin = thin_trace(points);
                if (thin.size() >= 2)
                    canvas.polyline(thin, kTitle, 1.5 * s);
            }
            // About six distance ticks over the common length; 5300 m gives a step of 1000.
            const double xstep = nice_step(length, 6);
            for (double v = 0; v <= length; v += xstep) {
                const double x = traces.left + v / length * traces.width();
                canvas.text(number_text(v, xstep), {x, traces.bottom - 6 * s}, d.tick_font,
                            kAxisText, AnchorX::Center, AnchorY::Top);
            }
            canvas.text("Distance (m); delta above 0: " + c->first.code + " ahead",
                        {(traces.left + traces.right) / 2, traces.bottom - 24 * s}, d.label_font,
                        kAxisText, AnchorX::Center, AnchorY::Top);
            // Track dominance: each mini-sector in the faster driver's colour.
            const Rect map{split, plot.bottom + 20 * s, plot.right + 60 * s, plot.top};
            // Bounding box of the first driver's positions only. Zoom fits it into the map keeping
            // aspect, with each side at least 1 unit so a flat box does not divide by zero.
            double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
            double min_y = min_x, max_y = -min_x;
            for (std::size_t i = 0; i < c->first.x.size(); ++i) {
                min_x = std::min(min_x, c->first.x[i]);
                max_x = std::max(max_x, c->first.x[i]);
                min_y = std::min(min_y, c->first.y[i]);
                max_y = std::max(max_y, c->first.y[i]);
            }
            const double zoom = std::min(map.width() / std::max(1.0, max_x - min_x),
                                         map.height() / std::max(1.0, max_y - min_y));
            // The offsets centre the bounding box in the map.
            const double ox = (map.left + map.right) / 2 - (min_x + max_x) / 2 * zoom;
            const double oy = (map.bottom + map.top) / 2 - (min_y + max_y) / 2 * zoom;
            for (const charts::MiniSector& m : c->mini_sectors) {
                std::vector<Point> points;
                for (std::size_t i = 0; i < m.x.size(); ++i)
                    points.push_back({ox + m.x[i] * zoom, oy + m.y[i] * zoom});
                if (points.size() >= 2)
                    canvas.polyline(points, m.faster == 0 ? ca : cb, 5 * s);
            }
            canvas.text("Faster per mini-sector", {(map.left + map.right) / 2, plot.bottom},
                        d.label_font, kAxisText, AnchorX::Center, AnchorY::Bottom);
            // The legend rectangle has zero width, so it only fixes the line the codes start right
            // of.
            draw_legend(d, {map.right - 60 * s, map.top - 40 * s, map.right - 60 * s, map.top},
                        {c->first.code, c->second.code});
            return;
        }
    }
}

void ChartView::draw_overlay(Canvas& canvas, const ChartViewInput& input) const {
    if (!input.source)
        return;
    const double s = scale();
    const Rect plot = plot_rect();
    // In the comparison, the cursor marks the replay's spot within the first driver's compared
    // lap, and only while the cursor time lies inside that lap's span.
    if (input.kind == ChartKind::Comparison) {
        // The cursor, when the replay is inside the first lap.
        const charts::LapComparison* c = comparison(input);
        if (!c || c->first.empty() || c->second.empty())
            return;
        const auto span = charts::lap_span(*input.source, c->first.code, c->first.lap);
        if (!span || input.cursor_time < span->first || input.cursor_time > span->second)
            return;
        const double length = std::min(c->first.distance.back(), c->second.distance.back());
        // Must match the traces' right edge in draw_static: 66% of the plot less 20 x scale.
        const double right = plot.left + plot.width() * 0.66 - 20 * s;
        const double t = input.cursor_time - span->first;
        // Takes the first sample at or after the time into the lap, clamped to the last sample,
        // and draws the line at that sample's distance.
        const auto it = std::lower_bound(c->first.time.begin(), c->first.time.end(), t);
        const std::size_t i = std::min<std::size_t>(
            static_cast<std::size_t>(it - c->first.time.begin()), c->first.time.size() - 1);
        const double x = plot.left + c->first.distance[i] / length * (right - plot.left);
        canvas.line({x, plot.bottom}, {x, plot.top}, kCursor, 1.5 * s);
        return;
    }
    // In spoiler-safe mode the backdrop is painted from the cursor to just inside the frame,
    // hiding the lines, bands and grid draw_static put there. This is skipped once the cursor
    // reaches the right edge.
    const double x = cursor_x(input);
    // Spoiler-safe: nothing right of the cursor, grid lines and shading included.
    if (input.spoiler_safe && x < plot.right - 1)
        canvas.filled_rect({std::max(plot.left, x), plot.bottom + 1, plot.right - 1, plot.top - 1},
                           kBackdrop);
    // Half a pixel of slack still draws a cursor lying on the frame.
    if (x >= plot.left - 0.5 && x <= plot.right + 0.5)
        canvas.line({x, plot.bottom}, {x, plot.top}, kCursor, std::max(1.0, 1.5 * s));
}

// Mixes kind, panel rectangle, selection, spoiler mode and source address, plus the chosen pair
// for the gap and comparison. In spoiler-safe mode it also mixes the axis end and a count of
// events already past the cursor, so the key changes only when something new becomes visible.
std::uint64_t ChartView::content_key(const ChartViewInput& input) const {
    std::size_t key = static_cast<std::size_t>(input.kind) + 1;
    const auto mix = [&](std::size_t value) {
        key ^= value + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
    };
    const auto mix_double = [&](double v) { mix(std::hash<double>{}(v)); };
    for (double v : {area_.left, area_.bottom, area_.right, area_.top})
        mix_double(v);
    for (const std::string& code : input.selected)
        mix(std::hash<std::string>{}(code));
    mix(input.spoiler_safe ? 1 : 0);
    // The source is hashed by address, so different data behind the same pointer gives the same
    // key outside spoiler-safe mode.
    mix(std::hash<const void*>{}(input.source));
    // Without a selection the gap and the comparison follow the first two cars.
    if (input.kind == ChartKind::Gap || input.kind == ChartKind::Comparison) {
        for (const std::string& code : pair_of(input))
            mix(std::hash<std::string>{}(code));
    }
    if (!input.spoiler_safe || !input.source)
        return key;
    // Spoiler-safe: what is known by the cursor, counted.
    const auto [lap0, lap1] = lap_range(input);
    mix_double(lap1);
    const double t = input.cursor_time;
    std::size_t known = 0;
    if (input.source->laps) {
        const double origin =
            input.source->summary ? input.source->summary->session_time_origin : 0;
        for (const timing::Lap& lap : *input.source->laps) {
            // A lap counts once when started by the cursor and again when also finished, and a pit
            // entry by the cursor adds one more. Times are shifted by the summary's session
            // origin, or by 0 without a summary.
            if (lap.LapStartTime && *lap.LapStartTime - origin <= t) {
                ++known;
                if (lap.LapTime && *lap.LapStartTime + *lap.LapTime - origin <= t)
                    ++known;
            }
            if (lap.PitInTime && *lap.PitInTime - origin <= t)
                ++known;
        }
    }
    if (input.source->summary) {
        // Crossings and track-status starts at or before the cursor add to the count as well.
        for (const LeaderCrossing& c : input.source->summary->crossings)
            known += c.time <= t ? 1 : 0;
    }
    if (input.source->statuses) {
        for (const TrackStatusRecord& status : *input.source->statuses)
            known += status.start_time <= t ? 1 : 0;
    }
    // Only the count is mixed; a lap finishing moves it up by one and so changes the key.
    mix(known);
    return key;
}

// Every press inside the panel is consumed. A tab hit reports the tab and a plot hit may report a
// seek frame; any other press in the panel reports neither.
ChartPress ChartView::on_press(double x, double y, const ChartViewInput& input) const {
    ChartPress press;
    if (!area_.contains(x, y))
        return press;
    press.consumed = true;
    for (ChartKind kind : charts::all_charts()) {
        if (tab_rect(kind).contains(x, y)) {
            press.tab = kind;
            return press;
        }
    }
    const Rect plot = plot_rect();
    // Seeking needs the summary's lap axis, so without it a plot press is only consumed.
    if (!input.source || !input.source->summary || !plot.contains(x, y))
        return press;
    if (input.kind == ChartKind::Comparison) {
        const charts::LapComparison* c = comparison(input);
        if (!c || c->first.empty() || c->second.empty())
            return press;
        const auto span = charts::lap_span(*input.source, c->first.code, c->first.lap);
        const double split = plot.left + plot.width() * 0.66 - 20 * scale();
        // Presses on the map side, right of the traces, do nothing beyond being consumed.
        if (!span || x > split)
            return press;
        const double length = std::min(c->first.distance.back(), c->second.distance.back());
        // Maps x linearly onto the common length, so a press a quarter of the way across gives a
        // quarter of the length; the first sample at or beyond that distance is used.
        const double distance = (x - plot.left) / (split - plot.left) * length;
        const auto it =
            std::lower_bound(c->first.distance.begin(), c->first.distance.end(), distance);
        const std::size_t i = std::min<std::size_t>(
            static_cast<std::size_t>(it - c->first.distance.begin()), c->first.time.size() - 1);
        // Lap start time plus the sample's time into the lap, times FPS, rounded to the nearest
        // frame.
        press.seek_frame = static_cast<int>(std::lround((span->first + c->first.time[i]) * FPS));
        return press;
    }
    const auto [lap0, lap1] = lap_range(input);
    Axes axes{plot, lap0, lap1};
    // Inverts the lap axis; in spoiler-safe mode the result is then capped at the cursor's lap.
    double lap = axes.x_at(x);
    const charts::LapAxis lap_axis(*input.source->summary);
    // Spoiler-safe: a click right of the cursor does not jump into the future.
    if (input.spoiler_safe)
        lap = std::min(lap, lap_axis.lap_at(input.cursor_time));
    // The summary's lap axis converts the chosen lap back to a frame number.
    press.seek_frame = lap_axis.frame_at(lap);
    return press;
}

}  // namespace tarvella
