#include "timing/demo/circuit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "timing/demo/lap_measures.h"
#include "timing/demo/random.h"
#include "timing/demo/world.h"

namespace tarvella::timing::demo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.81;
constexpr double kGridStep = 2.5;          // metres between grid points
constexpr double kTraceStep = 0.5;         // metres between points while tracing the line
constexpr double kStraightKappa = 1e-3;    // 1/m: flatter than this counts as straight
constexpr double kCornerProminence = 5.0;  // km/h a car must slow by for a corner to count
constexpr int kMaxAttempts = 4000;

double deg(double degrees) {
    return degrees * kPi / 180.0;
}

struct Vec {
    double x = 0.0, y = 0.0;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k};
}
double cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
double norm(Vec a) {
    return std::hypot(a.x, a.y);
}
Vec direction(double heading) {
    return {std::cos(heading), std::sin(heading)};
}
Vec rotated(Vec a, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * a.x - s * a.y, s * a.x + c * a.y};
}

// --- How a venue's circuit is drawn ---------------------------------------------

enum class CornerType { Hairpin, Slow, Medium, Fast, Chicane, Esses, Kink };
constexpr std::size_t kCornerTypes = 7;

struct Range {
    double lo = 0.0, hi = 0.0;
};

struct Style {
    Range length;  // metres, the lap aimed at
    Range main;    // metres, the main straight aimed at
    // Weights of hairpin, slow, medium, fast, chicane, esses, kink.
    std::array<double, kCornerTypes> weights;
    double right_share;  // single corners turning against the lap's direction
    // Straights between complexes: shares of short (40-180 m), medium
    // (180-450 m) and long (450 m up to the main straight) ones.
    std::array<double, 3> straight_mix;
    Range top_speed;  // m/s
    double downforce;
    Range abrasion;
};

const Style& style_of(CircuitCharacter character) {
    // clang-format off
    static const Style street{{3300, 4900}, {700, 950}, {0.07, 0.38, 0.25, 0.06, 0.14, 0.04, 0.06},
                              0.30, {0.55, 0.37, 0.08}, {86.0, 89.5}, 1.0, {0.80, 0.95}};
    static const Style fast{{5000, 6900}, {850, 1250}, {0.04, 0.10, 0.24, 0.30, 0.06, 0.16, 0.10},
                            0.22, {0.30, 0.45, 0.25}, {89.0, 93.0}, 1.0, {1.05, 1.30}};
    static const Style stop_go{{4300, 6000}, {900, 1250}, {0.20, 0.25, 0.12, 0.12, 0.22, 0.03, 0.06},
                               0.20, {0.20, 0.35, 0.45}, {90.0, 93.0}, 1.0, {0.90, 1.15}};
    // Thin air: less downforce, less drag.
    static const Style altitude{{4000, 5600}, {950, 1250}, {0.12, 0.25, 0.25, 0.16, 0.12, 0.05, 0.05},
                                0.22, {0.30, 0.40, 0.30}, {91.0, 93.5}, 0.72, {0.80, 1.00}};
    static const Style balanced{{4300, 6200}, {750, 1200}, {0.10, 0.24, 0.26, 0.16, 0.10, 0.08, 0.06},
                                0.22, {0.35, 0.40, 0.25}, {88.5, 92.5}, 1.0, {0.90, 1.20}};
    // clang-format on
    switch (character) {
        case CircuitCharacter::Street:
            return street;
        case CircuitCharacter::FastFlowing:
            return fast;
        case CircuitCharacter::StopAndGo:
            return stop_go;
        case CircuitCharacter::HighAltitude:
            return altitude;
        case CircuitCharacter::Balanced:
            break;
    }
    return balanced;
}

// --- The line as pieces of linear curvature -------------------------------------

// A piece of the line whose curvature runs linearly from k0 to k1 (1/m):
// a straight (0, 0), an arc (k, k) or a transition between them.
struct Segment {
    double length = 0.0;
    double k0 = 0.0, k1 = 0.0;

    double curvature_at(double u) const { return k0 + (k1 - k0) * u / length; }
    double turn_to(double u) const { return k0 * u + (k1 - k0) * u * u / (2.0 * length); }
    double turn() const { return turn_to(length); }
};

