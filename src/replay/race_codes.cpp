/*
 * Decodes the service's track-status strings and DRS integers into enums, and finds the status
 * period containing a time by a linear scan of the list.
 */
#include "replay/race_codes.h"

#include <cmath>
#include <limits>

namespace tarvella {

TrackStatus decode_track_status(std::optional<std::string_view> code) {
    if (code == "2")
        return TrackStatus::Yellow;
    if (code == "4")
        return TrackStatus::SafetyCar;
    if (code == "5")
        return TrackStatus::RedFlag;
    if (code == "6")
        return TrackStatus::Vsc;
    if (code == "7")
        return TrackStatus::VscEnding;
    return TrackStatus::Green;
}

std::optional<std::string_view> track_status_code_at(const std::vector<TrackStatusRecord>& statuses,
                                                     double t) {
    for (const TrackStatusRecord& record : statuses) {
        // The first match in list order wins. A period without end_time covers every later t, and
        // an end time is exclusive.
        if (record.start_time <= t && (!record.end_time || t < *record.end_time))
            return std::string_view(record.status);
    }
    return std::nullopt;
}

DrsState decode_drs(int code) {
    if (code == 10 || code == 12 || code == 14)
        return DrsState::Open;
    if (code == 8)
        return DrsState::Available;
    return DrsState::Off;
}

DrsState decode_drs(double code) {
    // Fractional values and NaN fail the floor test (NaN never compares equal). The magnitude
    // check keeps out values whose cast to int would be undefined.
    if (!(code == std::floor(code)) || std::abs(code) > std::numeric_limits<int>::max())
        return DrsState::Off;
    return decode_drs(static_cast<int>(code));
}

}  // namespace tarvella
