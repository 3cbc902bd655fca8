/*
 * Holds the three colour sets and the lookups into them. timing_palette returns a whole palette by
 * kind, and palette_from_name and palette_name convert between kinds and their setting texts.
 * mark_color and track_status_color each pick one field of a palette, for a timing mark or a track
 * status.
 */
#include "panels/timing_palette.h"

namespace tarvella {

// Standard breaks out of the switch to the return below, which also answers any value outside the
// enum, so the standard palette is the fallback.
TimingPalette timing_palette(PaletteKind kind) {
    switch (kind) {
        case PaletteKind::ColourBlind:
            // Designated initializers must follow TimingPalette's field order; in this palette the
            // yellow flag and the slower mark share one colour.
            return {
                .overall_best = {204, 121, 167},  // reddish purple
                .personal_best = {86, 180, 233},  // sky blue
                .slower = {240, 228, 66},         // yellow
                .not_set = {140, 140, 140},
                .pit_lane = {230, 230, 230},
                .text = {255, 255, 255},
                .background = {12, 12, 16},
                .green_track = {150, 150, 150},
                .yellow_flag = {240, 228, 66},
                .red_flag = {170, 20, 60},            // crimson
                .safety_car = {200, 120, 0},          // dark orange
                .virtual_safety_car = {0, 114, 178},  // blue
            };
        case PaletteKind::HighContrast:
            return {
                .overall_best = {255, 80, 255},
                .personal_best = {0, 255, 120},
                .slower = {255, 255, 0},
                .not_set = {170, 170, 170},
                .pit_lane = {255, 255, 255},
                .text = {255, 255, 255},
                .background = {0, 0, 0},
                .green_track = {120, 120, 120},
                .yellow_flag = {255, 255, 0},
                .red_flag = {200, 0, 0},
                .safety_car = {255, 140, 0},
                .virtual_safety_car = {0, 200, 255},
            };
        case PaletteKind::Standard:
            break;
    }
    // The standard palette; its text and background match the colour-blind one.
    return {
        .overall_best = {190, 90, 255},
        .personal_best = {40, 210, 90},
        .slower = {255, 215, 0},
        .not_set = {140, 140, 140},
        .pit_lane = {235, 235, 235},
        .text = {255, 255, 255},
        .background = {12, 12, 16},
        .green_track = {150, 150, 150},
        .yellow_flag = {220, 180, 0},
        .red_flag = {200, 30, 30},
        .safety_car = {180, 100, 30},
        .virtual_safety_car = {200, 130, 50},
    };
}

// Matching is exact and case-sensitive, so "Standard" or "colour-blind" gives nothing;
// palette_name returns these same texts, so a name written back reads in again.
std::optional<PaletteKind> palette_from_name(std::string_view name) {
    if (name == "standard")
        return PaletteKind::Standard;
    if (name == "colour_blind")
        return PaletteKind::ColourBlind;
    if (name == "high_contrast")
        return PaletteKind::HighContrast;
    return std::nullopt;
}

std::string palette_name(PaletteKind kind) {
    switch (kind) {
        case PaletteKind::ColourBlind:
            return "colour_blind";
        case PaletteKind::HighContrast:
            return "high_contrast";
        case PaletteKind::Standard:
            break;
    }
    // Standard and any value outside the enum are named "standard".
    return "standard";
}

// VscEnding shares the VSC colour by falling through to the Vsc case; Green and any other value
// give green_track.
toolkit::Color track_status_color(const TimingPalette& palette, TrackStatus status) {
    switch (status) {
        case TrackStatus::Yellow:
            return palette.yellow_flag;
        case TrackStatus::SafetyCar:
            return palette.safety_car;
        case TrackStatus::RedFlag:
            return palette.red_flag;
        case TrackStatus::Vsc:
        case TrackStatus::VscEnding:
            return palette.virtual_safety_car;
        case TrackStatus::Green:
            break;
    }
    return palette.green_track;
}

// NotSet and any value outside the enum give not_set.
toolkit::Color mark_color(const TimingPalette& palette, timing::TimingMark mark) {
    switch (mark) {
        case timing::TimingMark::OverallBest:
            return palette.overall_best;
        case timing::TimingMark::PersonalBest:
            return palette.personal_best;
        case timing::TimingMark::Slower:
            return palette.slower;
        case timing::TimingMark::PitLane:
            return palette.pit_lane;
        case timing::TimingMark::NotSet:
            break;
    }
    return palette.not_set;
}

}  // namespace tarvella
