#pragma once
// The broadcast delay: the picture is held this many seconds behind the
// newest moment the data has (the live edge, or the replay clock of a past
// session), so it stays in step with a television broadcast that lags the
// timing feed. It applies to everything shown at once; this module only says
// which session time is shown. Pure, no Qt, any thread.

#include <optional>
#include <string>
#include <vector>

namespace tarvella::replay {

inline constexpr double kMaxBroadcastDelay = 300.0;  // seconds; broadcasts lag up to about a minute
inline constexpr double kDelayStep = 1.0;            // the coarse nudge
inline constexpr double kDelayFineStep = 0.1;        // the fine nudge

// A delay kept between 0 and kMaxBroadcastDelay, in tenths of a second
// (repeated nudges must not drift); not-a-number gives 0.
double clamp_delay(double seconds);

// The delay as the screen shows it: "12.3 s".
std::string delay_text(double seconds);

// The delay after one nudge by `step` (negative to shorten it).
double nudged_delay(double delay, double step);

// The session time on screen: `edge` (the newest time the data has) less
// the delay, never before `start` (the first time the data has).
double shown_time(double edge, double delay, double start = 0.0);

// The sync key, pressed while the broadcast shows the leader crossing the
// line: the delay that puts that crossing on screen now. `leader_crossings`
// are the session times at which the leader crossed the line, ascending; the
// crossing meant is the one received (at or before `edge`) nearest to what
// the current delay shows, so a second press only fine-tunes. Absent when no
// crossing has been received yet.
std::optional<double> synced_delay(const std::vector<double>& leader_crossings, double edge,
                                   double current_delay);

}  // namespace tarvella::replay