// One bend: a transition in, an arc, a transition out. Signed angle (left +).
struct Bend {
    double angle = 0.0;   // radians
    double radius = 0.0;  // metres
};

// A corner complex: bends joined by short fixed straights.
struct Complex {
    CornerType type = CornerType::Medium;
    std::vector<Bend> bends;
    std::vector<double> links;  // metres between consecutive bends
    bool scalable = false;      // a single corner in the lap's direction

    double angle() const {
        double a = 0.0;
        for (const Bend& b : bends)
            a += b.angle;
        return a;
    }
};

void append_bend(const Bend& bend, std::vector<Segment>& out) {
    const double span = std::abs(bend.angle) * bend.radius;  // arc length without transitions
    // Transitions grow with the corner, as on real roads; the arc keeps most of it.
    const double transition = std::min(0.35 * span, 0.3 * bend.radius + 10.0);
    const double k = (bend.angle >= 0 ? 1.0 : -1.0) / bend.radius;
    // Turn = k (transition + arc), so the arc is the span less one transition.
    out.push_back({transition, 0.0, k});
    out.push_back({span - transition, k, k});
    out.push_back({transition, k, 0.0});
}

std::vector<Segment> segments_of(const Complex& complex) {
    std::vector<Segment> out;
    for (std::size_t i = 0; i < complex.bends.size(); ++i) {
        if (i > 0 && complex.links[i - 1] > 0.0)
            out.push_back({complex.links[i - 1], 0.0, 0.0});
        append_bend(complex.bends[i], out);
    }
    return out;
}

struct Pose {
    Vec p;
    double heading = 0.0;
};

// Follows a segment in steps of at most kTraceStep (midpoint headings, so
// arcs and transitions are followed to well under a millimetre). With `points`
// given, appends the point, distance and curvature at the end of every step.
void trace(const Segment& g, Pose& pose, double& s, std::vector<Vec>* points,
           std::vector<double>* distance, std::vector<double>* curvature) {
    if (g.length <= 0.0)
        return;
    const auto steps = static_cast<int>(std::ceil(g.length / kTraceStep));
    const double h = g.length / steps;
    const double h0 = pose.heading;
    for (int j = 1; j <= steps; ++j) {
        pose.p = pose.p + direction(h0 + g.turn_to((j - 0.5) * h)) * h;
        if (points) {
            points->push_back(pose.p);
            distance->push_back(s + j * h);
            curvature->push_back(g.curvature_at(j * h));
        }
    }
    pose.heading = h0 + g.turn();
    s += g.length;
}

// --- Drawing a layout ------------------------------------------------------------

Bend single_bend(CornerType type, double downforce, Rng& rng) {
    switch (type) {
        case CornerType::Hairpin:
            return {deg(rng.uniform(140.0, 172.0)), rng.uniform(12.0, 19.0)};
        case CornerType::Slow:
            return {deg(rng.uniform(65.0, 120.0)), rng.uniform(22.0, 40.0)};
        case CornerType::Medium:
            return {deg(rng.uniform(35.0, 100.0)), rng.uniform(45.0, 95.0)};
        case CornerType::Fast:  // thinner air needs wider fast corners
            return {deg(rng.uniform(20.0, 65.0)),
                    rng.uniform(105.0, 170.0) / std::pow(downforce, 0.8)};
        default:  // kink
            return {deg(rng.uniform(8.0, 22.0)), rng.uniform(250.0, 700.0)};
    }
}

Complex draw_complex(CornerType type, const Style& style, Rng& rng) {
    Complex c;
    c.type = type;
    if (type == CornerType::Chicane) {
        const double sign = rng.chance(0.5) ? 1.0 : -1.0;
        const double first = rng.uniform(45.0, 80.0);
        const double second = std::clamp(first + rng.uniform(-20.0, 20.0), 35.0, 90.0);
        c.bends = {{sign * deg(first), rng.uniform(15.0, 30.0)},
                   {-sign * deg(second), rng.uniform(15.0, 30.0)}};
        c.links = {rng.uniform(0.0, 25.0)};
    } else if (type == CornerType::Esses) {
        double sign = rng.chance(0.5) ? 1.0 : -1.0;
        const int count = rng.integer(3, 4);
        for (int i = 0; i < count; ++i) {
            c.bends.push_back({sign * deg(rng.uniform(25.0, 60.0)), rng.uniform(55.0, 130.0)});
            if (i > 0)
                c.links.push_back(rng.uniform(0.0, 15.0));
            sign = -sign;
        }
    } else {
        Bend bend = single_bend(type, style.downforce, rng);
        const bool right = type != CornerType::Hairpin && rng.chance(style.right_share);
        if (right)
            bend.angle = -bend.angle;
        c.bends = {bend};
        c.scalable = !right;
    }
    return c;
}

