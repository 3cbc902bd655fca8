/*
 * Status text and timing for following a live session: the target comes from the broadcast delay's
 * shown_time with no offset, the status compares the shown time with it within a slack, and the
 * other functions turn status, connection, join lap and last frame into the window's lines.
 */
#include "replay/live_edge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "replay/broadcast_delay.h"

namespace tarvella::replay {

double live_target_time(double edge_time, double delay) {
    return shown_time(edge_time, delay, 0.0);
}

LiveEdgeStatus live_edge_status(double shown, double target) {
    // A picture ahead of the target counts as 0 behind, so it reads as live.
    const double behind = std::max(0.0, target - shown);
    if (behind <= kLiveEdgeSlack)
        return {true, 0.0};
    return {false, behind};
}

std::string live_edge_text(const LiveEdgeStatus& status) {
    if (status.live)
        return "LIVE";
    // Rounded first, so 3725.4 s gives 1 h, 2 min, 5 s and prints 1:02:05 behind live, while 59.6
    // s rounds to 60 and prints 1:00.
    const long total = std::lround(status.behind);
    const long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld behind live", hours, minutes, seconds);
    else if (minutes > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld behind live", minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%ld s behind live", seconds);
    return text;
}

std::optional<std::string> connection_text(LiveConnection connection) {
    switch (connection) {
        case LiveConnection::connecting:
            return "Connecting to live timing...";
        case LiveConnection::reconnecting:
            return "Live timing lost: reconnecting...";
        case LiveConnection::ended:
            return "Live timing closed";
        case LiveConnection::live:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> joined_late_text(std::optional<int> joined_lap) {
    // No lap, or lap 1, means the record began with the session, so nothing is said.
    if (!joined_lap || *joined_lap <= 1)
        return std::nullopt;
    return "Joined at lap " + std::to_string(*joined_lap) + ": earlier laps were not received";
}

std::string live_end_text(const Frame& last, int total_laps, bool by_best_lap) {
    if (by_best_lap) {
        std::string text = "Live timing ended: final order by best lap";
        for (const DriverEntry& car : last.drivers)
            text += " " + std::string(car.code.view());
        return text;
    }
    // The flag is read from the first car in the frame's driver list; the best-lap branch above
    // ignores states and marks no car out.
    const bool flag = !last.drivers.empty() && last.drivers.front().state == CarState::Finished;
    std::string text = "Live timing ended: the record ends at lap " + std::to_string(last.lap) +
                       "/" + std::to_string(total_laps) +
                       (flag ? " with the chequered flag" : " without the chequered flag") +
                       "; final order";
    for (const DriverEntry& car : last.drivers)
        text += " " + std::string(car.code.view()) + (car.state == CarState::Out ? "(out)" : "");
    return text;
}

}  // namespace tarvella::replay
