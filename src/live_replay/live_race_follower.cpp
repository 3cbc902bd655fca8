#include "live_replay/live_race_follower.h"

#include "live_replay/final_classification.h"
#include "records/race_history.h"
#include "records/tower_table_build.h"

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

// The compressed topics: the samples that cover new frames come in them.
bool is_sample_topic(const std::string& topic) {
    return topic == "CarData.z" || topic == "Position.z";
}

}  // namespace

LiveRaceFollower::LiveRaceFollower(LiveFollowerOptions options)
    : options_(std::move(options)),
      feed_(with_news(options_.feed)),
      token_given_(options_.feed.token.has_value()),
      decoder_(running(options_.context)) {
    options_.feed.token.reset();  // the feed keeps the one copy
    options_.context.running = true;
}

timing::live::LiveOptions LiveRaceFollower::with_news(timing::live::LiveOptions feed) {
    feed.on_news = [this] {
        {
            const std::lock_guard lock(mutex_);
            news_ = true;
        }
        changed_.notify_all();
    };
    return feed;
}

timing::archive::BuildContext LiveRaceFollower::running(timing::archive::BuildContext context) {
    context.running = true;
    return context;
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
            build_once(ended);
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
        // Woken by the feed's news; samples are built at once, other topics
        // (laps, messages, statuses) at least every build_interval.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, options_.build_interval, [&] { return stop_.load() || news_; });
        news_ = false;
    }
}

void LiveRaceFollower::build_once(bool last) {
    // Only this thread decodes: the decoder, what was read and the carry
    // change nowhere else.
    const timing::archive::TopicTexts more = feed_.texts_after(read_);
    bool samples_grew = false;
    for (const auto& [topic, text] : more) {
        decoder_.add(topic, text);
        topics_seen_.insert(topic);
        samples_grew = samples_grew || is_sample_topic(topic);
    }
    if (!topics_seen_.contains("DriverList") || !topics_seen_.contains("TimingData"))
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool due = last || now - last_build_ >= options_.build_interval;
    // Frames from timing alone grow with any topic; otherwise with samples.
    // (basis_ changes only on this thread, so reading it here needs no lock.)
    const bool covers_more = samples_grew || (basis_ && basis_->from_timing && !more.empty());
    if ((more.empty() && !last) || (!covers_more && !due && basis_))
        return;  // nothing new, or nothing that covers new frames yet
    last_build_ = now;
    timing::archive::BuildReport report;
    std::shared_ptr<const timing::Session> session = decoder_.build(report);
    const bool positions = topics_seen_.contains("Position.z");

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

    const std::size_t to = std::max(from, covered_frames(*session, basis));
    std::vector<Frame> frames = build_race_frames(*session, basis, from, to, carry_);
    if (!frames.empty())
        last_frame_ = frames.back();
    if (last && last_frame_ && !classified_ && !basis.by_best_lap) {
        // The session is over: its classification closes the record.
        if (auto final_frame = classified_final_frame(*last_frame_, *session)) {
            frames.push_back(std::move(*final_frame));
            classified_ = true;
        }
    }
    if (frames.empty())
        return;
    RaceRecord tables;
    refresh_race_record_tables(*session, basis, tables);

    lock.lock();
    built_ = from + frames.size();
    if (!start_ && !started_taken_) {
        // (Qualifying has no lap of the session to have joined at.)
        if (!frames.empty() && frames.front().lap > 1 && !basis.by_best_lap)
            joined_lap_ = frames.front().lap;
        LiveStart first{session, std::move(tables)};
        first.record.frames = std::move(frames);
        // The head tables of the first frames; later ones grow them
        // (RaceReplay::append).
        first.record.lap_summary.crossings = leader_crossings(first.record.frames);
        // Here, not when the window opens: a late join with the past from the
        // archive starts with an hour of frames or more.
        first.record.history = scan_race_history(
            first.record.frames.size(), first.record.lap_length,
            [&](std::size_t i) -> const Frame& { return first.record.frames[i]; });
        first.record.tower = build_tower_table(*session, basis.origin, first.record.frames);
        start_ = std::move(first);
    } else if (pending_) {
        for (Frame& frame : frames)
            pending_->frames.push_back(std::move(frame));
        pending_->tables = std::move(tables);
        pending_->session = session;
    } else {
        pending_ = replay::LiveGrowth{std::move(frames), std::move(tables), session};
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

bool LiveRaceFollower::all_built() const {
    const std::lock_guard lock(mutex_);
    return feed_ended_ && !pending_;
}

std::optional<int> LiveRaceFollower::joined_lap() const {
    const std::lock_guard lock(mutex_);
    return joined_lap_;
}

}  // namespace tarvella