CornerType pick_type(const Style& style, Rng& rng) {
    double total = 0.0;
    for (double w : style.weights)
        total += w;
    double pick = rng.uniform(0.0, total);
    for (std::size_t i = 0; i < kCornerTypes; ++i) {
        if (pick < style.weights[i])
            return static_cast<CornerType>(i);
        pick -= style.weights[i];
    }
    return CornerType::Medium;
}

// Corner complexes whose angles add up to one turn to the left (the lap runs
// anticlockwise; half the circuits are mirrored later). Empty when the draw
// would need its corners bent too far.
std::vector<Complex> draw_complexes(const Style& style, Rng& rng) {
    std::vector<Complex> complexes;
    double scalable = 0.0, fixed = 0.0;
    // Every draw has a fast corner somewhere early in the lap.
    const auto fast_at = static_cast<std::size_t>(rng.integer(2, 5));
    while (scalable + fixed < 2.0 * kPi) {
        if (complexes.size() >= 24)
            return {};
        // The first complex, after what is usually the longest straight, is a heavy stop.
        CornerType type = pick_type(style, rng);
        if (complexes.empty())
            type = rng.chance(0.5) ? CornerType::Hairpin : CornerType::Slow;
        else if (complexes.size() == fast_at)
            type = CornerType::Fast;
        Complex c = draw_complex(type, style, rng);
        (c.scalable ? scalable : fixed) += c.angle();
        complexes.push_back(std::move(c));
    }
    // Bend the corners in the lap's direction a little less so the turns add
    // up to exactly one revolution.
    if (scalable <= 0.0)
        return {};
    const double scale = (2.0 * kPi - fixed) / scalable;
    if (scale < 0.7)
        return {};
    for (Complex& c : complexes) {
        if (c.scalable)
            c.bends[0].angle *= scale;
    }
    return complexes;
}

double draw_straight(const Style& style, double main, Rng& rng) {
    const double pick = rng.uniform();
    if (pick < style.straight_mix[0])
        return rng.uniform(40.0, 180.0);
    if (pick < style.straight_mix[0] + style.straight_mix[1])
        return rng.uniform(180.0, 450.0);
    return rng.uniform(450.0, std::max(460.0, 0.85 * main));
}

// Straight lengths that close the loop: the end of the lap meets its start.
// Every straight's direction is fixed by the corners before it, so the end
// point is linear in the lengths; the change from the wished lengths is the
// smallest (weighted: long straights give most) that closes it,
// with straights held at their minimum where they would get shorter.
std::optional<std::vector<double>> close_loop(const std::vector<double>& wished,
                                              const std::vector<double>& weight,
                                              const std::vector<double>& minimum,
                                              const std::vector<Vec>& dirs, Vec gap) {
    const std::size_t n = wished.size();
    std::vector<double> length = wished;
    std::vector<bool> held(n, false);
    for (std::size_t round = 0; round <= n; ++round) {
        // Residual the free straights must make up.
        Vec r = gap;
        for (std::size_t i = 0; i < n; ++i)
            r = r - dirs[i] * (held[i] ? minimum[i] : wished[i]);
        // Solve (D W D^T) m = r, then change = W D^T m.
        double a = 0.0, b = 0.0, d = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i])
                continue;
            const double w = weight[i];
            a += w * dirs[i].x * dirs[i].x;
            b += w * dirs[i].x * dirs[i].y;
            d += w * dirs[i].y * dirs[i].y;
        }
        const double det = a * d - b * b;
        if (std::abs(det) < 1e-6 * (a + d) * (a + d) + 1e-12)
            return std::nullopt;
        const double mx = (d * r.x - b * r.y) / det, my = (a * r.y - b * r.x) / det;
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            length[i] =
                held[i] ? minimum[i] : wished[i] + weight[i] * (dirs[i].x * mx + dirs[i].y * my);
            if (!held[i] && length[i] < minimum[i]) {
                held[i] = true;
                changed = true;
            }
        }
        if (!changed)
            return length;
    }
    return std::nullopt;
}

