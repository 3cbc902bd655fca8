#include "replay/pit_rejoin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "replay/race_codes.h"

namespace tarvella {

namespace {

using timing::Lap;
using timing::Seconds;

constexpr int kNeighbourLaps = 3;      // clean laps looked at on each side of a stop
constexpr int kMinFieldLaps = 3;       // other cars' laps behind a neutralised reference
constexpr double kFieldWindow = 15.0;  // s: their laps begun this close to the stop lap's start
constexpr double kMinLoss = 0.0;       // s: a stop never gains time
constexpr double kMaxLoss = 120.0;     // s: longer is a repair or a stoppage, not a stop

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

bool is_neutralised_code(const std::string& status) {
    return is_neutralised(decode_track_status(status));
}

// Track-status spans: each row holds until the next one.
class StatusTimeline {
  public:
    explicit StatusTimeline(std::vector<timing::TrackStatusRow> rows) : rows_(std::move(rows)) {
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const auto& a, const auto& b) { return a.Time < b.Time; });
    }

    // Whether a status `match` accepts holds at some moment of [from, to].
    template <class Match>
    bool any_during(Seconds from, Seconds to, Match match) const {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const Seconds start = rows_[i].Time;
            const Seconds end = i + 1 < rows_.size() ? rows_[i + 1].Time : 1e300;
            if (start <= to && end > from && match(rows_[i].Status))
                return true;
        }
        return false;
    }

  private:
    std::vector<timing::TrackStatusRow> rows_;
};

// In-lap plus out-lap, seconds; absent when neither the lap times nor the
// lap start times tell it.
std::optional<double> stop_laps_time(const Lap& in, const Lap& out, const Lap* after) {
    if (in.LapTime && out.LapTime)
        return *in.LapTime + *out.LapTime;
    if (after && in.LapStartTime && after->LapStartTime)
        return *after->LapStartTime - *in.LapStartTime;
    return std::nullopt;
}

bool is_pit_lap(const Lap& lap) {
    return lap.PitInTime.has_value() || lap.PitOutTime.has_value();
}

bool is_clean(const Lap& lap) {
    return lap.LapNumber > 1 && lap.LapTime && !lap.Deleted && !is_pit_lap(lap);
}

}  // namespace

