// Race control's messages for a simulated race, written the way the real
// service words them, from what the simulator already decided: the
// track-status rows, the retirements and the laps.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "timing/demo/lap_measures.h"
#include "timing/demo/random.h"
#include "timing/demo/sim.h"

namespace tarvella::timing::demo {

namespace {

double round_ms(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

std::string car_text(const DriverInfo& d) {
    return "CAR " + d.number + " (" + d.code + ")";
}

// "1:32.456"
std::string lap_time_text(double seconds) {
    const long ms = std::lround(seconds * 1000.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%03ld", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return buf;
}

class Messages {
  public:
    explicit Messages(const SessionPlan& plan) : plan_(plan) {}

    void add(double t, std::string category, std::string message,
             std::optional<std::string> flag = std::nullopt) {
        RaceControlMessage m;
        m.Time = round_ms(t);
        m.Lap = leader_lap(t);
        m.Category = std::move(category);
        m.Message = std::move(message);
        m.Flag = std::move(flag);
        out_.push_back(std::move(m));
    }

    // The leader's lap at t: the highest lap any car has begun (1 before the start).
    int leader_lap(double t) const {
        int lap = 1;
        for (const PlannedLap& l : plan_.laps) {
            if (l.start <= t)
                lap = std::max(lap, l.lap_number);
        }
        return lap;
    }

    // The session time at which the leader begins its first lap after t, if any.
    std::optional<double> next_leader_lap_start(double t) const {
        std::optional<double> best;
        const int lap = leader_lap(t) + 1;
        for (const PlannedLap& l : plan_.laps) {
            if (l.lap_number == lap && l.start > t && (!best || l.start < *best))
                best = l.start;
        }
        return best;
    }

    std::vector<RaceControlMessage> take() {
        std::stable_sort(out_.begin(), out_.end(),
                         [](const RaceControlMessage& a, const RaceControlMessage& b) {
                             return a.Time < b.Time;
                         });
        return std::move(out_);
    }

  private:
    const SessionPlan& plan_;
    std::vector<RaceControlMessage> out_;
};

// Turn numbers along the lap: the reference car's corners in lap order.
class Turns {
  public:
    explicit Turns(const Circuit& c) : length_(c.length) {
        std::vector<double> kmh(c.v_base.size());
        for (std::size_t i = 0; i < kmh.size(); ++i)
            kmh[i] = c.v_base[i] * 3.6;
        for (const SpeedMinimum& m : speed_minima(kmh, 5.0))
            at_.push_back(c.s[m.index]);
        std::sort(at_.begin(), at_.end());
    }
    int count() const { return std::max<int>(1, static_cast<int>(at_.size())); }
    // The turn a car reaches first from a share of the lap (the last turn
    // wraps to turn 1).
    int at_share(double share) const {
        const double s = std::clamp(share, 0.0, 1.0) * length_;
        const auto it = std::lower_bound(at_.begin(), at_.end(), s);
        return it == at_.end() ? 1 : static_cast<int>(it - at_.begin()) + 1;
    }

  private:
    double length_;
    std::vector<double> at_;  // metres from the line
};

int sector_at(const Circuit& c, double share) {
    const double s = share * c.length;
    return s < c.sector1_end ? 1 : (s < c.sector2_end ? 2 : 3);
}

// What happens to DRS, in time order: it opens once the leader begins lap 3,
// closes for a safety car, VSC or red flag and opens again with the first
// lap of racing after it.
enum class DrsChange { RaceStart, Neutralised, Racing };

void drs_messages(std::vector<std::pair<double, DrsChange>> changes, Messages& out) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool started = false, neutralised = false, open = false;
    for (const auto& [t, change] : changes) {
        started = started || change == DrsChange::RaceStart;
        if (change == DrsChange::Neutralised)
            neutralised = true;
        if (change == DrsChange::Racing)
            neutralised = false;
        const bool should_open = started && !neutralised;
        if (should_open != open)
            out.add(t, "Drs", should_open ? "DRS ENABLED" : "DRS DISABLED");
        open = should_open;
    }
}

// Flags, safety car, VSC and DRS from the track-status rows.
void status_messages(const SessionPlan& plan, Rng& rng, Messages& out,
                     const std::vector<std::pair<double, int>>& yellow_sectors) {
    std::vector<std::pair<double, DrsChange>> drs;
    if (const auto lap2 = out.next_leader_lap_start(0.0)) {
        if (const auto lap3 = out.next_leader_lap_start(*lap2))
            drs.emplace_back(*lap3 + 1.0, DrsChange::RaceStart);
    }
    int yellow_sector = 1;
    out.add(0.0, "Flag", "GREEN LIGHT - PIT EXIT OPEN", "GREEN");
    std::string previous = "1";
    for (std::size_t i = 0; i < plan.status.size(); ++i) {
        const TrackStatusRow& row = plan.status[i];
        const double t = row.Time;
        const TrackStatusRow* next = i + 1 < plan.status.size() ? &plan.status[i + 1] : nullptr;
        if (row.Status == "2") {
            yellow_sector = rng.integer(1, 3);
            for (const auto& [at, sector] : yellow_sectors) {
                if (std::abs(at - t) < 1e-3)
                    yellow_sector = sector;
            }
            out.add(t, "Flag", "YELLOW IN TRACK SECTOR " + std::to_string(yellow_sector), "YELLOW");
        } else if (row.Status == "4") {
            out.add(t, "SafetyCar", "SAFETY CAR DEPLOYED");
            drs.emplace_back(t + 1.0, DrsChange::Neutralised);
            // The leader's last lap behind the safety car begins before the end.
            if (next != nullptr) {
                std::optional<double> in_this_lap;
                double from = t;
                while (const auto start = out.next_leader_lap_start(from)) {
                    if (*start >= next->Time)
                        break;
                    in_this_lap = from = *start;
                }
                if (in_this_lap)
                    out.add(*in_this_lap + 2.0, "SafetyCar", "SAFETY CAR IN THIS LAP");
            }
        } else if (row.Status == "5") {
            out.add(t, "Flag", "RED FLAG", "RED");
            drs.emplace_back(t + 1.0, DrsChange::Neutralised);
            if (next != nullptr && next->Status == "4" && next->Time - t > 600.0)
                out.add(next->Time - 300.0, "Other", "RACE WILL RESUME BEHIND THE SAFETY CAR");
        } else if (row.Status == "6") {
            out.add(t, "SafetyCar", "VIRTUAL SAFETY CAR DEPLOYED");
            drs.emplace_back(t + 1.0, DrsChange::Neutralised);
        } else if (row.Status == "7") {
            out.add(t, "SafetyCar", "VIRTUAL SAFETY CAR ENDING");
        } else if (row.Status == "1" && previous != "1") {
            if (previous == "2") {
                out.add(t, "Flag", "CLEAR IN TRACK SECTOR " + std::to_string(yellow_sector),
                        "CLEAR");
            } else {
                out.add(t, "Flag", "TRACK CLEAR", "CLEAR");
                // DRS comes back with the first whole lap of racing.
                if (const auto start = out.next_leader_lap_start(t))
                    drs.emplace_back(*start + 1.0, DrsChange::Racing);
            }
        }
        previous = row.Status;
    }
    drs_messages(std::move(drs), out);
}

void retirement_messages(const SessionPlan& plan, const RaceIncidents& incidents,
                         const Turns& turns, Rng& rng, Messages& out) {
    const double end = incidents.chequered > 0 ? incidents.chequered : 1e12;
    for (const auto& r : incidents.retirements) {
        const DriverInfo& d = plan.drivers.at(r.driver);
        const int turn = turns.at_share(r.lap_fraction);
        // Race control notes it as the car stops, or just before it
        // neutralises the race for it.
        const double at =
            r.neutralised_at ? std::min(r.stopped_at, *r.neutralised_at - 4.0) : r.stopped_at;
        if (r.cause != "Collision") {
            out.add(at, "Other", car_text(d) + " STOPPED AT TURN " + std::to_string(turn));
            continue;
        }
        // The other car: another one that was still racing then.
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < plan.drivers.size(); ++i) {
            const bool out_before =
                std::any_of(incidents.retirements.begin(), incidents.retirements.end(),
                            [&](const RaceIncidents::Retirement& o) {
                                return o.driver == i && o.stopped_at <= r.stopped_at;
                            });
            if (i != r.driver && !out_before)
                others.push_back(i);
        }
        if (others.empty())
            continue;
        const DriverInfo& o = plan.drivers[others[static_cast<std::size_t>(
            rng.integer(0, static_cast<int>(others.size()) - 1))]];
        const std::string incident = "TURN " + std::to_string(turn) + " INCIDENT INVOLVING CARS " +
                                     d.number + " (" + d.code + ") AND " + o.number + " (" +
                                     o.code + ")";
        out.add(at, "Other", incident + " NOTED - CAUSING A COLLISION");
        const double investigated = at + rng.uniform(60.0, 240.0);
        const double decided = investigated + rng.uniform(300.0, 900.0);
        if (investigated < end)
            out.add(investigated, "Other",
                    "FIA STEWARDS: " + incident + " UNDER INVESTIGATION - CAUSING A COLLISION");
        // The stewards find the retired car at fault; its penalty is served at
        // the next event, so this race's result stands as it is.
        const int places = rng.chance(0.5) ? 3 : 5;
        out.add(std::min(decided, end + 1200.0), "Other",
                "FIA STEWARDS: " + std::to_string(places) + " PLACE GRID PENALTY FOR " +
                    car_text(d) + " AT THE NEXT EVENT - CAUSING A COLLISION");
    }
}

// A few laps deleted for track limits: one or two drivers, up to three laps
// each; the third brings the black-and-white flag.
void track_limits(const Turns& turns, Rng& rng, SessionPlan& plan, Messages& out) {
    const int offenders = rng.integer(1, 2);
    for (int k = 0; k < offenders; ++k) {
        const auto car =
            static_cast<int>(rng.integer(0, static_cast<int>(plan.drivers.size()) - 1));
        const DriverInfo& d = plan.drivers[static_cast<std::size_t>(car)];
        std::vector<PlannedLap*> clean;
        for (PlannedLap& l : plan.laps) {
            if (l.car == car && l.lap_number >= 2 && l.has_time && l.target && !l.deleted &&
                !l.plan.pit_in && !l.plan.pit_out && l.plan.slow.empty())
                clean.push_back(&l);
        }
        const int deletions = std::min<int>(rng.integer(1, 3), static_cast<int>(clean.size()));
        std::vector<PlannedLap*> picked;
        for (int n = 0; n < deletions; ++n) {
            PlannedLap* l =
                clean[static_cast<std::size_t>(rng.integer(0, static_cast<int>(clean.size()) - 1))];
            if (std::find(picked.begin(), picked.end(), l) == picked.end())
                picked.push_back(l);
        }
        std::sort(picked.begin(), picked.end(),
                  [](const PlannedLap* a, const PlannedLap* b) { return a->start < b->start; });
        for (std::size_t n = 0; n < picked.size(); ++n) {
            PlannedLap& l = *picked[n];
            l.deleted = true;
            const double at = l.start + *l.target + rng.uniform(8.0, 40.0);
            out.add(at, "Other",
                    car_text(d) + " TIME " + lap_time_text(*l.target) +
                        " DELETED - TRACK LIMITS AT TURN " +
                        std::to_string(rng.integer(1, turns.count())) + " LAP " +
                        std::to_string(l.lap_number));
            if (n == 2)
                out.add(at + 5.0, "Flag",
                        "BLACK AND WHITE FLAG FOR " + car_text(d) + " - TRACK LIMITS",
                        "BLACK AND WHITE");
        }
    }
}

}  // namespace

void add_race_control(const Weekend& weekend, SessionKind kind, const RaceIncidents& incidents,
                      SessionPlan& plan) {
    Rng rng(session_seed(weekend, kind, "race_control"));
    const Turns turns(*weekend.circuit);
    Messages out(plan);

    // A yellow a stopped car brings out is in that car's sector.
    std::vector<std::pair<double, int>> yellow_sectors;
    for (const auto& r : incidents.retirements) {
        if (r.neutralised_at)
            yellow_sectors.emplace_back(*r.neutralised_at,
                                        sector_at(*weekend.circuit, r.lap_fraction));
    }
    status_messages(plan, rng, out, yellow_sectors);
    retirement_messages(plan, incidents, turns, rng, out);
    track_limits(turns, rng, plan, out);
    if (incidents.chequered > 0)
        out.add(incidents.chequered, "Flag", "CHEQUERED FLAG", "CHEQUERED");
    plan.race_control = out.take();
}

}  // namespace tarvella::timing::demo
