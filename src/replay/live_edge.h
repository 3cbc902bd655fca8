#pragma once
// Following a live session in the race window: where the live edge is, how
// far behind it the picture is, what the screen says about it and about the
// connection, and the link through which new frames reach the window. Pure
// apart from the link's interface, no Qt, one thread (the window's).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/race_record.h"
#include "timing/session.h"

namespace tarvella::replay {

// Within this many seconds of the live edge the picture counts as live.
inline constexpr double kLiveEdgeSlack = 3.0;

// The time the picture aims for while it follows the live edge: the newest
// frame's time less the broadcast delay (broadcast_delay.h), never before 0.
double live_target_time(double edge_time, double delay);

struct LiveEdgeStatus {
    bool live = true;     // at the target, give or take kLiveEdgeSlack
    double behind = 0.0;  // seconds behind the target (0 when live)
};
LiveEdgeStatus live_edge_status(double shown_time, double target_time);

// "LIVE", or how far behind it the picture is: "12 s behind live",
// "1:05 behind live", "1:02:03 behind live".
std::string live_edge_text(const LiveEdgeStatus& status);

enum class LiveConnection { connecting, live, reconnecting, ended };

// What the screen says about the connection: nothing while live.
std::optional<std::string> connection_text(LiveConnection connection);

// "Joined at lap 12": the progress bar starts at the join, not at the
// session's start; absent when the record starts with the session.
std::optional<std::string> joined_late_text(std::optional<int> joined_lap);

// The map's lines when the feed sends no car positions (no token): why, and
// how to give one.
inline constexpr const char* kNoPositionsText =
    "No car positions: they need the user's F1 TV token.";
inline constexpr const char* kNoPositionsSteps =
    "Settings, \"Sign in…\", or set TARVELLA_ARCHIVE_TOKEN, then start --live again.";

// What grew since the window last asked: frames continuing the record and
// the record's tables as the session now stands (frames unused).
struct LiveGrowth {
    std::vector<Frame> frames;
    RaceRecord tables;
    // The session as it now stands (its laps, results and retirements);
    // may be null.
    std::shared_ptr<const timing::Session> session;
};

// The window's side of a live session. Called from the window's thread; the
// implementation does its work elsewhere and never blocks for long.
class LiveLink {
  public:
    virtual ~LiveLink() = default;
    virtual std::optional<LiveGrowth> take_growth() = 0;
    virtual LiveConnection connection() const = 0;
    // The feed sends car positions (the user gave a token the hub took).
    virtual bool has_car_positions() const = 0;
    // The leader's lap at the record's first frame, when the session had
    // started before the client joined.
    virtual std::optional<int> joined_lap() const = 0;
    // The feed ended and what it wrote last is built: nothing more will grow.
    virtual bool all_built() const = 0;
};

// What is said once the live session is over and all of it is in the
// record: "Live timing ended: the record ends at lap 18/18 with the chequered
// flag; final order NOR PIA HAM ..." (cars out marked "(out)"). Qualifying
// (`by_best_lap`): "Live timing ended: final order by best lap NOR PIA ...".
std::string live_end_text(const Frame& last, int total_laps, bool by_best_lap = false);

}  // namespace tarvella::replay
