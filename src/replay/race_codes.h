#pragma once
// The one decoding of the service's track-status and DRS codes. Every panel
// and the scene read these; nobody compares raw codes. No Qt.

#include <optional>
#include <string_view>
#include <vector>

#include "records/race_record.h"

namespace tarvella {

enum class TrackStatus {
    Green,
    Yellow,     // "2"
    SafetyCar,  // "4"
    RedFlag,    // "5"
    Vsc,        // "6": virtual safety car deployed
    VscEnding,  // "7": virtual safety car ending
};

// Any code other than "2", "4", "5", "6" and "7" (absent included) is green.
TrackStatus decode_track_status(std::optional<std::string_view> code);

// Code of the first period (list order) that contains t (seconds on the
// frames' clock); absent means no period, read as green.
std::optional<std::string_view> track_status_code_at(const std::vector<TrackStatusRecord>& statuses,
                                                     double t);

// Safety car, virtual safety car or its ending: the field runs slowly.
inline bool is_neutralised(TrackStatus status) {
    return status == TrackStatus::SafetyCar || status == TrackStatus::Vsc ||
           status == TrackStatus::VscEnding;
}

inline TrackStatus track_status_at(const std::vector<TrackStatusRecord>& statuses, double t) {
    return decode_track_status(track_status_code_at(statuses, t));
}

enum class DrsState {
    Off,
    Available,  // 8: within a second of the car ahead at the detection point
    Open,       // 10, 12, 14
};

DrsState decode_drs(int code);
// A telemetry sample's DRS value: as decode_drs for whole numbers, Off for
// anything else (NaN included).
DrsState decode_drs(double code);

}  // namespace tarvella
