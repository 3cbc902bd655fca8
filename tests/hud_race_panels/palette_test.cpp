// The palettes: under simulated protanopia, deuteranopia and tritanopia the
// timing colours and the flag colours of the colour-blind and high-contrast
// palettes stay apart, and every text colour reads against the background.
#include "panels/timing_palette.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "panels/colour_vision.h"
#include "panels/rgb_color.h"
#include "windows/race_scene.h"

namespace tarvella {
namespace {

using toolkit::Color;

// The same threshold is used both ways: a floor for the colour-blind and high-contrast separation
// checks, and a ceiling that the standard palette's two safety-car colours must stay under.
constexpr double kMinDeltaE = 20;  // CIE76: clearly different at a glance
// Minimum contrast_ratio that each text-like colour of a palette must reach against that same
// palette's background.
constexpr double kMinTextContrast = 4.5;

// Normal vision is in the list, so each pair must also stay apart untransformed; the names only
// label failing assertions.
const std::pair<ColourVision, const char*> kVisions[] = {
    {ColourVision::Normal, "normal"},
    {ColourVision::Protanopia, "protanopia"},
    {ColourVision::Deuteranopia, "deuteranopia"},
    {ColourVision::Tritanopia, "tritanopia"},
};

// Each unordered pair is compared once, because j starts after i. So n colours give n(n-1)/2
// checks per vision: the 3 timing colours give 3 and the 5 flag colours give 10. Both colours of a
// pair go through the same simulation before delta_e measures them.
void expect_apart(const std::vector<std::pair<const char*, Color>>& colours) {
    for (const auto& [vision, vision_name] : kVisions) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            for (std::size_t j = i + 1; j < colours.size(); ++j) {
                const double d = delta_e(simulate_colour_vision(colours[i].second, vision),
                                         simulate_colour_vision(colours[j].second, vision));
                EXPECT_GE(d, kMinDeltaE)
                    << colours[i].first << " and " << colours[j].first << " under " << vision_name;
            }
        }
    }
}

TEST(Palette, ColoursStayApartUnderEachColourVisionDeficiency) {
    // Only these two palettes are held to the separation rule. The standard palette keeps two
    // near-twin colours, which the next test pins down.
    for (const PaletteKind kind : {PaletteKind::ColourBlind, PaletteKind::HighContrast}) {
        // The failure messages from expect_apart name only the colours and the vision, so the
        // trace adds which palette failed.
        SCOPED_TRACE(palette_name(kind));
        const TimingPalette p = timing_palette(kind);
        expect_apart({{"overall best", p.overall_best},
                      {"personal best", p.personal_best},
                      {"slower", p.slower}});
        // Timing colours and flag colours are checked as separate groups, so a timing colour may
        // match a flag colour.
        expect_apart({{"green", p.green_track},
                      {"yellow", p.yellow_flag},
                      {"red", p.red_flag},
                      {"safety car", p.safety_car},
                      {"virtual safety car", p.virtual_safety_car}});
    }
}

TEST(Palette, StandardKeepsTheSceneColoursAndItsNearTwins) {
    const TimingPalette p = timing_palette(PaletteKind::Standard);
    // For every track status, the standard palette must give exactly the edge colour that the race
    // scene's own style uses.
    for (const TrackStatus status :
         {TrackStatus::Green, TrackStatus::Yellow, TrackStatus::SafetyCar, TrackStatus::RedFlag,
          TrackStatus::Vsc, TrackStatus::VscEnding})
        EXPECT_EQ(track_status_color(p, status), track_status_style(status).edge_color);
    EXPECT_EQ(p.safety_car, Color(180, 100, 30));
    EXPECT_EQ(p.virtual_safety_car, Color(200, 130, 50));
    // This pair sits below kMinDeltaE. That is why the standard palette is left out of the
    // separation test.
    EXPECT_LT(delta_e(p.safety_car, p.virtual_safety_car), kMinDeltaE);
}

TEST(Palette, TextsReadAgainstTheBackground) {
    // Unlike the separation test, all three palettes must pass here, the standard one included.
    for (const PaletteKind kind :
         {PaletteKind::Standard, PaletteKind::ColourBlind, PaletteKind::HighContrast}) {
        SCOPED_TRACE(palette_name(kind));
        const TimingPalette p = timing_palette(kind);
        // Flag colours are not text and are not checked for contrast. The background is only the
        // reference colour.
        for (const auto& [name, colour] :
             std::vector<std::pair<const char*, Color>>{{"text", p.text},
                                                        {"overall best", p.overall_best},
                                                        {"personal best", p.personal_best},
                                                        {"slower", p.slower},
                                                        {"not set", p.not_set},
                                                        {"pit lane", p.pit_lane}})
            EXPECT_GE(contrast_ratio(colour, p.background), kMinTextContrast) << name;
    }
}

TEST(Palette, NamesOfTheSetting) {
    // Round trip: the name of each kind parses back to that same kind.
    for (const PaletteKind kind :
         {PaletteKind::Standard, PaletteKind::ColourBlind, PaletteKind::HighContrast})
        EXPECT_EQ(palette_from_name(palette_name(kind)), kind);
    // An unknown name gives an empty result, tested as false, and not a fallback palette.
    EXPECT_FALSE(palette_from_name("sepia"));
}

TEST(ColourVision, GreyStaysGreyAndRedGreenMergeForProtanopes) {
    const Color grey{128, 128, 128};
    // A neutral grey must come through every simulation nearly unchanged, within a delta_e of 2.
    for (const auto& [vision, name] : kVisions)
        EXPECT_LT(delta_e(simulate_colour_vision(grey, vision), grey), 2) << name;
    const Color red{200, 60, 40}, green{90, 140, 40};
    // The pair is first shown to be far apart for normal vision. That makes the halving under
    // protanopia below a meaningful drop.
    EXPECT_GT(delta_e(red, green), 50);
    EXPECT_LT(delta_e(simulate_colour_vision(red, ColourVision::Protanopia),
                      simulate_colour_vision(green, ColourVision::Protanopia)),
              delta_e(red, green) / 2);
}

}  // namespace
}  // namespace tarvella
