#pragma once
// How colours look with a colour-vision deficiency, and how far apart two
// colours are, for checking palettes. Dichromacy is simulated with the
// matrices of Machado, Oliveira and Fernandes (2009) at full severity, on
// linear sRGB; distances are CIE 1976 delta E in CIELAB (D65). Pure.

#include "toolkit/color.h"

namespace tarvella {

enum class ColourVision { Normal, Protanopia, Deuteranopia, Tritanopia };

toolkit::Color simulate_colour_vision(toolkit::Color color, ColourVision vision);
double delta_e(toolkit::Color a, toolkit::Color b);

}  // namespace tarvella