PitLossEstimate estimate_pit_loss(const timing::Session& session) {
    const StatusTimeline status(session.track_status);
    auto green_lap = [&](const Lap& lap) {
        return lap.LapStartTime &&
               !status.any_during(*lap.LapStartTime, *lap.LapStartTime + *lap.LapTime,
                                  [](const std::string& s) { return s != "1"; });
    };

    // Clean laps of the field by start time, for neutralised stops: the other
    // cars' laps begun about when the stop lap began ran under the same
    // conditions (a lap number would not do: the leader's lap 20 may be green
    // while the last car's is behind the safety car).
    std::vector<std::pair<Seconds, const Lap*>> field;
    for (const Lap& lap : session.laps) {
        if (is_clean(lap) && lap.LapStartTime)
            field.emplace_back(*lap.LapStartTime, &lap);
    }
    std::sort(field.begin(), field.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    auto field_reference = [&](Seconds start, const std::string& driver) -> std::optional<double> {
        std::vector<double> times;
        auto it = std::lower_bound(field.begin(), field.end(), start - kFieldWindow,
                                   [](const auto& entry, Seconds t) { return entry.first < t; });
        for (; it != field.end() && it->first <= start + kFieldWindow; ++it) {
            if (it->second->Driver != driver)
                times.push_back(*it->second->LapTime);
        }
        if (static_cast<int>(times.size()) < kMinFieldLaps)
            return std::nullopt;
        return median(std::move(times));
    };

    std::vector<double> green_losses;
    std::vector<double> neutralised_losses;
    for (const timing::DriverRecord& driver : session.drivers) {
        const std::vector<std::size_t> indices = session.laps_of_driver(driver.Abbreviation);
        std::vector<const Lap*> laps;
        for (std::size_t i : indices)
            laps.push_back(&session.laps[i]);
        for (std::size_t k = 0; k + 1 < laps.size(); ++k) {
            const Lap& in = *laps[k];
            const Lap& out = *laps[k + 1];
            if (!in.PitInTime || !out.PitOutTime || in.LapNumber < 2 ||
                out.LapNumber != in.LapNumber + 1 || !in.LapStartTime)
                continue;
            const Lap* after = k + 2 < laps.size() ? laps[k + 2] : nullptr;
            const std::optional<double> spent = stop_laps_time(in, out, after);
            if (!spent)
                continue;
            const Seconds from = *in.LapStartTime;
            const Seconds to = from + *spent;
            if (status.any_during(from, to, [](const std::string& s) {
                    return decode_track_status(s) == TrackStatus::RedFlag;
                }))
                continue;

            std::optional<double> loss;
            if (status.any_during(from, to, is_neutralised_code)) {
                const auto ref_in = field_reference(*in.LapStartTime, in.Driver);
                const auto ref_out =
                    out.LapStartTime ? field_reference(*out.LapStartTime, in.Driver) : std::nullopt;
                if (ref_in && ref_out)
                    loss = *spent - *ref_in - *ref_out;
                if (loss && *loss >= kMinLoss && *loss <= kMaxLoss)
                    neutralised_losses.push_back(*loss);
                continue;
            }
            // Staying out means going on at the worn tyres' pace: the laps
            // before the stop are the reference; the laps after it only when
            // the stint before was too short to tell.
            std::vector<double> before;
            std::vector<double> after_stop;
            for (int side : {-1, +1}) {
                std::vector<double>& found = side < 0 ? before : after_stop;
                // Before the in-lap going back; after the out-lap going on.
                for (long j = side < 0 ? static_cast<long>(k) - 1 : static_cast<long>(k) + 2;
                     j >= 0 && j < static_cast<long>(laps.size()) &&
                     static_cast<int>(found.size()) < kNeighbourLaps;
                     j += side) {
                    const Lap& lap = *laps[static_cast<std::size_t>(j)];
                    if (is_pit_lap(lap))
                        break;  // another stint's stop: stop looking this way
                    if (is_clean(lap) && green_lap(lap))
                        found.push_back(*lap.LapTime);
                }
            }
            std::vector<double>& reference = before.size() >= 2 ? before : after_stop;
            if (reference.size() < 2)
                continue;
            loss = *spent - 2.0 * median(std::move(reference));
            if (*loss >= kMinLoss && *loss <= kMaxLoss)
                green_losses.push_back(*loss);
        }
    }

    PitLossEstimate estimate;
    if (static_cast<int>(green_losses.size()) >= kMinPitStops) {
        estimate.green = median(green_losses);
        estimate.green_stops = static_cast<int>(green_losses.size());
    }
    if (static_cast<int>(neutralised_losses.size()) >= kMinPitStops) {
        estimate.neutralised = median(neutralised_losses);
        estimate.neutralised_stops = static_cast<int>(neutralised_losses.size());
    } else {
        estimate.neutralised = estimate.green * kNeutralisedPitLossRatio;
    }
    return estimate;
}

std::string pit_rejoin_text(const PitRejoinPrediction& prediction) {
    std::string text = "Pit now: rejoins P" + std::to_string(prediction.position);
    if (prediction.ahead) {
        char gap[32];
        std::snprintf(gap, sizeof gap, ", %.1f s behind ", prediction.gap_to_ahead);
        text += gap + *prediction.ahead;
    }
    return text;
}

PitRejoinPredictor::PitRejoinPredictor(const FrameStore& frames, PitLossEstimate loss)
    : frames_(&frames), loss_(loss) {}

PitRejoinPredictor::PitRejoinPredictor(const std::vector<Frame>& frames, PitLossEstimate loss)
    : own_frames_(std::make_shared<MemoryFrameStore>(frames)),
      frames_(own_frames_.get()),
      loss_(loss) {}

std::optional<PitRejoinPrediction> PitRejoinPredictor::predict(const FrameView& view,
                                                               std::string_view code) const {
    if (!view.frame || frames_->empty())
        return std::nullopt;
    const CarView* car = view.car(code);
    if (!car || car->state != CarState::Running)
        return std::nullopt;
    const int now = std::clamp(view.frame_number, 0, static_cast<int>(frames_->size()) - 1);
    const double now_t = frames_->frame(static_cast<std::size_t>(now)).t;

    PitRejoinPrediction p;
    p.code = std::string(code);
    p.neutralised = is_neutralised(view.track_status);
    p.loss = p.neutralised ? loss_.neutralised : loss_.green;

    // The car `loss` seconds ago: where it would be now had it lost that time.
    const int then = std::max(0, now - static_cast<int>(std::lround(p.loss * FPS)));
    // Copied: the search below may read frames the store keeps instead.
    const DriverEntry* then_entry = frames_->frame(static_cast<std::size_t>(then)).driver(code);
    if (!then_entry)
        return std::nullopt;
    const DriverEntry ghost_entry = *then_entry;
    const DriverEntry* ghost = &ghost_entry;
    p.x = ghost->x;
    p.y = ghost->y;

    const CarView* nearest_ahead = nullptr;
    for (const CarView& other : view.cars) {
        if (other.code == code || other.out() || other.entry->progress <= ghost->progress)
            continue;
        ++p.position;
        if (!nearest_ahead || other.entry->progress < nearest_ahead->entry->progress)
            nearest_ahead = &other;
    }
    if (nearest_ahead) {
        p.ahead = nearest_ahead->code;
        // How long ago the car ahead passed the ghost's place.
        const std::optional<int> passed =
            first_frame_reaching(*frames_, nearest_ahead->code, ghost->progress, now);
        if (passed) {
            p.gap_to_ahead = now_t - frames_->frame(static_cast<std::size_t>(*passed)).t;
        }
    }
    return p;
}

}  // namespace tarvella
