#pragma once
// The race window's palettes: standard (the timing screens' purple, green
// and yellow, the track-status colours as the scene has always drawn them),
// colour-blind safe (hues kept apart under protanopia, deuteranopia and
// tritanopia, after the Okabe-Ito set) and high contrast. In the standard
// palette the safety car and the virtual safety car are nearly the same
// orange; the other two tell them apart.

#include <optional>
#include <string>
#include <string_view>

#include "replay/race_codes.h"
#include "timing/timing_marks.h"
#include "toolkit/color.h"

namespace tarvella {

enum class PaletteKind { Standard, ColourBlind, HighContrast };

struct TimingPalette {
    toolkit::Color overall_best;
    toolkit::Color personal_best;
    toolkit::Color slower;
    toolkit::Color not_set;
    toolkit::Color pit_lane;
    toolkit::Color text;        // plain texts of the tower
    toolkit::Color background;  // behind the tower's rows (opaque equivalent)
    // Track status: the track's colour in each state.
    toolkit::Color green_track;
    toolkit::Color yellow_flag;
    toolkit::Color red_flag;
    toolkit::Color safety_car;
    toolkit::Color virtual_safety_car;
};

TimingPalette timing_palette(PaletteKind kind);

// The setting's texts: "standard", "colour_blind", "high_contrast"; absent
// for anything else.
std::optional<PaletteKind> palette_from_name(std::string_view name);
std::string palette_name(PaletteKind kind);

toolkit::Color mark_color(const TimingPalette& palette, timing::TimingMark mark);
// The track's colour for a track status ("VSC ending" keeps the VSC colour).
toolkit::Color track_status_color(const TimingPalette& palette, TrackStatus status);

}  // namespace tarvella
