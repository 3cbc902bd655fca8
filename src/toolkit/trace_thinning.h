#pragma once
// Thinning of a chart trace that grows along a lap, frame by frame.
//
// Rule: the first and the last point are kept; point i in between is left
// out while every point skipped since the last kept one stays within
// `tolerance` pixels of the segment from that kept point to point i + 1; a
// point is kept at the latest `max_skipped` points after the last kept one. Straight runs, flat
// throttle and constant gear thus shrink to a few points while every bend
// stays within the tolerance.
//
// Each decision reads only the points up to i + 1, so the kept points of a
// prefix never change when the trace grows. TraceThinner keeps them between
// calls: a trace that starts with the points of the previous call (the lap
// played on) costs only its new points; any other (a rewind, another lap or
// layout) falls back to the part both share, down to thinning afresh. The
// result is always exactly thin_trace() of the points given.
//
// Units: pixels. Thread: any, one thread per object.

#include <cstddef>
#include <vector>

#include "toolkit/canvas.h"

namespace tarvella {

struct TraceThinning {
    double tolerance = 0.35;       // pixels
    std::size_t max_skipped = 32;  // the point this far after a kept one is kept
};

// The thinned trace, from scratch.
std::vector<toolkit::Point> thin_trace(const std::vector<toolkit::Point>& points,
                                       TraceThinning rule = {});

class TraceThinner {
  public:
    explicit TraceThinner(TraceThinning rule = {}) : rule_(rule) {}

    // thin_trace(points, rule); the reference stays valid until the next call.
    const std::vector<toolkit::Point>& thin(const std::vector<toolkit::Point>& points);

    // Source points of the last call that were reused by it (for tests).
    std::size_t reused_points() const { return reused_; }

  private:
    TraceThinning rule_;
    std::vector<toolkit::Point> source_;  // the points of the last call
    // Points kept by the decisions so far (the first point and every kept
    // point in between; not the last point) and their indices in source_.
    std::vector<toolkit::Point> kept_;
    std::vector<std::size_t> kept_index_;
    std::vector<toolkit::Point> result_;  // kept_ and the last point
    std::size_t reused_ = 0;
};

}  // namespace tarvella
