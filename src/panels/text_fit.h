#pragma once
// Shortening a text to a width in pixels, for panels whose lines come from
// outside (gaps, race-control messages). Thread: the GUI thread (measures
// through the canvas).

#include <string>

#include "toolkit/canvas.h"

namespace tarvella {

// The text itself when it fits `width` pixels in `font`, else its longest
// beginning followed by "..." that fits (cut between UTF-8 characters; just
// "..." when nothing else fits).
std::string fitted_text(const toolkit::Canvas& canvas, std::string text, toolkit::Font font,
                        double width);

}  // namespace tarvella
