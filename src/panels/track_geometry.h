#pragma once
// Track map built from one reference lap: centre line, edges, DRS zones, the
// resampled polylines, the reference line with its nearest-point index and
// distances, and the fit of the map into the window's free area.
//
// Units: world units are decimetres (the telemetry's X/Y); screen values are
// pixels with the origin at the bottom-left and y up.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/reporter.h"
#include "timing/session.h"
#include "toolkit/canvas.h"

namespace tarvella {

using toolkit::Point;

struct DrsZoneEnd {
    double x = 0;   // the lap's X at that sample
    double y = 0;   // the lap's Y at that sample
    int index = 0;  // sample position in the reference lap
    friend bool operator==(const DrsZoneEnd&, const DrsZoneEnd&) = default;
};

// Both ends inclusive.
struct DrsZone {
    DrsZoneEnd start;
    DrsZoneEnd end;
    friend bool operator==(const DrsZone&, const DrsZone&) = default;
};

// What build_track_from_example_lap gives: the centre line, both edges (one
// point per sample), the bounds over all three and the DRS zones.
struct TrackGeometry {
    std::vector<double> plot_x_ref;
    std::vector<double> plot_y_ref;
    std::vector<double> x_inner;
    std::vector<double> y_inner;
    std::vector<double> x_outer;
    std::vector<double> y_outer;
    double x_min = 0;
    double x_max = 0;
    double y_min = 0;
    double y_max = 0;
    std::vector<DrsZone> drs_zones;
};

// DRS values 10, 12 and 14 mean the flap is open; anything else is closed.
bool is_drs_open(double drs_value);

// Zones from the lap's DRS channel, in lap order; none when the channel is absent.
std::vector<DrsZone> plotDRSzones(const timing::Telemetry& example_lap);

// Edges at track_width / 2 either side of the centre line. The outer edge is
// the left-hand one in the direction of travel, whatever the lap's sense.
TrackGeometry build_track_from_example_lap(const timing::Telemetry& example_lap,
                                           double track_width = 200);

// interp_points points spread evenly over the input's sample index (not its
// length); the first and last equal the input's ends. Empty input gives none.
std::vector<Point> _interpolate_points(const std::vector<double>& xs, const std::vector<double>& ys,
                                       int interp_points = 2000);

// Nearest of a fixed set of 2D points (k-d tree). Owns a copy of the points,
// so it stays valid when its owner moves.
class NearestPointIndex {
  public:
    NearestPointIndex(const std::vector<double>& xs, const std::vector<double>& ys);
    ~NearestPointIndex();
    NearestPointIndex(NearestPointIndex&&) noexcept;
    NearestPointIndex& operator=(NearestPointIndex&&) noexcept;

    bool empty() const;
    // Index of the nearest point; 0 when the set is empty.
    std::size_t nearest(double x, double y) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The reference line resampled to 4000 points with what the race window needs
// to order cars and place labels.
struct ReferenceLine {
    static constexpr int kPoints = 4000;

    std::vector<double> _ref_xs;
    std::vector<double> _ref_ys;
    std::vector<double> _ref_nx;  // unit normals pointing away from the inside of the lap
    std::vector<double> _ref_ny;
    std::unique_ptr<NearestPointIndex> track_tree;
    std::vector<double> _ref_cumdist;  // world units from the first point; first value 0
    double _ref_total_length = 0;      // the line is open: last -> first is not counted

    static ReferenceLine build(const std::vector<double>& plot_x_ref,
                               const std::vector<double>& plot_y_ref);

    std::size_t nearest_index(double x, double y) const;
    // Distance along the line to the foot of (x, y) on the segment that starts at
    // the nearest point (world units).
    double _project_to_reference(double x, double y) const;
};

// Signed shoelace sum over a closed polygon: > 0 for counter-clockwise.
double shoelace_sum(const std::vector<double>& xs, const std::vector<double>& ys);

// Fit of the map into the free area between the HUD margins, with the
// circuit's rotation about the centre of the unrotated bounds.
struct TrackTransform {
    double circuit_rotation = 0.0;  // degrees, counter-clockwise
    double _rot_rad = 0.0;          // exactly 0 when circuit_rotation is 0
    double _cos_rot = 1.0;
    double _sin_rot = 0.0;
    double left_ui_margin = 340;   // pixels
    double right_ui_margin = 260;  // pixels
    // The area the map is fitted into; absent: the window between the margins.
    std::optional<toolkit::Rect> fit_area;
    double world_scale = 1.0;  // pixels per world unit
    double tx = 0;             // pixels
    double ty = 0;             // pixels
    // Rotation centre: middle of the unrotated bounds (world units).
    double cx = 0;
    double cy = 0;

    void set_rotation(double degrees);
    Point rotate_about_centre(double x, double y) const;  // always applies the rotation
    Point world_to_screen(double x, double y) const;
    // A unit vector turned into its screen direction (rotation only).
    Point screen_direction(double nx, double ny) const;
    // Sets world_scale, tx and ty for a window of screen_w x screen_h pixels.
    void fit(const TrackGeometry& geometry, const std::vector<Point>& world_inner_points,
             const std::vector<Point>& world_outer_points, double screen_w, double screen_h);
};

// Everything the race window keeps about its track, built once at construction.
struct RaceTrack {
    static constexpr int kEdgePoints = 2000;

    TrackGeometry geometry;
    ReferenceLine reference;
    std::vector<Point> world_inner_points;
    std::vector<Point> world_outer_points;
    TrackTransform transform;
    std::vector<Point> screen_inner_points;  // empty until the first fit
    std::vector<Point> screen_outer_points;

    static RaceTrack build(const timing::Telemetry& example_lap, double circuit_rotation = 0.0,
                           double left_ui_margin = 340, double right_ui_margin = 260);

    void update_scaling(double screen_w, double screen_h);
    Point world_to_screen(double x, double y) const { return transform.world_to_screen(x, y); }
    double _project_to_reference(double x, double y) const {
        return reference._project_to_reference(x, y);
    }
};

// One piece of the chequered start/finish line.
struct FinishLinePiece {
    Point a;
    Point b;
    bool white = true;
};

inline constexpr int kFinishLinePieces = 20;
inline constexpr double kFinishLineOverhang = 20;  // pixels past each edge
inline constexpr double kFinishLineWidth = 6;      // pixels

// The 20 pieces from 20 px beyond the inner point to 20 px beyond the outer
// one, white first; none when the points coincide.
std::vector<FinishLinePiece> finish_line_pieces(Point inner, Point outer);

// Draws the start/finish line across the first points of the view's edge lists
// ("R": the race window's screen edges, "Q": the qualifying map's edges). Any
// other session type reports "Invalid session type for finish line
// drawing..." to `report` (empty: standard output) and draws nothing.
void draw_finish_line(toolkit::Canvas& canvas, const std::vector<Point>& inner_pts,
                      const std::vector<Point>& outer_pts, std::string_view session_type = "R",
                      const Reporter& report = {});

}  // namespace tarvella