// --- Checks on a sampled line ----------------------------------------------------

// Proper crossings only: pieces of one straight are collinear, and touch
// without crossing.
bool segments_cross(Vec a, Vec b, Vec c, Vec d) {
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    return d1 * d2 < 0.0 && d3 * d4 < 0.0;
}

// No crossing, and every two points at least least_gap(along) plus `margin`
// apart. Points are on a closed grid (the last repeats the first) every
// `step` metres.
bool line_is_clear(const std::vector<Vec>& pts, double step, double margin) {
    const std::size_t n = pts.size() - 1;
    const double cell = kMinSeparation + margin + 2.0 * step;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> cells;
    auto key = [cell](Vec p) {
        return (static_cast<std::int64_t>(std::floor(p.x / cell)) << 32) ^
               (static_cast<std::int64_t>(std::floor(p.y / cell)) & 0xffffffff);
    };
    for (std::size_t i = 0; i < n; ++i)
        cells[key(pts[i])].push_back(i);
    for (std::size_t i = 0; i < n; ++i) {
        const auto cx = static_cast<std::int64_t>(std::floor(pts[i].x / cell));
        const auto cy = static_cast<std::int64_t>(std::floor(pts[i].y / cell));
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = cells.find(((cx + dx) << 32) ^ ((cy + dy) & 0xffffffff));
                if (it == cells.end())
                    continue;
                for (std::size_t j : it->second) {
                    if (j <= i + 1 || (i == 0 && j == n - 1))
                        continue;
                    const auto apart = static_cast<double>(std::min(j - i, n - (j - i)));
                    if (norm(pts[i] - pts[j]) < least_gap(apart * step) + margin)
                        return false;
                    if (segments_cross(pts[i], pts[i + 1], pts[j], pts[j + 1]))
                        return false;
                }
            }
        }
    }
    return true;
}

// Longest run of grid points flatter than kStraightKappa, metres (closed lap).
double longest_straight(const std::vector<double>& kappa, double step) {
    const std::size_t n = kappa.size() - 1;
    std::size_t start = 0;
    while (start < n && std::abs(kappa[start]) < kStraightKappa)
        ++start;
    if (start == n)
        return static_cast<double>(n) * step;
    double best = 0.0, run = 0.0;
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (start + k) % n;
        run = std::abs(kappa[i]) < kStraightKappa ? run + step : 0.0;
        best = std::max(best, run);
    }
    return best;
}

// Corner-limited speed, then acceleration and braking limits around the loop.
std::vector<double> speed_profile(const std::vector<double>& kappa, double step, double top,
                                  double downforce) {
    const std::size_t n = kappa.size() - 1;  // periodic nodes 0..n-1
    std::vector<double> v(kappa.size());
    for (std::size_t k = 0; k < kappa.size(); ++k)
        v[k] = corner_speed(kappa[k], top, downforce);
    for (std::size_t it = 0; it < 2 * n; ++it) {
        const std::size_t k = it % n, k1 = (k + 1) % n;
        v[k1] =
            std::min(v[k1], std::sqrt(v[k] * v[k] + 2.0 * acceleration_limit(v[k], top) * step));
    }
    for (std::size_t it = 0; it < 2 * n; ++it) {
        const std::size_t k = n - 1 - it % n, k0 = (k + n - 1) % n;
        v[k0] = std::min(v[k0], std::sqrt(v[k] * v[k] + 2.0 * braking_limit(v[k]) * step));
    }
    v[n] = v[0];
    return v;
}

// --- One attempt -----------------------------------------------------------------

// The corner complexes in lap order. Straight i runs before complex i in
// direction dirs[i]; straight 0 is the main straight.
struct CornerRun {
    std::vector<std::vector<Segment>> segments;  // per complex
    std::vector<Vec> dirs;
    double length = 0.0;  // metres, all complexes together
    Vec gap;              // what the straights together must cover to close the loop
};

