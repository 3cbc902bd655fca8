#pragma once
// The race window's chart view: a row of tabs and one chart (charts/
// chart_data.h) drawn through the toolkit's Canvas, so the window, the
// offscreen host, the tests and the exports draw it alike. Axes with units
// and ticks, a legend of driver codes in team colours, the replay's cursor,
// the selected drivers highlighted; in spoiler-safe mode nothing after the
// cursor is drawn and the axes are worked out from what is drawn only.
//
// A press on a tab chooses that chart; a press in the plot asks for a seek to
// the lap (or, on the lap comparison, the point of the lap) under it. The
// window carries both out through its commands. Pixels, origin bottom-left.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/race_record.h"
#include "replay/charts/chart_data.h"
#include "replay/charts/lap_comparison.h"
#include "toolkit/canvas.h"

namespace tarvella {

class RaceReplay;

// What a chart is drawn from; the pointers must outlive the draw.
struct ChartViewInput {
    charts::ChartKind kind = charts::ChartKind::RaceTrace;
    const charts::ChartSource* source = nullptr;
    const RaceReplay* replay = nullptr;  // frames for the lap comparison; may be null
    const std::map<std::string, Rgb>* colors = nullptr;
    std::vector<std::string> selected;  // selection order
    double cursor_time = 0;             // the replay's time, frames' clock
    bool spoiler_safe = false;
};

// What a press on the chart view asks for.
struct ChartPress {
    bool consumed = false;
    std::optional<charts::ChartKind> tab;  // a tab was pressed
    std::optional<int> seek_frame;         // a point of the plot was pressed
};

class ChartView {
  public:
    ChartView();
    ~ChartView();

    // The rectangle the view fills (tabs on top, chart below).
    void place(const toolkit::Rect& area);
    const toolkit::Rect& area() const { return area_; }
    // The plot's frame (inside the axes) for the last placement.
    toolkit::Rect plot_rect() const;
    // Where a tab lies.
    toolkit::Rect tab_rect(charts::ChartKind kind) const;

    // The whole view: draw_static, then draw_overlay.
    void draw(toolkit::Canvas& canvas, const ChartViewInput& input) const;
    // Everything but the cursor: the same for the same content_key, so a
    // window can keep it as a layer while the replay plays.
    void draw_static(toolkit::Canvas& canvas, const ChartViewInput& input) const;
    // The cursor and, in spoiler-safe mode, the plot right of it covered.
    void draw_overlay(toolkit::Canvas& canvas, const ChartViewInput& input) const;
    // Changes whenever draw_static would draw something else: the chart, the
    // place, the selection and, in spoiler-safe mode, what the cursor has
    // passed (laps begun and ended, pit entries, crossings, track statuses).
    std::uint64_t content_key(const ChartViewInput& input) const;
    ChartPress on_press(double x, double y, const ChartViewInput& input) const;

    // The lap range of the x axis (lap charts) for this input.
    std::pair<double, double> lap_range(const ChartViewInput& input) const;
    // The x pixel of a lap on the lap charts, and the cursor's.
    double x_of_lap(double lap, const ChartViewInput& input) const;
    double cursor_x(const ChartViewInput& input) const;

  private:
    struct Cache;
    double scale() const;
    // The two drivers the gap and comparison charts show.
    std::vector<std::string> pair_of(const ChartViewInput& input) const;
    const charts::LapComparison* comparison(const ChartViewInput& input) const;

    toolkit::Rect area_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace tarvella
