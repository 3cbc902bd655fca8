#include "timing/demo/circuit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "timing/demo/random.h"

namespace tarvella::timing::demo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.81;
constexpr double kGridStep = 2.5;  // metres between grid points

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
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
double norm(Vec a) {
    return std::sqrt(dot(a, a));
}
Vec unit(Vec a) {
    return a * (1.0 / norm(a));
}
Vec left_normal(Vec d) {
    return {-d.y, d.x};
}

// One piece of the racing line: a straight or a circular arc.
struct Piece {
    bool arc = false;
    Vec start;
    Vec dir;  // straights: direction
    double length = 0.0;
    Vec center;  // arcs
    double radius = 0.0;
    double angle0 = 0.0;     // arcs: polar angle of start around center
    double turn_sign = 1.0;  // +1 left, -1 right

    Vec at(double u) const {
        if (!arc)
            return start + dir * u;
        const double a = angle0 + turn_sign * u / radius;
        return center + Vec{std::cos(a), std::sin(a)} * radius;
    }
};

double acceleration_limit(double v, double top) {
    return std::max(0.2, 14.0 * (1.0 - (v / top) * (v / top)));
}
double braking_limit(double v) {
    return kG * (2.2 + 2.8 * (v / 90.0) * (v / 90.0));
}

bool segments_cross(Vec a, Vec b, Vec c, Vec d) {
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

struct Outline {
    std::vector<Piece> pieces;   // starting with the piece that holds the line
    double line_offset = 0.0;    // metres into pieces[0] where the line sits
    double main_straight = 0.0;  // length of the straight that holds the line
};

// Builds a filleted star-shaped polygon; empty pieces when this attempt is unusable.
Outline build_outline(Rng& rng, double target_length) {
    Outline out;
    const int n = rng.integer(7, 11);
    std::vector<Vec> poly;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * (i + rng.uniform(-0.3, 0.3)) / n;
        double r = rng.uniform(0.55, 1.0);
        if (rng.chance(0.22))
            r = rng.uniform(0.3, 0.5);  // pulled-in vertex: a right-hander section
        poly.push_back(Vec{std::cos(a), std::sin(a)} * r);
    }
    double perimeter = 0.0;
    for (int i = 0; i < n; ++i)
        perimeter +=
            norm(poly[static_cast<std::size_t>((i + 1) % n)] - poly[static_cast<std::size_t>(i)]);
    for (auto& p : poly)
        p = p * (target_length * 1.04 / perimeter);

    std::vector<double> radius(static_cast<std::size_t>(n)), turn(static_cast<std::size_t>(n)),
        tangent(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const Vec prev = poly[static_cast<std::size_t>((i + n - 1) % n)];
        const Vec next = poly[static_cast<std::size_t>((i + 1) % n)];
        const Vec d_in = unit(poly[ui] - prev), d_out = unit(next - poly[ui]);
        const double phi = std::atan2(cross(d_in, d_out), dot(d_in, d_out));
        if (std::abs(phi) > 2.75)
            return out;  // too close to a U-turn on a point
        double r;
        const double pick = rng.uniform();
        if (std::abs(phi) > 2.0)
            r = rng.uniform(12.0, 22.0);  // hairpin
        else if (pick < 0.35)
            r = rng.uniform(22.0, 45.0);  // slow corner
        else if (pick < 0.70)
            r = rng.uniform(50.0, 110.0);  // medium
        else
            r = rng.uniform(140.0, 320.0);  // fast sweeper
        const double limit = 0.42 * std::min(norm(poly[ui] - prev), norm(next - poly[ui]));
        double tl = r * std::tan(std::abs(phi) / 2.0);
        if (tl > limit) {
            r = limit / std::tan(std::abs(phi) / 2.0);
            tl = limit;
        }
        if (r < 11.0)
            return out;
        radius[ui] = r;
        turn[ui] = phi;
        tangent[ui] = tl;
    }

    // Pieces in order: straight i (vertex i to i+1), then the arc at vertex i+1.
    std::vector<Piece> ring;
    int longest = 0;
    double longest_length = 0.0;
    for (int i = 0; i < n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const auto uj = static_cast<std::size_t>((i + 1) % n);
        const Vec d = unit(poly[uj] - poly[ui]);
        Piece straight;
        straight.start = poly[ui] + d * tangent[ui];
        straight.dir = d;
        straight.length = norm(poly[uj] - poly[ui]) - tangent[ui] - tangent[uj];
        if (straight.length > longest_length) {
            longest_length = straight.length;
            longest = static_cast<int>(ring.size());
        }
        ring.push_back(straight);

        const Vec next_d = unit(poly[static_cast<std::size_t>((i + 2) % n)] - poly[uj]);
        const Vec entry = poly[uj] - d * tangent[uj];
        Piece arc;
        arc.arc = true;
        arc.turn_sign = turn[uj] >= 0 ? 1.0 : -1.0;
        arc.radius = radius[uj];
        arc.center = entry + left_normal(d) * (arc.turn_sign * radius[uj]);
        arc.start = entry;
        const Vec rel = entry - arc.center;
        arc.angle0 = std::atan2(rel.y, rel.x);
        arc.length = radius[uj] * std::abs(turn[uj]);
        (void)next_d;
        ring.push_back(arc);
    }
    // Rotate so the longest straight comes first; the line sits a fifth of the way along.
    std::rotate(ring.begin(), ring.begin() + longest, ring.end());
    const Piece main = ring.front();
    Piece before = main;  // the part of the main straight before the line, run last
    out.line_offset = 0.2 * main.length;
    before.length = out.line_offset;
    Piece after = main;
    after.start = main.at(out.line_offset);
    after.length = main.length - out.line_offset;
    out.pieces.push_back(after);
    out.pieces.insert(out.pieces.end(), ring.begin() + 1, ring.end());
    out.pieces.push_back(before);
    out.main_straight = main.length;
    return out;
}

