/*
 * Turns one example lap's X/Y telemetry into the data the track map draws from.
 * build_track_from_example_lap offsets the centre line by half the track width along unit normals
 * to make two edges, and takes bounds over all three lines; plotDRSzones finds runs of open DRS
 * samples. ReferenceLine resamples the centre line, indexes it in a nanoflann k-d tree and keeps
 * the cumulative distance, so a position can be projected to a distance along the lap.
 * TrackTransform rotates about the bounds' centre, then scales and translates into a padded screen
 * area; RaceTrack::build assembles all of this, and update_scaling must run after each resize
 * before the screen edge points are used.
 */
#include "panels/track_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nanoflann.hpp>
#include <numbers>
#include <optional>

#include "lib/numeric.h"
#include "replay/race_codes.h"

namespace tarvella {

namespace {

// Normals are kept as two parallel arrays, indexed like the input samples.
struct UnitNormals {
    std::vector<double> nx;
    std::vector<double> ny;
};

// Left-hand unit normals of a polyline by sample index; a zero-length tangent
// gives a zero normal.
UnitNormals left_normals(const std::vector<double>& xs, const std::vector<double>& ys) {
    // Tangents come from numeric::gradient of each coordinate, one per sample.
    const std::vector<double> dx = numeric::gradient(xs);
    const std::vector<double> dy = numeric::gradient(ys);
    UnitNormals n;
    n.nx.resize(xs.size());
    n.ny.resize(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double len = std::hypot(dx[i], dy[i]);
        if (len == 0)
            len = 1;
        // This turns the tangent a quarter turn counter-clockwise: a tangent (3, 4) gives (-0.8,
        // 0.6), which lies to its left when y grows upward.
        n.nx[i] = -dy[i] / len;
        n.ny[i] = dx[i] / len;
    }
    return n;
}

// Only widens lo and hi, so the caller must seed them with +inf and -inf first.
void extend_bounds(const std::vector<double>& v, double& lo, double& hi) {
    for (double value : v) {
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }
}

}  // namespace

bool is_drs_open(double drs_value) {
    return decode_drs(drs_value) == DrsState::Open;
}

// Returns an empty list when the lap has no DRS channel.
std::vector<DrsZone> plotDRSzones(const timing::Telemetry& example_lap) {
    std::vector<DrsZone> zones;
    if (!example_lap.DRS)
        return zones;
    const std::vector<double>& drs = *example_lap.DRS;
    const std::vector<double>& xs = example_lap.X;
    const std::vector<double>& ys = example_lap.Y;
    // Reads only as far as the shortest of the three arrays.
    const std::size_t n = std::min({drs.size(), xs.size(), ys.size()});
    auto end_at = [&](std::size_t i) { return DrsZoneEnd{xs[i], ys[i], static_cast<int>(i)}; };
    std::optional<std::size_t> pending;
    // Each zone runs from the first to the last open sample of a run: samples open at 3 to 7 and
    // closed at 8 give a zone from index 3 to index 7.
    for (std::size_t i = 0; i < n; ++i) {
        if (is_drs_open(drs[i])) {
            if (!pending)
                pending = i;
        } else if (pending) {
            zones.push_back({end_at(*pending), end_at(i - 1)});
            pending.reset();
        }
    }
    // A run still open at the last sample closes there.
    if (pending)
        zones.push_back({end_at(*pending), end_at(n - 1)});
    return zones;
}

TrackGeometry build_track_from_example_lap(const timing::Telemetry& example_lap,
                                           double track_width) {
    TrackGeometry g;
    g.drs_zones = plotDRSzones(example_lap);
    // X and Y are trimmed to a common length.
    const std::size_t n = std::min(example_lap.X.size(), example_lap.Y.size());
    g.plot_x_ref.assign(example_lap.X.begin(), example_lap.X.begin() + n);
    g.plot_y_ref.assign(example_lap.Y.begin(), example_lap.Y.begin() + n);

    const UnitNormals normal = left_normals(g.plot_x_ref, g.plot_y_ref);
    const double half = track_width / 2;
    g.x_inner.resize(n);
    g.y_inner.resize(n);
    g.x_outer.resize(n);
    g.y_outer.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // outer takes the left side of the direction of travel and inner the right side, whichever
        // way the lap turns.
        g.x_outer[i] = g.plot_x_ref[i] + normal.nx[i] * half;
        g.y_outer[i] = g.plot_y_ref[i] + normal.ny[i] * half;
        g.x_inner[i] = g.plot_x_ref[i] - normal.nx[i] * half;
        g.y_inner[i] = g.plot_y_ref[i] - normal.ny[i] * half;
    }

