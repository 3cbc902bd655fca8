#include "toolkit/trace_thinning.h"

#include <algorithm>
#include <cstring>

namespace tarvella {

using toolkit::Point;

namespace {

// Squared, so that testing every skipped point needs no square root.
double squared_distance_to_segment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double u = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    u = std::clamp(u, 0.0, 1.0);
    const double ex = p.x - (a.x + u * dx), ey = p.y - (a.y + u * dy);
    return ex * ex + ey * ey;
}

// Runs the decisions for points[first .. size − 2] on top of the kept
// points so far (at least the first point).
void decide(const std::vector<Point>& points, std::size_t first, const TraceThinning& rule,
            std::vector<Point>& kept, std::vector<std::size_t>& kept_index) {
    const double tolerance2 = rule.tolerance * rule.tolerance;
    for (std::size_t i = first; i + 1 < points.size(); ++i) {
        // Would the segment from the last kept point to points[i + 1] still
        // pass within the tolerance of every point up to i?
        const std::size_t last_kept = kept_index.back();
        bool fits = i - last_kept < rule.max_skipped;
        for (std::size_t k = last_kept + 1; fits && k <= i; ++k)
            fits = squared_distance_to_segment(points[k], kept.back(), points[i + 1]) <= tolerance2;
        if (!fits) {
            kept.push_back(points[i]);
            kept_index.push_back(i);
        }
    }
}

// How many leading points a and b share.
std::size_t common_prefix(const std::vector<Point>& a, const std::vector<Point>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n > 0 && std::memcmp(a.data(), b.data(), n * sizeof(Point)) == 0)
        return n;
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

}  // namespace

std::vector<Point> thin_trace(const std::vector<Point>& points, TraceThinning rule) {
    if (points.size() < 2)
        return points;
    std::vector<Point> kept{points.front()};
    std::vector<std::size_t> kept_index{0};
    decide(points, 1, rule, kept, kept_index);
    kept.push_back(points.back());
    return kept;
}

const std::vector<Point>& TraceThinner::thin(const std::vector<Point>& points) {
    if (points.size() < 2) {
        source_.clear();
        kept_.clear();
        kept_index_.clear();
        reused_ = 0;
        result_ = points;
        return result_;
    }
    // Decision i read points up to i + 1: those up to i = shared − 2 hold.
    const std::size_t shared = common_prefix(source_, points);
    reused_ = shared;
    if (shared < 2 || kept_.empty()) {
        kept_.assign(1, points.front());
        kept_index_.assign(1, 0);
    } else {
        const std::size_t last_valid = shared - 2;
        const auto end = std::upper_bound(kept_index_.begin(), kept_index_.end(), last_valid);
        const auto count = static_cast<std::size_t>(end - kept_index_.begin());
        kept_.resize(count);
        kept_index_.resize(count);
    }
    decide(points, std::max<std::size_t>(1, shared > 0 ? shared - 1 : 1), rule_, kept_,
           kept_index_);
    source_.assign(points.begin(), points.end());
    result_.assign(kept_.begin(), kept_.end());
    result_.push_back(points.back());
    return result_;
}

}  // namespace tarvella
