/*
 * Builds the timing tower's table and stores it in a payload. refresh_tower_laps fills each
 * driver's lap rows and gap samples from the session, and extend_tower_marks adds, frame by frame,
 * the times at which each car passed evenly spaced progress marks. A TowerMarksCarry holds the
 * frame count and each car's last frame time between those calls, and TowerMarksCarry::continuing
 * rebuilds it when resuming. build_tower_table runs the laps step and then every frame. drivers is
 * kept sorted by code, which the binary searches rely on and read_tower_table checks, and the
 * writer and reader must stay in field-for-field step.
 */
#include "records/tower_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "records/tower_table_build.h"

namespace tarvella {

// Binary search, valid only because drivers stays sorted by code; nullptr when the code has no
// row.
const TowerDriver* TowerTable::driver(std::string_view code) const {
    const auto it =
        std::lower_bound(drivers.begin(), drivers.end(), code,
                         [](const TowerDriver& d, std::string_view c) { return d.code < c; });
    return it != drivers.end() && it->code == code ? &*it : nullptr;
}

namespace {

// Session times become times since `origin`; an absent time stays absent.
std::optional<double> shifted(const std::optional<double>& session_time, double origin) {
    if (!session_time)
        return std::nullopt;
    return *session_time - origin;
}

TowerDriver& driver_slot(std::map<std::string, TowerDriver>& drivers, const std::string& code) {
    // operator[] makes a default row on the first sight of a code, so the code is set on every
    // call.
    TowerDriver& d = drivers[code];
    d.code = code;
    return d;
}

// The table's row for `code`, made in code order when missing.
TowerDriver& table_slot(TowerTable& table, std::string_view code) {
    const auto it =
        std::lower_bound(table.drivers.begin(), table.drivers.end(), code,
                         [](const TowerDriver& d, std::string_view c) { return d.code < c; });
    if (it != table.drivers.end() && it->code == code)
        return *it;
    // Inserting at the lower bound keeps code order; it can move the other rows, so a reference
    // from an earlier call must not be held across this one.
    TowerDriver& d = *table.drivers.insert(it, TowerDriver{});
    d.code = std::string(code);
    return d;
}

}  // namespace

TowerTable build_tower_table(const timing::Session& session, double origin,
                             const std::vector<Frame>& frames, double mark_spacing) {
    TowerTable table;
    table.mark_spacing = mark_spacing;
    // Laps first, then every frame through one carry, so frame 0 is the carry's first frame and
    // sets the start positions.
    refresh_tower_laps(table, session, origin);
    TowerMarksCarry carry;
    for (const Frame& frame : frames)
        extend_tower_marks(table, frame, carry);
    return table;
}

void refresh_tower_laps(TowerTable& table, const timing::Session& session, double origin) {
    std::map<std::string, TowerDriver> drivers;
    // One entry per lap, indexed in step with session.laps.
    const std::vector<timing::LapMarks> marks = timing::mark_laps(session.laps);
    for (std::size_t i = 0; i < session.laps.size(); ++i) {
        const timing::Lap& lap = session.laps[i];
        // Laps with no driver are left out of the table.
        if (lap.Driver.empty())
            continue;
        TowerLap row;
        row.lap = lap.LapNumber;
        row.start = shifted(lap.LapStartTime, origin);
        row.lap_time = lap.LapTime;
        row.sectors = {lap.Sector1Time, lap.Sector2Time, lap.Sector3Time};
        row.sector_marks = marks[i].sectors;
        row.lap_mark = marks[i].lap;
        for (std::size_t s = 0; s < 3; ++s)
            for (const int code : lap.SectorSegments[s])
                row.minis[s].push_back(timing::mark_of_segment_code(code));
        row.pit_in = shifted(lap.PitInTime, origin);
        row.pit_out = shifted(lap.PitOutTime, origin);
        row.deleted = lap.Deleted;
        driver_slot(drivers, lap.Driver).laps.push_back(std::move(row));
    }
    // Stable, so rows sharing a lap number keep the session's order.
    for (auto& [code, d] : drivers)
        std::stable_sort(d.laps.begin(), d.laps.end(),
                         [](const TowerLap& a, const TowerLap& b) { return a.lap < b.lap; });
    for (const timing::GapSample& g : session.gaps)
        driver_slot(drivers, g.Driver)
            .gaps.push_back({g.Time - origin, g.GapToLeader, g.IntervalToAhead});
    table.by_best_lap = is_qualifying(session.kind);
    table.sprint_qualifying = session.kind == SessionKind::SprintQualifying;
    table.part_starts.clear();
    for (const double start : session.segment_starts)
        table.part_starts.push_back(start - origin);
    // Every existing row loses its laps and gaps first, so a driver no longer in the session keeps
    // only its marks, start position, finish and end progress, which this refresh leaves
    // untouched.
    for (TowerDriver& d : table.drivers) {
        d.laps.clear();
        d.gaps.clear();
    }
    for (auto& [code, d] : drivers) {
        // Missing rows are made in code order, keeping the binary search valid.
        TowerDriver& slot = table_slot(table, code);
        slot.laps = std::move(d.laps);
        slot.gaps = std::move(d.gaps);
    }
}

void extend_tower_marks(TowerTable& table, const Frame& frame, TowerMarksCarry& carry) {
    const double spacing = table.mark_spacing;
    for (std::size_t i = 0; i < frame.drivers.size(); ++i) {
        const DriverEntry& e = frame.drivers[i];
        TowerDriver& driver = table_slot(table, e.code.view());
        // Start positions come from the order of the first frame only: its first driver is 1, the
        // second 2, and so on.
        if (carry.frames == 0)
            driver.start_position = static_cast<int>(i) + 1;
        // Set once, at the first frame that shows the car Finished.
        if (e.state == CarState::Finished && !driver.finish_time)
            driver.finish_time = frame.t;
        std::vector<float>& marks = driver.mark_times;
        // Negative progress is treated as 0.
        const double p = std::max(0.0, static_cast<double>(e.progress));
        // A car is seen once it has a mark: its first frame passes mark 0.
        const bool seen = !marks.empty();
        const double last_progress = driver.end_progress;  // the furthest it had got
        // end_progress only grows, and end_time is the frame time at which it last grew;
        // last_progress keeps the furthest point reached before this frame.
        if (!seen || p > driver.end_progress) {
            driver.end_progress = p;
            driver.end_time = frame.t;
        }
        if (!seen) {
            // Marks already passed when the car's data begins.
            while (static_cast<double>(marks.size()) * spacing <= p)
                marks.push_back(static_cast<float>(frame.t));
            // The frame time from which the next frame's marks are interpolated.
            carry.last_seen[driver.code] = frame.t;
            continue;
        }
        // From the car's last frame on.
        double& last_t = carry.last_seen[driver.code];
        // Marks between frames are placed by linear share of the progress gained: last_progress
        // 250 at last_t 10, then p 450 at t 12 with spacing 100, puts mark 300 at share 0.25, time
        // 10.5, and mark 400 at 0.75, time 11.5.
        while (static_cast<double>(marks.size()) * spacing <= p) {
            const double at = static_cast<double>(marks.size()) * spacing;
            const double share =
                p > last_progress ? std::clamp((at - last_progress) / (p - last_progress), 0.0, 1.0)
                                  : 1.0;
            marks.push_back(static_cast<float>(last_t + share * (frame.t - last_t)));
        }
        last_t = frame.t;
    }
    ++carry.frames;
}

// Resumes after `frames` frames: a nonzero count keeps start positions from being set again, each
// driver with marks counts as last seen at last_frame_time, and a driver without marks is taken as
// newly seen.
TowerMarksCarry TowerMarksCarry::continuing(const TowerTable& table, int frames,
                                            double last_frame_time) {
    TowerMarksCarry carry;
    carry.frames = frames;
    for (const TowerDriver& d : table.drivers) {
        if (!d.mark_times.empty())
            carry.last_seen[d.code] = last_frame_time;
    }
    return carry;
}

// ---------------------------------------------------------------- file

namespace {

using container::MalformedPayload;
using container::PayloadReader;
using container::PayloadWriter;

void write_optional(PayloadWriter& w, const std::optional<double>& v) {
    // Always a flag byte then an f64, 0.0 when absent, so every optional takes 9 bytes; the
    // reader's size counts depend on it.
    w.u8(v ? 1 : 0);
    w.f64(v.value_or(0.0));
}

std::optional<double> read_optional(PayloadReader& r) {
    // Both fields are read before the flag is checked, so the reader moves 9 bytes either way.
    const std::uint8_t has = r.u8();
    const double v = r.f64();
    if (has > 1)
        throw MalformedPayload("tower table: bad presence flag");
    return has ? std::optional<double>(v) : std::nullopt;
}

TimingMark read_mark(PayloadReader& r) {
    const std::uint8_t m = r.u8();
    // Values above PitLane, the highest mark read back, are rejected.
    if (m > static_cast<std::uint8_t>(TimingMark::PitLane))
        throw MalformedPayload("tower table: unknown timing mark");
    return static_cast<TimingMark>(m);
}

// A gap: kind 0 absent, 1 seconds, 2 whole laps, 3 the leader.
void write_gap(PayloadWriter& w, const std::optional<FeedGap>& g) {
    // Leader is checked first, so a leader gap is kind 3 even when it has a value; the value
    // written is only restored for kind 1. Each gap takes 13 bytes.
    const std::uint8_t kind = !g ? 0 : g->Leader ? 3 : g->Value ? 1 : 2;
    w.u8(kind);
    w.f64(g && g->Value ? *g->Value : 0.0);
    w.i32(g ? g->Laps : 0);
}

std::optional<FeedGap> read_gap(PayloadReader& r) {
    const std::uint8_t kind = r.u8();
    const double value = r.f64();
    const std::int32_t laps = r.i32();
    if (kind > 3)
        throw MalformedPayload("tower table: unknown gap kind");
    if (kind == 0)
        return std::nullopt;
    FeedGap g;
    if (kind == 1)
        g.Value = value;
    // Laps is restored for every present kind, including seconds and leader gaps.
    g.Laps = laps;
    g.Leader = kind == 3;
    return g;
}

}  // namespace

void write_tower_table(PayloadWriter& w, const TowerTable& table) {
    w.f64(table.mark_spacing);
    w.u32(PayloadWriter::checked_u32(table.drivers.size(), "tower drivers"));
    for (const TowerDriver& d : table.drivers) {
        w.str(d.code);
        w.i32(d.start_position);
        write_optional(w, d.finish_time);
        w.u32(PayloadWriter::checked_u32(d.laps.size(), "tower laps"));
        for (const TowerLap& lap : d.laps) {
            w.i32(lap.lap);
            write_optional(w, lap.start);
            write_optional(w, lap.lap_time);
            for (std::size_t s = 0; s < 3; ++s) {
                write_optional(w, lap.sectors[s]);
                w.u8(static_cast<std::uint8_t>(lap.sector_marks[s]));
                w.u32(PayloadWriter::checked_u32(lap.minis[s].size(), "mini-sectors"));
                for (const TimingMark m : lap.minis[s])
                    w.u8(static_cast<std::uint8_t>(m));
            }
            w.u8(static_cast<std::uint8_t>(lap.lap_mark));
            write_optional(w, lap.pit_in);
            write_optional(w, lap.pit_out);
            w.u8(lap.deleted ? 1 : 0);
        }
        w.u32(PayloadWriter::checked_u32(d.gaps.size(), "tower gaps"));
        for (const TowerGap& g : d.gaps) {
            w.f64(g.t);
            write_gap(w, g.to_leader);
            write_gap(w, g.to_ahead);
        }
        // Floats go as their bit patterns in a u32 column, so each mark time reads back with
        // exactly the same bits.
        std::vector<std::uint32_t> bits;
        bits.reserve(d.mark_times.size());
        for (const float t : d.mark_times)
            bits.push_back(std::bit_cast<std::uint32_t>(t));
        w.u32(PayloadWriter::checked_u32(bits.size(), "progress marks"));
        w.column(bits);
        w.f64(d.end_progress);
        w.f64(d.end_time);
    }
}

TowerTable read_tower_table(PayloadReader& r) {
    TowerTable table;
    table.mark_spacing = r.f64();
    // Written this way to reject zero, negative and NaN spacing alike.
    if (!(table.mark_spacing > 0))
        throw MalformedPayload("tower table: progress marks without spacing");
    // The smallest driver: code 4, start position 4, finish optional 9, the laps, gaps and marks
    // counts 4 each, and the two closing f64s 16.
    const std::uint32_t n = r.count(4 + 4 + 9 + 4 + 4 + 4 + 16, "tower drivers");
    for (std::uint32_t i = 0; i < n; ++i) {
        TowerDriver& d = table.drivers.emplace_back();
        d.code = r.str();
        d.start_position = r.i32();
        d.finish_time = read_optional(r);
        // Smallest lap: i32, two optionals, three sectors, mark, two optionals, flag.
        const std::uint32_t laps =
            r.count(4 + 2 * 9 + 3 * (9 + 1 + 4) + 1 + 2 * 9 + 1, "tower laps");
        for (std::uint32_t k = 0; k < laps; ++k) {
            TowerLap& lap = d.laps.emplace_back();
            lap.lap = r.i32();
            lap.start = read_optional(r);
            lap.lap_time = read_optional(r);
            for (std::size_t s = 0; s < 3; ++s) {
                lap.sectors[s] = read_optional(r);
                lap.sector_marks[s] = read_mark(r);
                const std::uint32_t minis = r.count(1, "mini-sectors");
                for (std::uint32_t m = 0; m < minis; ++m)
                    lap.minis[s].push_back(read_mark(r));
            }
            lap.lap_mark = read_mark(r);
            lap.pit_in = read_optional(r);
            lap.pit_out = read_optional(r);
            const std::uint8_t deleted = r.u8();
            if (deleted > 1)
                throw MalformedPayload("tower table: bad deleted flag");
            lap.deleted = deleted == 1;
        }
        // A gap sample is an f64 time plus two 13-byte gaps.
        const std::uint32_t gaps = r.count(8 + 2 * 13, "tower gaps");
        for (std::uint32_t k = 0; k < gaps; ++k) {
            TowerGap& g = d.gaps.emplace_back();
            g.t = r.f64();
            g.to_leader = read_gap(r);
            g.to_ahead = read_gap(r);
        }
        const std::uint32_t marks = r.count(0, "progress marks");
        // Each stored bit pattern turns back into the float it was written from.
        for (const std::uint32_t bits : r.column<std::uint32_t>(marks))
            d.mark_times.push_back(std::bit_cast<float>(bits));
        d.end_progress = r.f64();
        d.end_time = r.f64();
        // Each code must be strictly after the one before, so the rows come back sorted and
        // without duplicates, as driver() and table_slot need.
        if (i > 0 && !(table.drivers[i - 1].code < d.code))
            throw MalformedPayload("tower table: drivers out of order");
    }
    return table;
}

}  // namespace tarvella