    if (n == 0)
        return g;  // bounds stay 0
    // The bounds cover the centre line and both edges, so the widened outline fits inside them.
    g.x_min = g.y_min = std::numeric_limits<double>::infinity();
    g.x_max = g.y_max = -std::numeric_limits<double>::infinity();
    for (const auto* v : {&g.plot_x_ref, &g.x_inner, &g.x_outer})
        extend_bounds(*v, g.x_min, g.x_max);
    for (const auto* v : {&g.plot_y_ref, &g.y_inner, &g.y_outer})
        extend_bounds(*v, g.y_min, g.y_max);
    return g;
}

// Samples are spaced evenly by sample index, not by distance.
std::vector<Point> _interpolate_points(const std::vector<double>& xs, const std::vector<double>& ys,
                                       int interp_points) {
    const std::size_t n = std::min(xs.size(), ys.size());
    // If n is 1, every t_in stays 0, and if m is 1, the single output sits at t 0, the first
    // point; n = 3 and m = 5 give t_in {0, 0.5, 1} and t_out {0, 0.25, 0.5, 0.75, 1}.
    if (n == 0 || interp_points <= 0)
        return {};
    const auto m = static_cast<std::size_t>(interp_points);
    std::vector<double> t_in(n, 0.0);
    for (std::size_t i = 0; i < n && n > 1; ++i) {
        t_in[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    }
    std::vector<double> t_out(m, 0.0);
    for (std::size_t j = 0; j < m && m > 1; ++j) {
        t_out[j] = static_cast<double>(j) / static_cast<double>(m - 1);
    }
    const std::vector<double> x_in(xs.begin(), xs.begin() + n);
    const std::vector<double> y_in(ys.begin(), ys.begin() + n);
    // Each coordinate is evaluated at t_out against t_in by numeric::interp.
    const std::vector<double> x_out = numeric::interp(t_out, t_in, x_in);
    const std::vector<double> y_out = numeric::interp(t_out, t_in, y_in);
    std::vector<Point> out(m);
    for (std::size_t j = 0; j < m; ++j)
        out[j] = {x_out[j], y_out[j]};
    return out;
}

// ---- nearest-point index ---------------------------------------------------

struct NearestPointIndex::Impl {
    // nanoflann dataset adaptor over interleaved x, y.
    std::vector<double> xy;
    // Each point takes two doubles, so the count is half the array's size.
    std::size_t kdtree_get_point_count() const { return xy.size() / 2; }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return xy[2 * i + dim]; }
    template <class BBox>
    bool kdtree_get_bbox(BBox&) const {
        // Returning false tells nanoflann to compute the bounding box itself.
        return false;
    }

    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Impl>,
                                                     Impl, 2, std::size_t>;
    // The tree keeps a reference to this Impl, which lives behind impl_'s pointer, so moving a
    // NearestPointIndex does not move the data out from under the tree.
    std::unique_ptr<Tree> tree;
};

NearestPointIndex::NearestPointIndex(const std::vector<double>& xs, const std::vector<double>& ys)
    : impl_(std::make_unique<Impl>()) {
    const std::size_t n = std::min(xs.size(), ys.size());
    impl_->xy.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        impl_->xy[2 * i] = xs[i];
        impl_->xy[2 * i + 1] = ys[i];
    }
    if (n > 0) {
        // The tree is built only when there are points; with none, empty() is true and nearest
        // returns 0. The 10 is nanoflann's maximum leaf size.
        impl_->tree =
            std::make_unique<Impl::Tree>(2, *impl_, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    }
}

NearestPointIndex::~NearestPointIndex() = default;
NearestPointIndex::NearestPointIndex(NearestPointIndex&&) noexcept = default;
NearestPointIndex& NearestPointIndex::operator=(NearestPointIndex&&) noexcept = default;

