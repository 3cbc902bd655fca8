#pragma once
// Number texts shared by the printed reports.

#include <cstdio>
#include <string>

namespace tarvella {

// `value` with exactly `decimals` digits after the point ("0.0510").
inline std::string format_fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

}  // namespace tarvella
