#pragma once
// Lap-time texts: reading the timing service's duration texts and writing
// seconds as "MM:SS.mmm".

#include <optional>
#include <string>
#include <string_view>

#include "lib/reporter.h"

namespace tarvella {

// Seconds (rounded to 3 decimals) from "0 days 00:01:26.123000", "01:26.123",
// "00:01:26:123000" and the other accepted forms; absent (with a line to
// `report`) for anything else.
std::optional<double> parse_time_string(std::string_view text, const Reporter& report = {});

// "01:26.123" for 86.123; "N/A" for absent or negative seconds.
std::string format_time(std::optional<double> seconds);

}  // namespace tarvella
