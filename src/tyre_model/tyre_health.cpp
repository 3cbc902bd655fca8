/*
 * Turns a tyre-health record into display pieces: a bar with fill width and a colour ramped by
 * health, and a one-line text summary. The optional overload prints "N/A" for an absent record.
 */
#include "tyre_model/tyre_health.h"

#include <algorithm>
#include <cstdio>

#include "tyre_model/tyre_degradation_integrator.h"

namespace tarvella {

HealthBar format_tyre_health_bar(double health, double width, double height) {
    HealthBar bar;
    bar.width = width;
    bar.height = height;
    // Out-of-range values are clamped, so 120 fills the whole width and -5 gives an empty red bar.
    const double h = std::clamp(health, 0.0, 100.0);
    bar.health = h;
    bar.fill_width = h / 100.0 * width;
    // Green down to 75, through yellow at 50 to red at 25; below 25 the shade
    // starts again from red toward orange, so the ramp jumps at 25.
    if (h >= 75.0) {
        bar.color = {0, 220, 0};
    } else if (h >= 50.0) {
        const double r = (h - 50.0) / 25.0;
        // At health 60, r is 0.4 and the colour is (132, 220, 0).
        bar.color = {static_cast<int>(220 * (1 - r)), 220, 0};
    } else if (h >= 25.0) {
        const double r = (h - 25.0) / 25.0;
        bar.color = {220, static_cast<int>(220 * r), 0};
    } else {
        const double r = h / 25.0;
        // At health 20, r is 0.8 and the colour is (220, 88, 0), which has more green than the
        // (220, 44, 0) shown at health 30.
        bar.color = {220, static_cast<int>(110 * r), 0};
    }
    return bar;
}

std::string format_degradation_text(const TyreHealthRecord& health_data) {
    const std::string compound = health_data.compound.empty() ? "?" : health_data.compound;
    std::string text = compound + " (L" + std::to_string(health_data.laps_on_tyre) +
                       "): " + std::to_string(health_data.health) + "%";
    char buf[64];
    // The delta is shown only when positive, to one decimal. A typical result is "SOFT (L5): 80% •
    // +0.3s (±0.12s)".
    if (health_data.expected_delta > 0) {
        std::snprintf(buf, sizeof buf, " \u2022 +%.1fs", health_data.expected_delta);
        text += buf;
    }
    if (health_data.overdriving)
        text += " \u26a0";
    // The uncertainty is always appended, with two decimals.
    std::snprintf(buf, sizeof buf, " (\u00b1%.2fs)", health_data.uncertainty);
    text += buf;
    return text;
}

std::string format_degradation_text(const std::optional<TyreHealthRecord>& health_data) {
    return health_data ? format_degradation_text(*health_data) : std::string("N/A");
}

}  // namespace tarvella
