/*
 * Maps segment names to indices 0..2, looks up a driver's stored segment lap by code and name, and
 * formats seconds as shortest round-trip text.
 */
#include "records/quali_record.h"

#include <charconv>

namespace tarvella {

std::optional<std::size_t> quali_segment_index(std::string_view name) {
    for (std::size_t i = 0; i < QUALI_SEGMENTS.size(); ++i) {
        if (QUALI_SEGMENTS[i] == name)
            return i;
    }
    return std::nullopt;
}

const SegmentRecord& QualiDriverBlock::segment(std::size_t index) const {
    // Any index other than 0 or 1 gives Q3.
    return index == 0 ? Q1 : index == 1 ? Q2 : Q3;
}

SegmentRecord& QualiDriverBlock::segment(std::size_t index) {
    return index == 0 ? Q1 : index == 1 ? Q2 : Q3;
}

const SegmentRecord* QualifyingRecord::find_segment(std::string_view driver_code,
                                                    std::string_view segment_name) const {
    const auto index = quali_segment_index(segment_name);
    // Unknown segment names return null before the map lookup.
    if (!index)
        return nullptr;
    const auto it = telemetry.find(std::string(driver_code));
    if (it == telemetry.end())
        return nullptr;
    return &it->second.segment(*index);
}

std::string shortest_seconds_text(double seconds) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), seconds);
    // Empty when to_chars fails.
    std::string text(buf, ec == std::errc() ? end : buf);
    // A decimal point, exponent or the n of inf and nan counts as already marked; 90 becomes 90.0.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace tarvella
