#pragma once
// What a live connection delivers, turned into the recording: the snapshot
// of each (re)connection and every feed message, per topic, in the archive's
// patch form.
//
// - The stream's origin (offset 0) is the time of the first feed message.
//   The first snapshot is the starting state: one line per topic at 0.
// - A later snapshot (after a reconnect) is merged: only what differs from
//   the state the recording already holds is written, as one patch per topic
//   (see state_patch.h), stamped with the next feed message's time. So a
//   reconnect neither doubles laps, messages or status changes nor loses
//   what changed while the connection was down. Compressed topics (car data,
//   positions) are batches, not states: a snapshot's batch is written only
//   after a reconnect, and only when it is not the batch last received.
// - SessionInfo's Path names the recording's folder.
// - Joining a running session with the archive's past (expect_past): what
//   the connection delivers is held until the archive's streams of the
//   session arrive (on_past) or cannot be had (on_no_past). The archive's
//   lines from before the join (the first feed message) are then written as
//   they stand, on the archive's clock, and the held snapshot is merged into
//   them as a reconnect's is: only what the archive lacks is written, at the
//   join. The feed messages follow on the same clock: their UTC time less
//   the archive's origin, found from a batch of car samples that came both
//   live and in the archive (when the archive already holds a little more
//   than the join), else from the archive's own sample stamps. Without the
//   past, the snapshot starts the recording as a first snapshot does.
//   What is held is bounded: a message that would take the held text past
//   its limit gives the past up (held_too_much), and the recording starts at
//   the join as without it.
//
// Pure apart from the recording it writes to; one thread.

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "timing/archive/session_builder.h"
#include "timing/live/hub_protocol.h"
#include "timing/live/live_recording.h"

namespace tarvella::timing::live {

class FeedJournal {
  public:
    explicit FeedJournal(LiveRecording& recording) : recording_(recording) {}

    void on_snapshot(const nlohmann::ordered_json& result);
    void on_feed(const FeedMessage& message);
    // The connection ended for good: what a snapshot left waiting is written
    // at the last offset seen (held messages first, without the past).
    void on_end();

    // Before the first snapshot: hold everything until the past is settled,
    // at most `most_held_bytes` of the messages' text.
    void expect_past(std::size_t most_held_bytes = std::numeric_limits<std::size_t>::max());
    // The archive's streams of the session so far and the UTC time of their
    // offset 0 (archive::stream_origin_utc). Without a line before the join
    // they are left out, as on_no_past. Either is ignored once the past was
    // given up.
    void on_past(archive::TopicTexts past, double origin_utc);
    void on_no_past();
    // Whether the past was given up because the held messages reached their limit.
    bool held_too_much() const { return held_too_much_; }
    bool awaiting_past() const { return awaiting_past_; }
    // Whether archive lines from before the join were recorded.
    bool joined_with_past() const { return joined_with_past_; }

    // Seconds since the origin of the last message; absent before the first.
    std::optional<double> last_offset() const { return last_offset_; }
    std::optional<double> origin_utc() const { return origin_; }
    std::size_t messages() const { return messages_; }

  private:
    void write(const std::string& topic, double offset, const std::string& payload);
    void write_waiting(double offset);
    void note_session_path(const std::string& topic);
    void settle_past();
    // Counts `bytes` more held; false (and the past given up) when they
    // would pass the limit.
    bool hold(std::size_t bytes);
    bool write_past(const archive::TopicTexts& past, double join_offset);

    LiveRecording& recording_;
    std::map<std::string, nlohmann::json> state_;               // topic -> merged state (objects)
    std::map<std::string, std::string> last_batch_;             // compressed topic -> last payload
    std::vector<std::pair<std::string, std::string>> waiting_;  // topic, payload
    std::optional<double> origin_;
    std::optional<double> last_offset_;
    std::size_t snapshots_ = 0;
    std::size_t messages_ = 0;

    // Joining with the archive's past.
    bool awaiting_past_ = false;
    bool past_settled_ = false;  // on_past or on_no_past came
    bool joined_with_past_ = false;
    bool ending_ = false;  // on_end: settle with what there is
    bool held_too_much_ = false;
    std::size_t held_bytes_ = 0;
    std::size_t most_held_bytes_ = std::numeric_limits<std::size_t>::max();
    std::optional<archive::TopicTexts> past_;
    double past_origin_ = 0.0;
    std::vector<std::variant<nlohmann::ordered_json, FeedMessage>> held_;
};

}  // namespace tarvella::timing::live
