/*
 * Fixed-size driver codes and the lookup of a car in a frame by its code.
 */
#include "f1_data/race_record.h"

#include <algorithm>
#include <cstring>

namespace tarvella {

DriverCode::DriverCode(std::string_view code) {
    // Copies at most one character less than the array holds, so a longer code is cut off and
    // view() finds its end with strlen.
    const auto n = std::min<std::size_t>(code.size(), chars_.size() - 1);
    std::copy_n(code.data(), n, chars_.data());
}

std::string_view DriverCode::view() const {
    return {chars_.data(), std::strlen(chars_.data())};
}

const DriverEntry* Frame::driver(std::string_view code) const {
    // Linear search; the first match wins, null when no car has the code.
    for (const auto& entry : drivers) {
        if (entry.code.view() == code)
            return &entry;
    }
    return nullptr;
}

}  // namespace tarvella
