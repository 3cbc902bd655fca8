#pragma once
// What the race HUD needs from the tyre model: a tyre-health record per driver
// and frame, and the two formatting helpers. The leaderboard and driver panel
// depend only on this header, so they can be tested with a fake provider.

#include <optional>
#include <string>
#include <string_view>

#include "records/race_record.h"

namespace tarvella {

struct TyreHealthRecord {
    std::string compound;  // "SOFT", "MEDIUM", ...
    std::string category;  // "SLICK", "INTER", "WET"
    int laps_on_tyre = 0;
    int health = 100;           // 0..100
    double expected_delta = 0;  // seconds
    double actual_delta = 0;
    bool overdriving = false;
    double uncertainty = 0;       // seconds (std dev of the prediction)
    double latent_pace = 0;       // seconds
    double mismatch_penalty = 0;  // seconds
    std::string track_condition;  // "DRY", "DAMP", "WET"
    double track_abrasion = 1.0;
};

// Drawing data for a health bar.
struct HealthBar {
    double width = 100;
    double height = 12;
    double fill_width = 0;  // health / 100 * width
    Rgb color;
    double health = 0;  // clamped to 0..100
};

HealthBar format_tyre_health_bar(double health, double width = 100, double height = 12);
// e.g. "MEDIUM (L10): 85% • +0.3s (±0.32s)"
std::string format_degradation_text(const TyreHealthRecord& health_data);

// Serves tyre health to the replay; implemented by TyreDegradationIntegrator.
class TyreHealthProvider {
  public:
    virtual ~TyreHealthProvider() = default;
    // Health of a driver in a replay frame, or absent when none can be given.
    virtual std::optional<TyreHealthRecord> get_health_for_frame(std::string_view driver_code,
                                                                 const Frame& frame_data) = 0;
    virtual void clear_cache() = 0;
};

}  // namespace tarvella