bool NearestPointIndex::empty() const {
    // A moved-from index has no impl_, so it also counts as empty.
    return !impl_ || !impl_->tree;
}

std::size_t NearestPointIndex::nearest(double x, double y) const {
    if (empty())
        return 0;
    const double query[2] = {x, y};
    std::size_t index = 0;
    double dist_sq = 0;
    // Asks for one neighbour and returns the index of the closest sample.
    impl_->tree->knnSearch(query, 1, &index, &dist_sq);
    return index;
}

// ---- reference line --------------------------------------------------------

double shoelace_sum(const std::vector<double>& xs, const std::vector<double>& ys) {
    // Gives twice the polygon's signed area, closing from the last point back to the first; the
    // square (0,0),(1,0),(1,1),(0,1) gives 2, positive for counter-clockwise order when y grows
    // upward.
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        sum += xs[i] * ys[i + 1] - xs[i + 1] * ys[i];
    sum += xs[n - 1] * ys[0] - xs[0] * ys[n - 1];
    return sum;
}

ReferenceLine ReferenceLine::build(const std::vector<double>& plot_x_ref,
                                   const std::vector<double>& plot_y_ref) {
    ReferenceLine ref;
    // The centre line is resampled to kPoints samples, spaced evenly by index.
    const std::vector<Point> pts = _interpolate_points(plot_x_ref, plot_y_ref, kPoints);
    ref._ref_xs.reserve(pts.size());
    ref._ref_ys.reserve(pts.size());
    for (const Point& p : pts) {
        ref._ref_xs.push_back(p.x);
        ref._ref_ys.push_back(p.y);
    }

    UnitNormals normal = left_normals(ref._ref_xs, ref._ref_ys);
    // The k-d tree indexes the resampled points, so nearest_index returns indices into _ref_xs and
    // _ref_cumdist.
    ref.track_tree = std::make_unique<NearestPointIndex>(ref._ref_xs, ref._ref_ys);
    // A counter-clockwise lap has its inside on the left: turn the normals outward.
    if (shoelace_sum(ref._ref_xs, ref._ref_ys) > 0) {
        for (double& v : normal.nx)
            v = -v;
        for (double& v : normal.ny)
            v = -v;
    }
    ref._ref_nx = std::move(normal.nx);
    ref._ref_ny = std::move(normal.ny);

    // _ref_cumdist[i] is the path length from the first sample to sample i; the line is not closed
    // back to the start.
    ref._ref_cumdist.assign(ref._ref_xs.size(), 0.0);
    for (std::size_t i = 1; i < ref._ref_xs.size(); ++i) {
        ref._ref_cumdist[i] =
            ref._ref_cumdist[i - 1] +
            std::hypot(ref._ref_xs[i] - ref._ref_xs[i - 1], ref._ref_ys[i] - ref._ref_ys[i - 1]);
    }
    ref._ref_total_length = ref._ref_cumdist.empty() ? 0.0 : ref._ref_cumdist.back();
    return ref;
}

// Returns 0 when no tree was built.
std::size_t ReferenceLine::nearest_index(double x, double y) const {
    return track_tree ? track_tree->nearest(x, y) : 0;
}

double ReferenceLine::_project_to_reference(double x, double y) const {
    // An empty or zero-length line projects every position to 0.
    if (_ref_total_length == 0 || _ref_xs.empty())
        return 0.0;
    const std::size_t i = nearest_index(x, y);
    // Projects onto the segment from the nearest sample to the next one, with t clamped, so a
    // point behind sample i lands on sample i. For example, a segment (0,0)-(10,0) with cumdist
    // 100 and the point (4, 3) gives t = 0.4 and a distance of 104.
    if (i + 1 < _ref_xs.size()) {
        const double vx = _ref_xs[i + 1] - _ref_xs[i];
        const double vy = _ref_ys[i + 1] - _ref_ys[i];
        const double len_sq = vx * vx + vy * vy;
        if (len_sq > 0) {
            double t = ((x - _ref_xs[i]) * vx + (y - _ref_ys[i]) * vy) / len_sq;
            t = std::clamp(t, 0.0, 1.0);
            return _ref_cumdist[i] + t * std::sqrt(len_sq);
        }
    }
    // At the last sample, or on a zero-length segment, the result is the sample's own distance.
    return _ref_cumdist[i];
}