// Corner-limited speed, then acceleration and braking limits around the loop.
std::vector<double> speed_profile(const std::vector<double>& kappa, double step, double top) {
    const std::size_t n = kappa.size() - 1;  // periodic nodes 0..n-1
    std::vector<double> v(kappa.size());
    for (std::size_t k = 0; k < kappa.size(); ++k)
        v[k] = corner_speed(kappa[k], top);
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

}  // namespace

double corner_speed(double kappa, double top_speed) {
    // Lateral grip grows with speed (downforce): a = g (2 + 2.5 (v / 80)^2).
    constexpr double aero = 2.5 * kG / 6400.0;
    const double k = std::abs(kappa);
    if (k <= aero + 1e-6)
        return top_speed;
    return std::min(top_speed, std::sqrt(2.0 * kG / (k - aero)));
}

Circuit make_circuit(int venue) {
    Rng rng(SeedMaker().add("circuit").add(static_cast<std::uint64_t>(venue)).seed());
    const double target = rng.uniform(3600.0, 6900.0);
    for (int attempt = 0; attempt < 400; ++attempt) {
        Outline outline = build_outline(rng, target);
        if (outline.pieces.empty() || outline.main_straight < 450.0)
            continue;
        double total = 0.0;
        for (const auto& p : outline.pieces)
            total += p.length;
        if (total < 3500.0 || total > 7000.0)
            continue;

        Circuit c;
        c.venue = venue;
        const auto n = static_cast<std::size_t>(std::lround(total / kGridStep));
        c.step = total / static_cast<double>(n);
        c.length = total;
        std::vector<Vec> pts(n + 1);
        std::vector<double> kappa(n + 1);
        c.s.resize(n + 1);
        std::size_t piece = 0;
        double piece_start = 0.0;
        for (std::size_t k = 0; k <= n; ++k) {
            const double s = k == n ? total : static_cast<double>(k) * c.step;
            while (piece + 1 < outline.pieces.size() &&
                   s > piece_start + outline.pieces[piece].length) {
                piece_start += outline.pieces[piece].length;
                ++piece;
            }
            const Piece& p = outline.pieces[piece];
            pts[k] = p.at(std::clamp(s - piece_start, 0.0, p.length));
            kappa[k] = p.arc ? 1.0 / p.radius : 0.0;
            c.s[k] = s;
        }
        pts[n] = pts[0];
        kappa[n] = kappa[0];

        // No self-crossing, and separate parts of the track keep 20 m apart.
        bool ok = true;
        const std::size_t stride = 4;
        std::vector<Vec> coarse;
        for (std::size_t k = 0; k <= n; k += stride)
            coarse.push_back(pts[k]);
        coarse.push_back(pts[n]);
        const std::size_t m = coarse.size() - 1;
        const double coarse_step = c.step * stride;
        for (std::size_t i = 0; i < m && ok; ++i) {
            for (std::size_t j = i + 2; j < m && ok; ++j) {
                if (i == 0 && j + 1 == m)
                    continue;
                if (segments_cross(coarse[i], coarse[i + 1], coarse[j], coarse[j + 1]))
                    ok = false;
                const double along =
                    std::min(static_cast<double>(j - i), static_cast<double>(m - (j - i))) *
                    coarse_step;
                if (along > 150.0 && norm(coarse[i] - coarse[j]) < 20.0)
                    ok = false;
            }
        }
        if (!ok)
            continue;

        // DRS zones on the longest straights.
        struct Span {
            double start, end;
        };
        std::vector<Span> straights;
        double s_acc = 0.0;
        for (std::size_t i = 0; i < outline.pieces.size(); ++i) {
            const Piece& p = outline.pieces[i];
            if (!p.arc && i + 1 < outline.pieces.size())
                straights.push_back({s_acc, s_acc + p.length});
            s_acc += p.length;
        }
        std::vector<DrsZone> zones;
        for (const Span& st : straights) {
            const double zs = st.start + (st.start == 0.0 ? 30.0 : 60.0);
            const double ze = st.end - 70.0;
            if (ze - zs >= 250.0)
                zones.push_back({0.0, zs, ze});
        }
        if (zones.size() < 2)
            continue;
        std::sort(zones.begin(), zones.end(), [](const DrsZone& a, const DrsZone& b) {
            return a.end - a.start > b.end - b.start;
        });
        zones.resize(zones.size() >= 3 && rng.chance(0.5) ? 3 : 2);
        std::sort(zones.begin(), zones.end(),
                  [](const DrsZone& a, const DrsZone& b) { return a.start < b.start; });
        for (auto& z : zones)
            z.detection = std::fmod(z.start - 200.0 + total, total);
        c.drs_zones = zones;

        // Map: mirror half the circuits (clockwise), place and rotate.
        const bool mirror = rng.chance(0.5);
        const double ox = rng.uniform(-3000.0, 3000.0), oy = rng.uniform(-3000.0, 3000.0);
        c.x.resize(n + 1);
        c.y.resize(n + 1);
        for (std::size_t k = 0; k <= n; ++k) {
            c.x[k] = (mirror ? -pts[k].x : pts[k].x) * 10.0 + ox;
            c.y[k] = pts[k].y * 10.0 + oy;
        }

        c.top_speed = rng.uniform(88.0, 93.5);  // about 320-335 km/h
        c.v_base = speed_profile(kappa, c.step, c.top_speed);
        c.t_base.assign(n + 1, 0.0);
        for (std::size_t k = 0; k < n; ++k)
            c.t_base[k + 1] = c.t_base[k] + 2.0 * c.step / (c.v_base[k] + c.v_base[k + 1]);
        c.lap_time_base = c.t_base[n];

        c.sector1_end = std::round(total * rng.uniform(0.30, 0.36));
        c.sector2_end = std::round(total * rng.uniform(0.62, 0.70));
        c.pit_entry = total - 200.0;
        c.pit_exit = 320.0;
        c.pit_box = 110.0;
        c.grid_pole = 19 * 8.0 + 15.0;
        c.rotation = std::round(rng.uniform(0.0, 360.0) * 10.0) / 10.0;
        c.abrasion = std::round(rng.uniform(0.8, 1.3) * 100.0) / 100.0;
        return c;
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
