#pragma once
// Rebuilds a timing::Session from the archive's topic streams of one session.
//
// Clock: every session time is the stream offset (seconds since the start of
// the recording). CarData/Position samples carry UTC stamps; they are put on
// the same clock with t0 = max(sample UTC - offset of its line), the recording
// start in UTC (data can arrive late, never early).
//
// Laps are rebuilt per car from TimingData: a race lap ends where the car's
// completed-lap count goes up (gaps in the count are filled from sector-3
// stamps) and lap 1 starts at the session's "Started"; outside races a lap
// also starts at pit exit and ends at pit entry. Lap and sector times arriving
// up to 5 s after a lap ends belong to that lap. Tyres come from
// TimingAppData's stints (the latest stint seen by the lap's end); deleted
// laps from race control's "... DELETED" messages. Outside races the feed's
// order (by best lap) is kept as it changed (Session::places).
//
// Pure: no I/O, no printing (problems go to the report). Any thread.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing/session.h"

namespace tarvella::timing::archive {

// Topic name ("TimingData", "CarData.z", ...) -> the stream's text. Topics
// the session lacks are simply missing.
using TopicTexts = std::map<std::string, std::string>;

struct BuildContext {
    int year = 0;
    SessionKind kind = SessionKind::Race;
    EventRecord event;
    // The session is still running (a live session as received so far):
    // every running car's lap under way is a lap too, open at its end.
    bool running = false;
};

struct BuildReport {
    std::vector<std::string> warnings;
    std::size_t stream_bytes = 0;       // text of every topic read, compressed topics decoded
    std::size_t telemetry_samples = 0;  // merged car-and-position samples kept in laps
    std::optional<int> circuit_key;     // SessionInfo's Meeting.Circuit.Key
};

// Throws TimingError when a topic the session cannot do without (DriverList,
// TimingData) is missing or unreadable.
std::shared_ptr<Session> build_session(const TopicTexts& topics, const BuildContext& context,
                                       BuildReport& report);

// The same build for topics that grow while a session runs: each line is
// decoded once, as it arrives, into what the builder keeps per topic (merged
// states, lap and pit events, stints, messages, samples); build() then makes
// the session from that, which is cheap next to decoding. A session built
// after every line of the texts was added equals build_session of the texts
// (build_session is this class, given everything at once).
//
// Not thread-safe: one thread adds and builds (build may follow any add).
class SessionDecoder {
  public:
    explicit SessionDecoder(BuildContext context);
    ~SessionDecoder();
    SessionDecoder(SessionDecoder&&) noexcept;
    SessionDecoder& operator=(SessionDecoder&&) noexcept;

    // More of `topic`'s stream: whole lines continuing what was added before
    // (the first part may start with the stream's BOM). Topics the builder
    // does not read are ignored.
    void add(const std::string& topic, std::string_view more_text);
    // Every topic of `topics` (the compressed ones decoded side by side).
    void add_all(const TopicTexts& topics);

    // The session as the lines added so far give it. Throws TimingError as
    // build_session does.
    std::shared_ptr<Session> build(BuildReport& report) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The recording's start in UTC, as the build puts car samples on the stream
// clock: the later of CarData.z's and Position.z's max(sample UTC - line
// offset), else SessionData's stamps. Absent when the topics give neither.
// A live recording continued after the archive's lines is put on this clock.
std::optional<double> stream_origin_utc(const TopicTexts& topics);

// Times as the feed writes them: "1:12.306", "25.920", "1:02:03.5". Absent
// for "" or anything else.
std::optional<double> parse_feed_time(std::string_view text);

}  // namespace tarvella::timing::archive
