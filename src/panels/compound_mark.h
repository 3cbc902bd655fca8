#pragma once
// How the HUD marks a tyre compound: its letters and its band colour, as the
// tyre pictures show them. One table for every panel that names a compound.

#include "toolkit/canvas.h"

namespace tarvella {

struct CompoundMark {
    const char* letter;  // "S", "M", "H", "I", "W"; 2018's "HS", "US", "SS", "SH"; "?"
    toolkit::Color band;
};

// The mark of a compound code (lib/tyre_compounds.h); "?" in grey for any other.
CompoundMark compound_mark(int code);

// The last letter of a mark, for a column with room for one: the compound's
// own letter ("S" for hypersoft, "H" for superhard).
const char* compound_initial(const CompoundMark& mark);

}  // namespace tarvella
