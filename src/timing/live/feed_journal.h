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
//
// Pure apart from the recording it writes to; one thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "timing/live/hub_protocol.h"
#include "timing/live/live_recording.h"

namespace tarvella::timing::live {

class FeedJournal {
  public:
    explicit FeedJournal(LiveRecording& recording) : recording_(recording) {}

    void on_snapshot(const nlohmann::ordered_json& result);
    void on_feed(const FeedMessage& message);
    // The connection ended for good: what a snapshot left waiting is written
    // at the last offset seen.
    void on_end();

    // Seconds since the origin of the last message; absent before the first.
    std::optional<double> last_offset() const { return last_offset_; }
    std::optional<double> origin_utc() const { return origin_; }
    std::size_t messages() const { return messages_; }

  private:
    void write(const std::string& topic, double offset, const std::string& payload);
    void write_waiting(double offset);
    void note_session_path(const std::string& topic);

    LiveRecording& recording_;
    std::map<std::string, nlohmann::json> state_;               // topic -> merged state (objects)
    std::map<std::string, std::string> last_batch_;             // compressed topic -> last payload
    std::vector<std::pair<std::string, std::string>> waiting_;  // topic, payload
    std::optional<double> origin_;
    std::optional<double> last_offset_;
    std::size_t snapshots_ = 0;
    std::size_t messages_ = 0;
};

}  // namespace tarvella::timing::live
