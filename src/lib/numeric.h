#pragma once
// Numeric helpers over whole arrays: linear interpolation with held ends,
// gradient, cumulative sum, median, standard deviation and the Theil-Sen slope;
// and for one value: rounding to a step, clamping into an integer type.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

namespace tarvella::numeric {

// `value` rounded to the nearest 1/`scale` (scale 1000: milliseconds).
inline double round_to(double value, double scale) {
    return std::nearbyint(value * scale) / scale;
}

// `value` as an `Int`, clamped into its range; not finite gives 0.
template <class Int>
Int clamp_to(double value) {
    if (!std::isfinite(value))
        return 0;
    const double lo = static_cast<double>(std::numeric_limits<Int>::min());
    const double hi = static_cast<double>(std::numeric_limits<Int>::max());
    return static_cast<Int>(std::clamp(value, lo, hi));
}

// Linear interpolation of (xp, fp) at each x; xp ascending. Values left of
// xp.front() take fp.front(), right of xp.back() take fp.back(). Empty xp
// gives zeros. Runs in O(n + m) when x is ascending.
template <class T = double>
std::vector<T> interp(const std::vector<double>& x, const std::vector<double>& xp,
                      const std::vector<double>& fp) {
    std::vector<T> out(x.size(), T{});
    if (xp.empty())
        return out;
    std::size_t j = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        if (xi <= xp.front()) {
            out[i] = static_cast<T>(fp.front());
            continue;
        }
        if (xi >= xp.back()) {
            out[i] = static_cast<T>(fp.back());
            continue;
        }
        if (j > 0 && xp[j] > xi)
            j = 0;  // x not ascending: restart the scan
        while (j + 1 < xp.size() && xp[j + 1] <= xi)
            ++j;
        // xp[j] <= xi < xp[j+1]
        const double x0 = xp[j], x1 = xp[j + 1];
        const double w = x1 > x0 ? (xi - x0) / (x1 - x0) : 0.0;
        out[i] = static_cast<T>(fp[j] + w * (fp[j + 1] - fp[j]));
    }
    return out;
}

// Central differences inside, one-sided at the ends; a single value gives 0.
inline std::vector<double> gradient(const std::vector<double>& v) {
    const std::size_t n = v.size();
    std::vector<double> g(n, 0.0);
    if (n < 2)
        return g;
    g[0] = v[1] - v[0];
    g[n - 1] = v[n - 1] - v[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i)
        g[i] = (v[i + 1] - v[i - 1]) / 2.0;
    return g;
}

inline std::vector<double> cumsum(const std::vector<double>& v) {
    std::vector<double> out(v.size());
    std::partial_sum(v.begin(), v.end(), out.begin());
    return out;
}

// Median of the values (mean of the middle two for an even count); NaN when empty.
inline double median(std::vector<double> v) {
    if (v.empty())
        return std::nan("");
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + mid);
    return (lower + upper) / 2.0;
}

// Population standard deviation (divides by n); NaN when empty.
inline double stddev(const std::vector<double>& v) {
    if (v.empty())
        return std::nan("");
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double sq = 0.0;
    for (double x : v)
        sq += (x - mean) * (x - mean);
    return std::sqrt(sq / static_cast<double>(v.size()));
}

// Theil-Sen slope: the median of the slopes of all pairs with distinct x.
// NaN when no such pair exists.
inline double theil_sen_slope(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> slopes;
    const std::size_t n = std::min(x.size(), y.size());
    slopes.reserve(n * (n > 0 ? n - 1 : 0) / 2);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (x[j] != x[i])
                slopes.push_back((y[j] - y[i]) / (x[j] - x[i]));
        }
    }
    return median(std::move(slopes));
}

}  // namespace tarvella::numeric
