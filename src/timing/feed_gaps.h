#pragma once
// The timing feeds' gap texts read into FeedGap (session.h), and the sample
// of a car's gaps as of a moment. Pure; no Qt.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing/session.h"

namespace tarvella::timing {

// "+1.234" or "1.234" -> 1.234 s; "LAP 12" -> the leader; "1L", "1 L",
// "+1 LAP", "+2 LAPS" -> whole laps. Absent for "" or anything else.
std::optional<FeedGap> parse_feed_gap(std::string_view text);

// Each car's last gap to the leader the feed published (samples in time
// order; a blanked gap does not count, nor the leader's own "LAP n"), by
// driver code: at a race's end, the classified gap, penalties included.
std::map<std::string, FeedGap, std::less<>> final_gaps_to_leader(
    const std::vector<GapSample>& gaps);

}  // namespace tarvella::timing
