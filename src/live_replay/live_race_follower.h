#pragma once
// A live session as the race window follows it: the feed (live_feed.h)
// records the session on its thread; a builder thread of this class decodes
// what the recording gained, line by line, with the archive's own builder
// (archive::SessionDecoder), and turns the new stretch of time into frames at
// the record's end (records/race_frames.h). The feed wakes the builder with
// every message: new samples are built into frames at once, so a frame is
// ready as soon as its time is covered; laps, messages and statuses alone
// are built at least every `build_interval`. The window takes what grew
// through replay::LiveLink, on its own thread, without waiting for a build.
//
// Qualifying (and sprint qualifying) is followed the same way: the frames
// put the cars where their positions say, in the feed's order by best lap
// (records/race_frames.h), with no classification at the end.
//
// Once the feed has ended, a race that ran its distance gets one more frame:
// the classification (final_classification.h), so the record ends with the
// chequered flag and the classified order.
//
// The first frames make the start: start_record() waits for them and hands
// over the session and the record the window opens with. A session the
// client joined late starts at the join (joined_lap()).
//
// Threads: the feed's, the builder's, and the caller's (any one thread).
// The destructor stops both.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "lib/reporter.h"
#include "records/race_frames.h"
#include "records/race_record.h"
#include "replay/live_edge.h"
#include "timing/archive/session_builder.h"
#include "timing/live/live_feed.h"
#include "timing/session.h"

namespace tarvella {

struct LiveFollowerOptions {
    timing::live::LiveOptions feed;
    timing::archive::BuildContext context;  // the season and the kind of session
    std::chrono::milliseconds build_interval{1'000};
    // The lap length behind the cars' progress, metres (the track map's
    // lap). Absent: the first frames wait for a lap some car completed.
    std::optional<double> lap_length;
};

// The session as it first stands and its first frames.
struct LiveStart {
    std::shared_ptr<const timing::Session> session;
    RaceRecord record;
};

class LiveRaceFollower : public replay::LiveLink {
  public:
    explicit LiveRaceFollower(LiveFollowerOptions options);
    ~LiveRaceFollower() override;
    LiveRaceFollower(const LiveRaceFollower&) = delete;
    LiveRaceFollower& operator=(const LiveRaceFollower&) = delete;

    void start();
    void stop();

    // Waits until the first frames are built (or the feed ended, or
    // `timeout` passed: absent then). Once only: later growth comes through
    // take_growth().
    std::optional<LiveStart> start_record(std::chrono::milliseconds timeout);

    timing::live::LiveStatus status() const { return feed_.status(); }
    // The session as last built (null before the first build).
    std::shared_ptr<const timing::Session> session() const;

    // replay::LiveLink
    std::optional<replay::LiveGrowth> take_growth() override;
    replay::LiveConnection connection() const override;
    bool has_car_positions() const override;
    std::optional<int> joined_lap() const override;
    bool all_built() const override;

  private:
    void run();
    void build_once(bool last);  // last: what the feed wrote last
    timing::live::LiveOptions with_news(timing::live::LiveOptions feed);
    static timing::archive::BuildContext running(timing::archive::BuildContext context);

    LiveFollowerOptions options_;
    timing::live::LiveFeed feed_;
    bool token_given_ = false;

    // The builder thread's own.
    timing::archive::SessionDecoder decoder_;
    std::map<std::string, std::size_t> read_;  // per topic, recorded bytes decoded
    std::set<std::string> topics_seen_;
    std::chrono::steady_clock::time_point last_build_{};
    std::optional<Frame> last_frame_;  // the newest frame built
    bool classified_ = false;          // the classification closed the record

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::shared_ptr<const timing::Session> session_;
    std::optional<RaceFrameBasis> basis_;
    RaceFrameCarry carry_;
    std::size_t built_ = 0;  // frames built so far
    std::optional<replay::LiveGrowth> pending_;
    std::optional<LiveStart> start_;
    bool started_taken_ = false;
    bool positions_ = false;
    std::optional<int> joined_lap_;
    bool feed_ended_ = false;
    bool news_ = false;  // the feed said something since the builder last looked

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tarvella
