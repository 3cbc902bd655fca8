/*
 * Builds a RaceReplay from a frame store, the race record and, when there is one, a timing
 * session. The record's frames move into a MemoryFrameStore when no store is passed. Missing
 * history and leader crossings are scanned in, and the members that read *frames_ (builder,
 * pit-rejoin predictor, moments) are built from it. append grows only a memory-backed replay: it
 * extends the history, crossings and tower marks frame by frame, replaces the record's tables and
 * refreshes the session-derived ones. Fastest lap and classification are computed on first request
 * and cached until the next append clears them.
 */
#include "replay/race_replay.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "timing/feed_gaps.h"
#include "tyre_model/tyre_degradation_integrator.h"

namespace tarvella {

// Initialisation returning false gives null. Exceptions from construction or initialisation are
// not caught here.
std::unique_ptr<TyreHealthProvider> make_degradation_integrator(
    std::shared_ptr<const timing::Session> session, const Reporter& report) {
    auto integrator =
        std::make_unique<TyreDegradationIntegrator>(std::move(session), std::nullopt, report);
    if (!integrator->initialize_from_session())
        return nullptr;
    return integrator;
}

namespace {

// The tyre model for the replay, its start-up lines said through `report`.
std::unique_ptr<TyreHealthProvider> fit_tyre_model(std::shared_ptr<const timing::Session> session,
                                                   const Reporter& report) {
    // Without a session there is no model, and build_view then passes a null provider.
    if (!session) {
        report_line(report, "Note: Session not provided, tyre degradation disabled");
        return nullptr;
    }
    report_line(report, "Initializing tyre degradation model...");
    // A failed fit and a thrown exception both end in null after a message, so the replay runs on
    // without tyre data.
    try {
        std::unique_ptr<TyreHealthProvider> tyres =
            make_degradation_integrator(std::move(session), report);
        report_line(report, tyres ? "✓ Tyre degradation model initialized successfully"
                                  : "✗ Tyre degradation model initialization failed");
        return tyres;
    } catch (const std::exception& e) {
        report_line(report, std::string("✗ Tyre degradation initialization error: ") + e.what());
        return nullptr;
    }
}

// A retired car's status when it says why ("Engine", "Collision").
std::map<std::string, std::string, std::less<>> reasons_of(const timing::Session* session) {
    std::map<std::string, std::string, std::less<>> reasons;
    if (!session)
        return reasons;
    for (const timing::ResultRow& row : session->results) {
        const std::string& s = row.Status;
        // Skips empty and plainly classified statuses ("Finished", "Lapped", "Retired", any
        // beginning with '+') and rows without a code. emplace keeps the first row of a repeated
        // code.
        if (s.empty() || s == "Finished" || s == "Lapped" || s == "Retired" || s.front() == '+' ||
            row.Abbreviation.empty())
            continue;
        reasons.emplace(row.Abbreviation, s);
    }
    return reasons;
}

// Codes by classified position; rows without a position follow in their order.
std::vector<std::string> finishing_order_of(const timing::Session* session) {
    std::vector<std::string> order;
    if (!session)
        return order;
    std::vector<const timing::ResultRow*> rows;
    for (const timing::ResultRow& row : session->results) {
        if (!row.Abbreviation.empty())
            rows.push_back(&row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
        // A row without a position sorts as 1000, after every positioned row. Positions 2, none, 1
        // give the order 1, 2, none.
        return a->Position.value_or(1000) < b->Position.value_or(1000);
    });
    for (const auto* row : rows)
        order.push_back(row->Abbreviation);
    return order;
}

// The record with its history and leader crossings covering `frames`: a
// record built by hand (tests, tools) may come without them, and is scanned
// here.
RaceRecord with_history(RaceRecord record, const FrameStore& frames) {
    // A history whose frame count differs from the store's is replaced by a fresh scan over every
    // frame.
    if (static_cast<std::size_t>(record.history.frames) != frames.size()) {
        record.history =
            scan_race_history(frames.size(), record.lap_length,
                              [&](std::size_t i) -> const Frame& { return frames.frame(i); });
    }
    if (record.lap_summary.crossings.empty() && frames.size() > 0) {
        LeaderCrossingScan scan;
        // Each add appends any new crossings to the record's list in place.
        for (std::size_t i = 0; i < frames.size(); ++i)
            scan.add(frames.frame(i), record.lap_summary.crossings);
    }
    return record;
}

// The record's own frames, moved into a store in memory.
std::unique_ptr<MemoryFrameStore> frames_of(RaceRecord& record) {
    auto frames = std::make_unique<MemoryFrameStore>(std::move(record.frames));
    // A moved-from vector is valid but unspecified; clear makes the record's frames certainly
    // empty.
    record.frames.clear();
    return frames;
}

}  // namespace

RaceReplay::RecordInMemory RaceReplay::in_memory(RaceRecord record) {
    RecordInMemory parts;
    // The frames must be taken out before the record itself is moved into parts.
    parts.frames = frames_of(record);
    parts.record = std::move(record);
    return parts;
}

RaceReplay::RaceReplay(RaceRecord record, std::unique_ptr<FrameStore> frames,
                       timing::Telemetry reference_lap, double circuit_rotation,
                       std::shared_ptr<const timing::Session> session, const Reporter& report)
    : frames_(std::move(frames)),
      record_(with_history(std::move(record), *frames_)),
      growing_(dynamic_cast<MemoryFrameStore*>(frames_.get())),
      reference_lap_(std::move(reference_lap)),
      circuit_rotation_(circuit_rotation),
      builder_(record_, *frames_),
      pit_rejoin_(*frames_, session ? estimate_pit_loss(*session) : PitLossEstimate{}),
      tyres_(fit_tyre_model(session, report)),
      moments_(record_.history, record_.track_statuses, *frames_),
      retirement_reasons_(reasons_of(session.get())),
      timed_fastest_lap_(session ? timed_fastest_lap(*session) : std::nullopt),
      laps_(session ? session->laps : timing::LapsTable{}),
      finishing_order_(finishing_order_of(session.get())),
      final_gaps_(session ? timing::final_gaps_to_leader(session->gaps)
                          : std::map<std::string, timing::FeedGap, std::less<>>{}) {}

RaceReplay::RaceReplay(RaceRecord record, timing::Telemetry reference_lap, double circuit_rotation,
                       std::shared_ptr<const timing::Session> session, const Reporter& report)
    : RaceReplay(in_memory(std::move(record)), std::move(reference_lap), circuit_rotation,
                 std::move(session), report) {}

RaceReplay::RaceReplay(RecordInMemory parts, timing::Telemetry reference_lap,
                       double circuit_rotation, std::shared_ptr<const timing::Session> session,
                       const Reporter& report)
    : RaceReplay(std::move(parts.record), std::move(parts.frames), std::move(reference_lap),
                 circuit_rotation, std::move(session), report) {}

RaceReplay::RaceReplay(RaceRecord record, timing::Telemetry reference_lap, double circuit_rotation,
                       std::unique_ptr<TyreHealthProvider> tyres, PitLossEstimate pit_loss)
    : frames_(frames_of(record)),
      record_(with_history(std::move(record), *frames_)),
      growing_(dynamic_cast<MemoryFrameStore*>(frames_.get())),
      reference_lap_(std::move(reference_lap)),
      circuit_rotation_(circuit_rotation),
      builder_(record_, *frames_),
      pit_rejoin_(*frames_, pit_loss),
      tyres_(std::move(tyres)),
      moments_(record_.history, record_.track_statuses, *frames_) {}

RaceReplay::~RaceReplay() = default;

void RaceReplay::play_hint(int frame, double frames_per_second) const {
    // Nothing is hinted for an empty store; otherwise the frame is clamped into range.
    if (frame_count() > 0)
        frames_->play_hint(static_cast<std::size_t>(std::clamp(frame, 0, frame_count() - 1)),
                           frames_per_second);
}

void RaceReplay::append(std::vector<Frame> frames, const RaceRecord& tables,
                        const std::shared_ptr<const timing::Session>& session) {
    if (!growing_)
        throw std::logic_error("a replay read from a record file does not grow");
    // The crossing scan and tower carry start from the frames held at the first append. Later
    // appends reuse them, so both continue rather than start over.
    if (!crossing_scan_) {
        const int count = frame_count();
        crossing_scan_.emplace(record_.lap_summary.crossings, count,
                               count > 0 ? leader_completed_laps(frame(0)) : 0);
        tower_carry_ =
            TowerMarksCarry::continuing(record_.tower, count, count > 0 ? frame(count - 1).t : 0.0);
    }
    // Copied before the loop and before refresh_tower_laps, which reads it.
    record_.lap_summary.session_time_origin = tables.lap_summary.session_time_origin;
    for (Frame& frame : frames) {
        // The head tables grow with the frames instead of being made again.
        record_.history.extend(frame, tables.lap_length);
        crossing_scan_->add(frame, record_.lap_summary.crossings);
        extend_tower_marks(record_.tower, frame, *tower_carry_);
        growing_->append(std::move(frame));
    }
    if (session)
        refresh_tower_laps(record_.tower, *session, record_.lap_summary.session_time_origin);
    record_.driver_colors = tables.driver_colors;
    record_.track_statuses = tables.track_statuses;
    record_.total_laps = tables.total_laps;
    record_.max_tyre_life = tables.max_tyre_life;
    record_.lap_length = tables.lap_length;
    record_.race_control_messages = tables.race_control_messages;
    // The builder is refreshed after the tables are replaced, and the moments are rebuilt whole
    // from the extended history.
    builder_.refresh();
    moments_ = RaceMoments(record_.history, record_.track_statuses, *frames_);
    if (session) {
        // Without it the fastest lap would come from the frames, where the
        // record's closing frame makes a lap of a few seconds.
        retirement_reasons_ = reasons_of(session.get());
        timed_fastest_lap_ = timed_fastest_lap(*session);
        laps_ = session->laps;
        finishing_order_ = finishing_order_of(session.get());
        final_gaps_ = timing::final_gaps_to_leader(session->gaps);
        refit_tyres(session);
    }
    // Cleared so that the next request recomputes them from the grown frames and tables.
    fastest_lap_.reset();
    classification_.reset();
}

void RaceReplay::refit_tyres(const std::shared_ptr<const timing::Session>& session) {
    // A growing session's model is fitted again each time the field has
    // completed about a lap more: a fit takes a millisecond or so, and at the
    // start there is nothing to fit on. A fit that fails keeps the last one.
    // Qualifying's runs of one push lap each are no stint to fit wear on.
    constexpr std::size_t kLapsBetweenFits = 20;
    const std::size_t laps = session->laps.size();
    // With the last fit at 40 laps, the next is tried once the session holds at least 60.
    if (is_qualifying(session->kind) || laps < laps_at_tyre_fit_ + kLapsBetweenFits)
        return;
    // Advanced before the attempt, so a failed fit also waits another 20 laps.
    laps_at_tyre_fit_ = laps;
    try {
        if (std::unique_ptr<TyreHealthProvider> fitted = make_degradation_integrator(session))
            tyres_ = std::move(fitted);
    } catch (const std::exception&) {
        // Too few laps of a kind for the model yet: the next fit tries again.
    }
}

void RaceReplay::build_view(int frame_number, FrameView& view) {
    builder_.build(frame_number, tyres_.get(), view);
}

void RaceReplay::clear_tyre_cache() {
    if (tyres_)
        tyres_->clear_cache();
}

const std::optional<FastestLap>& RaceReplay::fastest_lap() const {
    if (!fastest_lap_)
        fastest_lap_ = timed_fastest_lap_ ? timed_fastest_lap_ : fastest_lap_of(record_.history);
    return *fastest_lap_;
}

const std::vector<ClassifiedCar>& RaceReplay::classification() const {
    if (!classification_) {
        // The tyre model has nothing to add to a result.
        const FrameView last = builder_.build(frame_count() - 1, nullptr);
        std::optional<double> winner_time;
        if (!last.cars.empty()) {
            // The front car of the last frame's view is taken as the winner; its finish frame's
            // time gives the winner's time, and the time stays absent when there is no finish
            // frame.
            if (const auto flag = builder_.finish_frame(last.cars.front().code))
                winner_time = frames_->time(static_cast<std::size_t>(*flag));
        }
        classification_ =
            classify(last, winner_time, fastest_lap(), retirement_reasons_, final_gaps_);
    }
    return *classification_;
}

}  // namespace tarvella
