#include "live_replay/live_race_follower.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tarvella {

namespace {

// The lap length behind the cars' progress when there is neither a map nor a
// car position: progress then only orders the cars.
constexpr double kNominalLapLength = 5'000.0;

bool any_lap_timed(const timing::Session& session) {
    return std::any_of(session.laps.begin(), session.laps.end(),
                       [](const timing::Lap& lap) { return lap.LapTime.has_value(); });
}

}  // namespace

LiveRaceFollower::LiveRaceFollower(LiveFollowerOptions options)
    : options_(std::move(options)),
      feed_(options_.feed),
      token_given_(options_.feed.token.has_value()) {
    options_.feed.token.reset();  // the feed keeps the one copy
    options_.context.running = true;
}

LiveRaceFollower::~LiveRaceFollower() {
    stop();
}

void LiveRaceFollower::start() {
    if (thread_.joinable())
        return;
    feed_.start();
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void LiveRaceFollower::stop() {
    stop_ = true;
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    feed_.stop();
}

void LiveRaceFollower::run() {
    while (!stop_) {
        const bool ended = feed_.status().state == timing::live::LiveState::ended;
        try {
            build_once();
        } catch (const std::exception& e) {
            // A recording too young to make a session (no driver list or
            // timing yet) is no failure: the next round tries again.
            (void)e;
        }
        if (ended) {
            // What the feed wrote last is built: nothing more will come.
            const std::lock_guard lock(mutex_);
            feed_ended_ = true;
            changed_.notify_all();
            break;
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, options_.build_interval, [&] { return stop_.load(); });
    }
}

void LiveRaceFollower::build_once() {
    const timing::archive::TopicTexts texts = feed_.texts();
    if (!texts.contains("DriverList") || !texts.contains("TimingData"))
        return;
    timing::archive::BuildReport report;
    std::shared_ptr<const timing::Session> session =
        timing::archive::build_session(texts, options_.context, report);
    const bool positions = texts.contains("Position.z");

    std::unique_lock lock(mutex_);
    session_ = session;
    positions_ = positions;
    if (!basis_) {
        lock.unlock();
        auto basis = race_frame_basis(*session);
        const bool lap_done =
            std::any_of(session->laps.begin(), session->laps.end(), [&](const timing::Lap& lap) {
                const auto i = static_cast<std::size_t>(&lap - session->laps.data());
                return lap.LapTime && i < session->lap_telemetry.size() &&
                       !session->lap_telemetry[i].empty();
            });
        if (!basis && !positions && (!token_given_ || any_lap_timed(*session))) {
            // No car positions (no token, or one the hub refused): the
            // frames come from the timing feed alone.
            basis = timing_frame_basis(*session, options_.lap_length.value_or(kNominalLapLength));
        }
        lock.lock();
        if (!basis || (!basis->from_timing && !options_.lap_length && !lap_done))
            return;
        if (options_.lap_length)
            basis->lap_length = *options_.lap_length;
        basis_ = std::move(basis);
    }
    const RaceFrameBasis basis = *basis_;
    const std::size_t from = built_;
    lock.unlock();

    // Only this thread builds: the carry and the count change nowhere else.
    const std::size_t to = covered_frames(*session, basis);
    if (to <= from)
        return;
    std::vector<Frame> frames = build_race_frames(*session, basis, from, to, carry_);
    RaceRecord tables;
    refresh_race_record_tables(*session, basis, tables);

    lock.lock();
    built_ = to;
    if (!start_ && !started_taken_) {
        if (!frames.empty() && frames.front().lap > 1)
            joined_lap_ = frames.front().lap;
        LiveStart first{session, std::move(tables)};
        first.record.frames = std::move(frames);
        start_ = std::move(first);
    } else if (pending_) {
        for (Frame& frame : frames)
            pending_->frames.push_back(std::move(frame));
        pending_->tables = std::move(tables);
    } else {
        pending_ = replay::LiveGrowth{std::move(frames), std::move(tables)};
    }
    changed_.notify_all();
}

std::optional<LiveStart> LiveRaceFollower::start_record(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return start_.has_value() || feed_ended_; });
    if (!start_)
        return std::nullopt;
    std::optional<LiveStart> first = std::move(start_);
    start_.reset();
    started_taken_ = true;
    return first;
}

bool LiveRaceFollower::all_built() const {
    const std::lock_guard lock(mutex_);
    return feed_ended_;
}

std::shared_ptr<const timing::Session> LiveRaceFollower::session() const {
    const std::lock_guard lock(mutex_);
    return session_;
}

std::optional<replay::LiveGrowth> LiveRaceFollower::take_growth() {
    const std::lock_guard lock(mutex_);
    if (!started_taken_)
        return std::nullopt;
    std::optional<replay::LiveGrowth> growth = std::move(pending_);
    pending_.reset();
    return growth;
}

replay::LiveConnection LiveRaceFollower::connection() const {
    switch (feed_.status().state) {
        case timing::live::LiveState::connecting:
            return replay::LiveConnection::connecting;
        case timing::live::LiveState::live:
            return replay::LiveConnection::live;
        case timing::live::LiveState::reconnecting:
            return replay::LiveConnection::reconnecting;
        case timing::live::LiveState::ended:
            break;
    }
    return replay::LiveConnection::ended;
}

bool LiveRaceFollower::has_car_positions() const {
    const std::lock_guard lock(mutex_);
    // Frames begun from timing alone keep to it.
    return positions_ && !(basis_ && basis_->from_timing);
}

std::optional<int> LiveRaceFollower::joined_lap() const {
    const std::lock_guard lock(mutex_);
    return joined_lap_;
}

}  // namespace tarvella
