#pragma once
// The demo's mini-sectors: each timed sector split into mini-sectors whose
// times add up to the sector's, coloured as a timing screen would colour
// them (timing_marks.h), in the feed's codes. No Qt.

#include <cstdint>

#include "timing/session.h"

namespace tarvella::timing::demo {

// Fills every lap's SectorSegments from its sector times. The number of
// mini-sectors per sector (6 to 9) and their shares of the sector come from
// `seed` (one circuit, one layout); each lap varies the shares a little,
// from its own seed, so that bests move between cars. The last mini-sector
// of an in-lap and the first of an out-lap are driven in the pit lane. A
// sector without a time gets no mini-sectors.
void add_mini_sectors(LapsTable& laps, std::uint64_t seed);

}  // namespace tarvella::timing::demo