// ---- transform -------------------------------------------------------------

void TrackTransform::set_rotation(double degrees) {
    circuit_rotation = degrees;
    // Exactly 0 degrees gives exactly 0 radians, which world_to_screen and screen_direction test
    // for to skip rotating.
    _rot_rad = degrees == 0.0 ? 0.0 : degrees * std::numbers::pi / 180.0;
    _cos_rot = std::cos(_rot_rad);
    _sin_rot = std::sin(_rot_rad);
}

// Reads cx and cy, so they must be set first; RaceTrack::build and fit set them from the geometry
// bounds.
Point TrackTransform::rotate_about_centre(double x, double y) const {
    const double dx = x - cx;
    const double dy = y - cy;
    return {cx + dx * _cos_rot - dy * _sin_rot, cy + dx * _sin_rot + dy * _cos_rot};
}

// Rotates about (cx, cy), then applies a uniform scale and a translation.
Point TrackTransform::world_to_screen(double x, double y) const {
    if (_rot_rad != 0.0) {
        const Point r = rotate_about_centre(x, y);
        x = r.x;
        y = r.y;
    }
    return {world_scale * x + tx, world_scale * y + ty};
}

// Rotates a direction without scaling or translating it, for vectors such as normals.
Point TrackTransform::screen_direction(double nx, double ny) const {
    if (_rot_rad == 0.0)
        return {nx, ny};
    return {nx * _cos_rot - ny * _sin_rot, nx * _sin_rot + ny * _cos_rot};
}

void TrackTransform::fit(const TrackGeometry& geometry,
                         const std::vector<Point>& world_inner_points,
                         const std::vector<Point>& world_outer_points, double screen_w,
                         double screen_h) {
    constexpr double kPadding = 0.05;
    // The centre of rotation is the centre of the geometry bounds.
    cx = (geometry.x_min + geometry.x_max) / 2;
    cy = (geometry.y_min + geometry.y_max) / 2;

    double lo_x = std::numeric_limits<double>::infinity();
    double hi_x = -lo_x;
    double lo_y = lo_x;
    double hi_y = -lo_x;
    // Bounds are taken after rotation, so a rotated track fits by its actual on-screen extent.
    for (const auto* list : {&world_inner_points, &world_outer_points}) {
        for (const Point& p : *list) {
            const Point r = rotate_about_centre(p.x, p.y);
            lo_x = std::min(lo_x, r.x);
            hi_x = std::max(hi_x, r.x);
            lo_y = std::min(lo_y, r.y);
            hi_y = std::max(hi_y, r.y);
        }
    }
    // With no edge points, the unrotated geometry bounds are used instead.
    if (world_inner_points.empty() && world_outer_points.empty()) {
        lo_x = geometry.x_min;
        hi_x = geometry.x_max;
        lo_y = geometry.y_min;
        hi_y = geometry.y_max;
    }
    // A floor of 1 avoids division by zero for a degenerate track.
    const double world_w = std::max(1.0, hi_x - lo_x);
    const double world_h = std::max(1.0, hi_y - lo_y);

    using toolkit::Rect;
    // fit_area, when set, replaces the area between the side margins; without it, the width is
    // kept at 1 or more.
    const Rect area =
        fit_area ? *fit_area
                 : Rect{left_ui_margin, 0,
                        std::max(left_ui_margin + 1.0, screen_w - right_ui_margin), screen_h};
    const double free_w = std::max(1.0, area.width());
    const double free_h = std::max(1.0, area.height());
    // kPadding leaves 5% free on each side, so 90% of each dimension is usable.
    const double usable_w = free_w * (1 - 2 * kPadding);
    const double usable_h = free_h * (1 - 2 * kPadding);
    // The tighter axis sets the scale: a usable 900 x 630 with a world of 2000 x 1000 gives
    // min(0.45, 0.63) = 0.45.
    world_scale = std::min(usable_w / world_w, usable_h / world_h);

    const double centre_x = area.left + free_w / 2;
    const double centre_y = area.bottom + free_h / 2;
    // Rotation leaves (cx, cy) in place, so these offsets map it to the area's centre.
    tx = centre_x - world_scale * cx;
    ty = centre_y - world_scale * cy;
}

