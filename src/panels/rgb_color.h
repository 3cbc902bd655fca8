#pragma once
// Driver and health colours come as Rgb records; panels draw toolkit colours.

#include "records/race_record.h"
#include "toolkit/color.h"

namespace tarvella {

constexpr toolkit::Color to_color(const Rgb& rgb) {
    return {rgb.r, rgb.g, rgb.b};
}

}  // namespace tarvella