CornerRun lay_corners(const std::vector<Complex>& complexes) {
    const std::size_t count = complexes.size();
    CornerRun run;
    run.segments.resize(count);
    run.dirs.resize(count);
    double heading = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        run.dirs[i] = direction(heading);
        run.segments[i] = segments_of(complexes[i]);
        Pose local;
        double s = 0.0;
        for (const Segment& g : run.segments[i])
            trace(g, local, s, nullptr, nullptr, nullptr);
        run.length += s;
        run.gap = run.gap - rotated(local.p, heading);
        heading += local.heading;
    }
    return run;
}

// Straight lengths for a lap of the style's length: the main straight near
// its wished length, the others drawn and scaled to the room left, then
// changed as little as closes the loop.
std::optional<std::vector<double>> draw_straights(const Style& style, const CornerRun& corners,
                                                  Rng& rng) {
    const std::size_t count = corners.segments.size();
    const double target = rng.uniform(style.length.lo, style.length.hi);
    const double main_wish = rng.uniform(style.main.lo, style.main.hi);
    std::vector<double> wished(count), minimum(count, 40.0);
    wished[0] = main_wish;
    minimum[0] = 700.0;
    double others = 0.0;
    for (std::size_t i = 1; i < count; ++i)
        others += wished[i] = draw_straight(style, main_wish, rng);
    const double room = target - corners.length - main_wish;
    if (room < 0.2 * target || others <= 0.0)
        return std::nullopt;
    for (std::size_t i = 1; i < count; ++i)
        wished[i] = std::max(minimum[i], wished[i] * room / others);
    // The main straight keeps close to its wished length; the others give.
    std::vector<double> weight = wished;
    weight[0] *= 0.1;
    return close_loop(wished, weight, minimum, corners.dirs, corners.gap);
}

// The lap as pieces from the start of its longest straight.
struct LapLayout {
    std::vector<Segment> segments;
    std::vector<std::pair<double, double>> straights;  // free straights, metres from the start
    double main = 0.0;                                 // the longest straight, metres
    double total = 0.0;                                // metres
};

// The longest straight holds the line: rotate the lap to start on it.
// Absent when that straight or the lap is outside real ones' ranges.
std::optional<LapLayout> join_lap(const CornerRun& corners, const std::vector<double>& lengths) {
    const std::size_t count = lengths.size();
    const auto main_index = static_cast<std::size_t>(
        std::max_element(lengths.begin(), lengths.end()) - lengths.begin());
    LapLayout lap;
    lap.main = lengths[main_index];
    if (lap.main < 720.0 || lap.main > 1280.0)
        return std::nullopt;
    double along = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (main_index + k) % count;
        lap.straights.emplace_back(along, along + lengths[i]);
        lap.segments.push_back({lengths[i], 0.0, 0.0});
        along += lengths[i];
        for (const Segment& g : corners.segments[i]) {
            lap.segments.push_back(g);
            along += g.length;
        }
    }
    lap.total = along;
    if (lap.total < 3300.0 || lap.total > 7000.0)
        return std::nullopt;
    return lap;
}

// The line traced finely: points with their distance and curvature.
struct DenseLine {
    std::vector<Vec> points{{0.0, 0.0}};
    std::vector<double> s{0.0}, kappa{0.0};
};

// Trace the line, then spread the tiny closing error along it. Absent when
// the lap does not close.
std::optional<DenseLine> trace_lap(const LapLayout& lap) {
    DenseLine dense;
    Pose pose;
    double s = 0.0;
    for (const Segment& g : lap.segments)
        trace(g, pose, s, &dense.points, &dense.s, &dense.kappa);
    const Vec miss = dense.points.back();
    if (norm(miss) > 1.0 || std::abs(pose.heading - 2.0 * kPi) > 1e-6)
        return std::nullopt;
    for (std::size_t i = 0; i < dense.points.size(); ++i)
        dense.points[i] = dense.points[i] - miss * (dense.s[i] / lap.total);
    return dense;
}