// ---- race track ------------------------------------------------------------

RaceTrack RaceTrack::build(const timing::Telemetry& example_lap, double circuit_rotation,
                           double left_ui_margin, double right_ui_margin) {
    RaceTrack track;
    // Uses the declaration's default track width.
    track.geometry = build_track_from_example_lap(example_lap);
    track.reference = ReferenceLine::build(track.geometry.plot_x_ref, track.geometry.plot_y_ref);
    // Both edges are resampled to kEdgePoints points each.
    track.world_inner_points =
        _interpolate_points(track.geometry.x_inner, track.geometry.y_inner, kEdgePoints);
    track.world_outer_points =
        _interpolate_points(track.geometry.x_outer, track.geometry.y_outer, kEdgePoints);
    track.transform.set_rotation(circuit_rotation);
    track.transform.left_ui_margin = left_ui_margin;
    track.transform.right_ui_margin = right_ui_margin;
    // Sets the rotation centre from the bounds before any fit; fit sets it again from the same
    // bounds.
    track.transform.cx = (track.geometry.x_min + track.geometry.x_max) / 2;
    track.transform.cy = (track.geometry.y_min + track.geometry.y_max) / 2;
    return track;
}

// Fits first, then maps every edge point to screen space through world_to_screen; the screen lists
// always end up the same length as the world lists.
void RaceTrack::update_scaling(double screen_w, double screen_h) {
    transform.fit(geometry, world_inner_points, world_outer_points, screen_w, screen_h);
    screen_inner_points.resize(world_inner_points.size());
    screen_outer_points.resize(world_outer_points.size());
    for (std::size_t i = 0; i < world_inner_points.size(); ++i) {
        screen_inner_points[i] = world_to_screen(world_inner_points[i].x, world_inner_points[i].y);
    }
    for (std::size_t i = 0; i < world_outer_points.size(); ++i) {
        screen_outer_points[i] = world_to_screen(world_outer_points[i].x, world_outer_points[i].y);
    }
}

// ---- start/finish line -----------------------------------------------------

std::vector<FinishLinePiece> finish_line_pieces(Point inner, Point outer) {
    const double dx = outer.x - inner.x;
    const double dy = outer.y - inner.y;
    const double len = std::hypot(dx, dy);
    // Coincident points give no pieces.
    if (len == 0)
        return {};
    const double ux = dx / len;
    const double uy = dy / len;
    // The line extends kFinishLineOverhang beyond each edge along the inner-to-outer direction.
    const Point a{inner.x - kFinishLineOverhang * ux, inner.y - kFinishLineOverhang * uy};
    const Point b{outer.x + kFinishLineOverhang * ux, outer.y + kFinishLineOverhang * uy};
    std::vector<FinishLinePiece> pieces;
    pieces.reserve(kFinishLinePieces);
    // Splits the line into kFinishLinePieces equal parts: piece k spans t = k/N to (k+1)/N, and
    // even pieces are white, so the first piece is white.
    for (int k = 0; k < kFinishLinePieces; ++k) {
        const double t0 = static_cast<double>(k) / kFinishLinePieces;
        const double t1 = static_cast<double>(k + 1) / kFinishLinePieces;
        pieces.push_back({{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0},
                          {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1},
                          k % 2 == 0});
    }
    return pieces;
}

void draw_finish_line(toolkit::Canvas& canvas, const std::vector<Point>& inner_pts,
                      const std::vector<Point>& outer_pts, std::string_view session_type,
                      const Reporter& report) {
    // Only the "R" and "Q" session types get a line; any other type is reported and skipped.
    if (session_type != "R" && session_type != "Q") {
        report_line(report, "Invalid session type for finish line drawing...");
        return;
    }
    // Empty edge lists return without a report.
    if (inner_pts.empty() || outer_pts.empty())
        return;
    // The line crosses the track at the first sample of each edge.
    for (const FinishLinePiece& piece : finish_line_pieces(inner_pts.front(), outer_pts.front())) {
        canvas.line(piece.a, piece.b, piece.white ? toolkit::colors::WHITE : toolkit::colors::BLACK,
                    kFinishLineWidth);
    }
}

}  // namespace tarvella
