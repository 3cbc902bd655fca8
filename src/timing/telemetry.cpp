/*
 * Reports which telemetry channels a Telemetry holds, as column names in field order; has_column
 * builds that list and searches it.
 */
#include "timing/telemetry.h"

#include <algorithm>

namespace tarvella::timing {

std::vector<std::string> Telemetry::columns() const {
    std::vector<std::string> names{"SessionTime"};
    // Only the optional channels Time and DRS can be left out; the others are always listed, even
    // when their vectors are empty.
    if (Time)
        names.emplace_back("Time");
    for (const char* name : {"X", "Y", "Distance", "RelativeDistance", "Speed", "nGear"})
        names.emplace_back(name);
    if (DRS)
        names.emplace_back("DRS");
    names.emplace_back("Throttle");
    names.emplace_back("Brake");
    return names;
}

bool Telemetry::has_column(std::string_view name) const {
    const auto names = columns();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace tarvella::timing