// Samples the line on the circuit's grid from the start line (`line`
// metres into the lap): the circuit's distances and curvature; returns the
// grid's points (the last repeats the first).
std::vector<Vec> sample_grid(const DenseLine& dense, double line, double total, Circuit& c) {
    const auto n = static_cast<std::size_t>(std::lround(total / kGridStep));
    c.step = total / static_cast<double>(n);
    c.length = total;
    std::vector<Vec> pts(n + 1);
    c.s.resize(n + 1);
    c.curvature.resize(n + 1);
    std::size_t j = 0;
    for (std::size_t k = 0; k < n; ++k) {
        c.s[k] = static_cast<double>(k) * c.step;
        const double at = std::fmod(line + c.s[k], total);
        if (dense.s[j] > at)
            j = 0;
        while (j + 2 < dense.s.size() && dense.s[j + 1] < at)
            ++j;
        const double u = (at - dense.s[j]) / (dense.s[j + 1] - dense.s[j]);
        pts[k] = dense.points[j] + (dense.points[j + 1] - dense.points[j]) * u;
        c.curvature[k] = dense.kappa[j] + (dense.kappa[j + 1] - dense.kappa[j]) * u;
    }
    c.s[n] = total;
    pts[n] = pts[0];
    c.curvature[n] = c.curvature[0];
    return pts;
}

// Speed over the lap, and what it makes of the corners and the lap time;
// false when those are outside real circuits' ranges.
bool drive_reference_lap(const Style& style, Circuit& c, Rng& rng) {
    const std::size_t n = c.points() - 1;
    c.top_speed = rng.uniform(style.top_speed.lo, style.top_speed.hi);
    c.downforce = style.downforce;
    c.v_base = speed_profile(c.curvature, c.step, c.top_speed, c.downforce);
    c.t_base.assign(n + 1, 0.0);
    for (std::size_t k = 0; k < n; ++k)
        c.t_base[k + 1] = c.t_base[k] + 2.0 * c.step / (c.v_base[k] + c.v_base[k + 1]);
    c.lap_time_base = c.t_base[n];
    if (c.lap_time_base < 70.0 || c.lap_time_base > 110.0)
        return false;
    std::vector<double> kmh(c.v_base.begin(), c.v_base.end() - 1);
    for (double& v : kmh)
        v *= 3.6;
    const auto corners = speed_minima(kmh, kCornerProminence);
    if (corners.size() < 10 || corners.size() > 23)
        return false;
    const auto [slowest, fastest] = std::minmax_element(
        corners.begin(), corners.end(),
        [](const SpeedMinimum& a, const SpeedMinimum& b) { return a.speed < b.speed; });
    return slowest->speed < 97.0 && fastest->speed > 253.0;
}

// DRS zones on the long straights: from just after the corner exit (or
// the line) to a little before the braking point; the longest two, or now
// and then three, in lap order. Absent when fewer than two fit.
std::optional<std::vector<DrsZone>> place_drs_zones(const LapLayout& lap, double line, Rng& rng) {
    const double total = lap.total;
    std::vector<DrsZone> zones;
    for (const auto& [from, to] : lap.straights) {
        const bool main_straight = from == 0.0;
        const double zs = main_straight ? 30.0 : from - line + 60.0;
        const double ze = to - line - 70.0;
        if (ze - zs >= 250.0)
            zones.push_back({0.0, zs, ze});
    }
    if (zones.size() < 2)
        return std::nullopt;
    std::sort(zones.begin(), zones.end(),
              [](const DrsZone& a, const DrsZone& b) { return a.end - a.start > b.end - b.start; });
    zones.resize(zones.size() >= 3 && rng.chance(0.5) ? 3 : 2);
    std::sort(zones.begin(), zones.end(),
              [](const DrsZone& a, const DrsZone& b) { return a.start < b.start; });
    for (auto& z : zones)
        z.detection = std::fmod(z.start - 200.0 + total, total);
    return zones;
}

