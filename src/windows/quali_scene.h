#pragma once
// The qualifying window's scene: while a lap is on show, the speed, gear and
// throttle/brake charts growing along the lap, DRS shading, the lap-timer
// panel, the playback speed and the map with the car, the comparison car
// (the pole-sitter's Q3 lap, frame by frame at the same lap time) and the
// DRS zones; without a lap, a prompt. Drawn afresh from the view every frame
// (only the thinning of the traces is carried over, see QualiChartTraces).
//
// Pixels from the window's bottom-left corner, y up; world units are the
// reference lap's X/Y (decimetres); distances metres.

#include <optional>
#include <vector>

#include "panels/qualifying_lap_time.h"
#include "panels/track_geometry.h"
#include "records/quali_record.h"
#include "toolkit/canvas.h"
#include "toolkit/trace_thinning.h"
#include "windows/quali_state.h"

namespace tarvella {

inline constexpr int QUALI_RIGHT_MARGIN = 40;
inline constexpr int QUALI_TOP_MARGIN = 40;
inline constexpr int QUALI_BOTTOM_MARGIN = 40;
// The playback controls' centre and the top of their row (buttons 40 px, with
// their hover ring and a gap), pixels from the bottom.
inline constexpr double QUALI_CONTROLS_Y = 40;
inline constexpr double QUALI_CONTROLS_TOP = QUALI_CONTROLS_Y + 20 + 12;

// Where the charts and the map go for a window size. `list_right` is the
// results list's right edge (its x + width).
struct QualiLayout {
    toolkit::Rect free;
    toolkit::Rect chart;
    toolkit::Rect speed_band;
    toolkit::Rect gear_band;
    toolkit::Rect control_band;
    toolkit::Rect map;
};
QualiLayout quali_layout(double width, double height, double list_right);

// Where a value label at a trace's end goes, as the left end of its baseline:
// `gap` right of the end point, or left of it when the text would leave the
// chart; its baseline `rise` above the end point, kept inside `band` (the
// text's ascent and descent included) and, when `avoid` is given (another
// label's baseline in the band), at least a line away from it.
toolkit::Point end_label_spot(toolkit::Point end, double text_width, double rise,
                              const toolkit::Rect& chart, const toolkit::Rect& band,
                              toolkit::Font font, std::optional<double> avoid = std::nullopt);

// The reference lap's track, built once: geometry and both edges resampled
// to 2000 points each.
struct QualiTrack {
    static constexpr int kEdgePoints = 2000;
    TrackGeometry geometry;
    std::vector<toolkit::Point> world_inner_points;
    std::vector<toolkit::Point> world_outer_points;
    // The circuit's rotation, degrees counter-clockwise about the centre of
    // its bounds: the race window turns the same circuit the same way.
    double rotation = 0.0;
    static QualiTrack build(const timing::Telemetry& reference_lap, double rotation = 0.0);
    // A world point turned by `rotation`.
    toolkit::Point rotated(double x, double y) const;
};

// The comparison with the first classified driver's Q3 lap; absent when
// switched off, when that lap is the one on show, or when there is none.
struct Comparison {
    const QualiResultRow* driver = nullptr;
    const SegmentRecord* lap = nullptr;
};
Comparison comparison_for(const QualifyingRecord& data, const LoadedLap* loaded,
                          bool show_comparison);

// The thinned chart traces of the last draw, kept by the window so that a
// lap played on thins only its new points (trace_thinning.h). What is drawn
// is the same with or without them.
struct QualiChartTraces {
    TraceThinner comparison_speed, speed, comparison_gear, gear, throttle, brake;
};

struct QualiSceneView {
    const QualiTrack* track = nullptr;  // null: no map
    const QualifyingState* state = nullptr;
    double list_right = 280;
    QualiChartTraces* traces = nullptr;  // null: every trace thinned afresh
};

// Draws everything below the panels that lie over the scene (results list,
// chooser, legend, controls bar, help popup). Each group of drawing is
// guarded: an error prints its message and the draw goes on.
void draw_quali_scene(toolkit::Canvas& canvas, const QualiSceneView& view,
                      QualifyingLapTimeComponent& lap_timer);

}  // namespace tarvella
