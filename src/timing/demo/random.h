#pragma once
// Deterministic random numbers for the demo simulator. Our own generator and
// distributions (not <random>'s) so a given seed gives the same session on
// every platform and standard library.

#include <cmath>
#include <cstdint>
#include <string_view>

namespace tarvella::timing::demo {

// Mixes values into a seed: same inputs, same seed.
class SeedMaker {
  public:
    SeedMaker& add(std::uint64_t value) {
        state_ = mix(state_ ^ (value + 0x9E3779B97F4A7C15ULL + (state_ << 6) + (state_ >> 2)));
        return *this;
    }
    SeedMaker& add(std::string_view text) {
        std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
        for (unsigned char c : text) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        return add(h);
    }
    std::uint64_t seed() const { return state_; }

    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_ = 0x5EED5EED5EED5EEDULL;
};

// SplitMix64 stream.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        return SeedMaker::mix(state_);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform whole number in [lo, hi].
    int integer(int lo, int hi) {
        const auto span = static_cast<std::uint64_t>(hi - lo + 1);
        return lo + static_cast<int>(next() % span);
    }
    bool chance(double p) { return uniform() < p; }
    // Standard normal (Box-Muller; one value per call keeps the stream simple).
    double normal() {
        const double u1 = 1.0 - uniform();  // (0, 1]
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    double normal(double mean, double sd) { return mean + sd * normal(); }

  private:
    std::uint64_t state_;
};

}  // namespace tarvella::timing::demo