// Map: mirror half the circuits (clockwise), place and rotate.
void place_on_map(const std::vector<Vec>& pts, Circuit& c, Rng& rng) {
    const std::size_t n = pts.size() - 1;
    const bool mirror = rng.chance(0.5);
    const double ox = rng.uniform(-3000.0, 3000.0), oy = rng.uniform(-3000.0, 3000.0);
    c.x.resize(n + 1);
    c.y.resize(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
        c.x[k] = (mirror ? -pts[k].x : pts[k].x) * 10.0 + ox;
        c.y[k] = pts[k].y * 10.0 + oy;
    }
    if (mirror) {
        for (double& k : c.curvature)
            k = -k;
    }
}

std::optional<Circuit> try_circuit(int venue, CircuitCharacter character, Rng& rng) {
    const Style& style = style_of(character);
    const std::vector<Complex> complexes = draw_complexes(style, rng);
    if (complexes.empty())
        return std::nullopt;
    const CornerRun corners = lay_corners(complexes);
    const auto lengths = draw_straights(style, corners, rng);
    if (!lengths)
        return std::nullopt;
    const auto lap = join_lap(corners, *lengths);
    if (!lap)
        return std::nullopt;
    const auto dense = trace_lap(*lap);
    if (!dense)
        return std::nullopt;

    // The line sits on the main straight, with room behind it for the pit
    // entry and ahead of it for the grid and the pit exit.
    const double line = std::clamp(0.3 * lap->main, 250.0, lap->main - 400.0);

    Circuit c;
    c.venue = venue;
    c.character = character;
    c.main_straight = lap->main;
    const std::vector<Vec> pts = sample_grid(*dense, line, lap->total, c);
    const double straight = longest_straight(c.curvature, c.step);
    if (straight < 720.0 || straight > 1280.0)
        return std::nullopt;
    if (!drive_reference_lap(style, c, rng))
        return std::nullopt;
    if (!line_is_clear(pts, c.step, 1.0))
        return std::nullopt;
    auto zones = place_drs_zones(*lap, line, rng);
    if (!zones)
        return std::nullopt;
    c.drs_zones = std::move(*zones);
    place_on_map(pts, c, rng);

    c.sector1_end = std::round(c.length * rng.uniform(0.30, 0.36));
    c.sector2_end = std::round(c.length * rng.uniform(0.62, 0.70));
    c.pit_entry = c.length - 200.0;
    c.pit_exit = 320.0;
    c.pit_box = 110.0;
    c.grid_pole = 19 * 8.0 + 15.0;
    c.rotation = std::round(rng.uniform(0.0, 360.0) * 10.0) / 10.0;
    c.abrasion = std::round(rng.uniform(style.abrasion.lo, style.abrasion.hi) * 100.0) / 100.0;
    return c;
}

}  // namespace

std::string_view character_name(CircuitCharacter character) {
    switch (character) {
        case CircuitCharacter::Street:
            return "street";
        case CircuitCharacter::FastFlowing:
            return "fast flowing";
        case CircuitCharacter::StopAndGo:
            return "stop-and-go";
        case CircuitCharacter::HighAltitude:
            return "high altitude";
        case CircuitCharacter::Balanced:
            break;
    }
    return "balanced";
}

double corner_speed(double kappa, double top_speed, double downforce) {
    // Lateral grip grows with speed: a = g (2 + 2.5 d (v / 80)^2), d the downforce.
    const double aero = downforce * 2.5 * kG / 6400.0;
    const double k = std::abs(kappa);
    if (k <= aero + 1e-6)
        return top_speed;
    return std::min(top_speed, std::sqrt(2.0 * kG / (k - aero)));
}

Circuit make_circuit(int venue) {
    if (venue < 0 || venue >= static_cast<int>(venues().size()))
        throw std::logic_error("no demo venue " + std::to_string(venue));
    const CircuitCharacter character = venues()[static_cast<std::size_t>(venue)].character;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        Rng rng(SeedMaker()
                    .add("circuit")
                    .add(static_cast<std::uint64_t>(venue))
                    .add(static_cast<std::uint64_t>(attempt))
                    .seed());
        if (auto c = try_circuit(venue, character, rng))
            return std::move(*c);
    }
    throw std::logic_error("demo circuit generation failed for venue " + std::to_string(venue));
}

const Circuit& circuit_for_venue(int venue) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<Circuit>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[venue];
    if (!slot)
        slot = std::make_unique<Circuit>(make_circuit(venue));
    return *slot;
}

}  // namespace tarvella::timing::demo
