/*
 * Builds a timing Session from a recording's topic texts. SessionDecoder takes the text of each
 * topic through add or add_all, possibly in several pieces. CarData.z and Position.z are decoded
 * incrementally into DecodedStreams, and every other known topic is split into JSON lines and
 * folded by its reader into per-topic state. build then reads that state: it makes the driver
 * list, drafts laps from line crossings and pit changes, and attaches times and tyres. It adds
 * gaps or places, race control, weather, deleted laps and results, and slices merged telemetry per
 * lap. It throws TimingError when drivers or timing data are missing.
 */
#include "timing/archive/session_builder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "timing/archive/car_streams.h"
#include "timing/archive/stream_format.h"
#include "timing/feed_gaps.h"
#include "timing/lap_geometry.h"
#include "timing/source.h"

namespace tarvella::timing::archive {

namespace {

using nlohmann::json;

// Values that arrive this long after a lap ends still belong to it (seconds).
constexpr double kLateWindow = 5.0;

struct ParsedLine {
    // Seconds since the recording start, the clock that telemetry is shifted onto with t0 and that
    // kLateWindow and the one-hour driver cut-off are measured in.
    double offset = 0.0;
    json patch;
};

// What one topic's text gave so far.
struct TopicCount {
    std::size_t bytes = 0;  // text read
    std::size_t bad = 0;    // lines skipped as unreadable
    std::size_t lines = 0;  // lines read
};

// The readable lines of (more of) a JSON topic's text.
std::vector<ParsedLine> parse_lines(std::string_view text, TopicCount& count) {
    std::vector<ParsedLine> out;
    count.bytes += text.size();
    const SplitStream split = split_stream(text);
    // Lines split_stream could not frame count as bad, as do payloads that are not a JSON object.
    count.bad += split.skipped;
    out.reserve(split.lines.size());
    for (const StreamLine& line : split.lines) {
        // With exceptions off, malformed JSON yields a discarded value instead of throwing.
        json patch = json::parse(line.payload, nullptr, false);
        if (patch.is_discarded() || !patch.is_object()) {
            ++count.bad;
            continue;
        }
        out.push_back({line.offset, std::move(patch)});
    }
    count.lines += out.size();
    return out;
}

// Calls f(index, item) for a list sent whole (array) or patched (index-keyed object).
template <class F>
void for_each_item(const json& list, F f) {
    // An array gives positions 0..n-1. An object's keys must be whole decimal integers: "3"
    // passes, while "3a" or "" are skipped. "-1" passes as -1, so callers check the index range
    // themselves.
    if (list.is_array()) {
        for (std::size_t i = 0; i < list.size(); ++i)
            f(static_cast<int>(i), list[i]);
    } else if (list.is_object()) {
        for (const auto& [key, item] : list.items()) {
            int index = 0;
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
            if (error == std::errc() && end == key.data() + key.size())
                f(index, item);
        }
    }
}

// An integer value is rendered as text, so a racing number sent as 44 reads as "44"; floats,
// booleans and objects give an empty string.
std::string string_of(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    return {};
}

// A string counts only when all of it parses, so "12" gives 12 and "12 " gives nothing.
std::optional<int> int_of(const json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<int>();
    if (it->is_string()) {
        int value = 0;
        const std::string& s = it->get_ref<const std::string&>();
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (error == std::errc() && end == s.data() + s.size())
            return value;
    }
    return std::nullopt;
}

// A string must parse whole and be non-empty; any JSON number, integer or not, is returned as a
// double.
std::optional<double> double_of(const json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        double value = 0;
        const std::string& s = it->get_ref<const std::string&>();
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (error == std::errc() && end == s.data() + s.size() && !s.empty())
            return value;
    }
    return std::nullopt;
}

// Only true, "true" and "1" count as true; a missing key or any other value is false.
bool bool_of(const json& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_string())
        return it->get<std::string>() == "true" || it->get<std::string>() == "1";
    return false;
}

// ---------------------------------------------------------------- drivers

// The driver list as read so far: each car's merged entry and its order.
struct DriverState {
    std::optional<double> first_offset;              // the list's first line
    json entries = json::object();                   // number -> merged entry
    std::vector<std::pair<int, std::string>> order;  // (first Line, number)
};

// Works in two passes. The first pass registers numbers not yet known. The second merges this
// line's patch into every known entry, including ones just registered, so later lines keep
// updating registered drivers.
void read_driver_line(const ParsedLine& line, DriverState& drivers) {
    if (!drivers.first_offset)
        drivers.first_offset = line.offset;
    json& state = drivers.entries;
    for (const auto& [number, entry] : line.patch.items()) {
        if (!entry.is_object() || state.contains(number))
            continue;
        // Entries first declared late in the stream are not session drivers.
        if (line.offset > 3600.0 && line.offset > *drivers.first_offset + 3600.0)
            continue;
        // The Line recorded is the first one seen. Cars without a Line get 1000 and sort after
        // those with one.
        drivers.order.emplace_back(int_of(entry, "Line").value_or(1000), number);
        state[number] = json::object();
    }
    for (const auto& [number, entry] : line.patch.items()) {
        if (state.contains(number))
            apply_patch(state[number], entry);
    }
}

// Throws when no DriverList line was read, which makes the driver list a precondition of every
// build.
void fill_drivers(const DriverState& drivers, Session& session) {
    if (!drivers.first_offset)
        throw TimingError("The archive has no driver list for this session");
    auto order = drivers.order;
    // Pairs compare by Line and then by the number as text, so on an equal Line "10" sorts before
    // "2".
    std::stable_sort(order.begin(), order.end());
    for (const auto& [line, number] : order) {
        // Each number in order was given an entry in read_driver_line, so this lookup on the const
        // object always finds its key.
        const json& d = drivers.entries[number];
        DriverRecord record;
        record.DriverNumber = number;
        record.Abbreviation = string_of(d, "Tla");
        if (record.Abbreviation.empty())
            record.Abbreviation = number;  // never an empty key
        record.FullName = string_of(d, "FullName");
        if (record.FullName.empty())
            record.FullName = string_of(d, "FirstName") + " " + string_of(d, "LastName");
        record.TeamName = string_of(d, "TeamName");
        std::string colour = string_of(d, "TeamColour");
        if (!colour.empty() && colour.front() == '#')
            colour.erase(0, 1);
        // "#FF8000" and "ff8000" both become "#FF8000"-style text with the case kept; any other
        // length or non-hex character leaves TeamColor at its default.
        if (colour.size() == 6 &&
            colour.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            record.TeamColor = "#" + colour;
        session.driver_numbers.push_back(number);
        session.drivers.push_back(std::move(record));
    }
}

// ---------------------------------------------------------------- timing data

struct SectorEvent {
    double offset;
    int index;
    std::string value;
    std::vector<int> segments;  // the sector's mini-sector codes as the feed had them then
};

// A car's gap and interval texts as the feed had them from `offset` on.
struct GapText {
    double offset;
    std::string to_leader;
    std::string to_ahead;
};

struct CarTimeline {
    std::vector<std::pair<double, int>> lap_counts;    // offsets where NumberOfLaps rose
    std::vector<std::pair<double, bool>> pit_changes;  // InPit changes after the first value
    std::optional<bool> in_pit;
    std::vector<std::pair<double, std::string>> lap_times;  // non-empty LastLapTime values
    std::vector<SectorEvent> sectors;                       // non-empty sector values
    std::vector<GapText> gaps;                              // races: every change of either
    std::optional<double> stopped_at;  // when the car stopped for good (feed's "Stopped")
    // Each qualifying segment's best time as last set: the feed blanks a
    // segment's best when the next one starts, which does not undo it.
    std::array<std::string, 3> segment_bests;
    std::vector<std::pair<double, int>> places;  // the feed's Position as it changed
    int lap_count = 0;
    json state = json::object();
};

// first_offset is the time of the first TimingData line and serves as the race start when no
// "Started" status was seen.
struct TimingStreams {
    std::map<std::string, CarTimeline> cars;
    std::vector<std::pair<double, int>> session_parts;  // qualifying part changes
    double first_offset = 0.0;
};

// The mini-sector codes of sector `index` in a car's merged state (the feed
// keys list items by index, so the state holds objects or arrays).
std::vector<int> segment_codes(const json& state, int index) {
    std::vector<int> codes;
    const auto sectors = state.find("Sectors");
    if (sectors == state.end())
        return codes;
    const json* sector = nullptr;
    if (sectors->is_array() && index < static_cast<int>(sectors->size()))
        sector = &(*sectors)[static_cast<std::size_t>(index)];
    else if (sectors->is_object()) {
        if (const auto it = sectors->find(std::to_string(index)); it != sectors->end())
            sector = &*it;
    }
    if (sector == nullptr || !sector->is_object())
        return codes;
    const auto segments = sector->find("Segments");
    if (segments == sector->end())
        return codes;
    std::map<int, int> by_index;
    for_each_item(*segments, [&](int i, const json& segment) {
        if (i >= 0)
            by_index[i] = int_of(segment, "Status").value_or(0);
    });
    for (const auto& [i, code] : by_index) {
        codes.resize(static_cast<std::size_t>(i) + 1, 0);
        codes[static_cast<std::size_t>(i)] = code;
    }
    return codes;
}

struct TimingState {
    TimingStreams streams;
    bool any = false;
    int part = 0;
};

// Each call folds one TimingData line into the per-car timelines. The car's merged state is
// updated only after the event lists have been read from the raw patch.
void read_timing_line(const ParsedLine& line, TimingState& timing) {
    TimingStreams& out = timing.streams;
    if (!timing.any)
        out.first_offset = line.offset;
    timing.any = true;
    int& part = timing.part;
    {
        // SessionPart is recorded only when it differs from the previous one, starting from 0, so
        // a repeated value adds nothing.
        if (auto p = int_of(line.patch, "SessionPart"); p && *p != part) {
            part = *p;
            out.session_parts.emplace_back(line.offset, part);
        }
        const auto lines_it = line.patch.find("Lines");
        if (lines_it == line.patch.end() || !lines_it->is_object())
            return;
        for (const auto& [number, patch] : lines_it->items()) {
            if (!patch.is_object())
                continue;
            CarTimeline& car = out.cars[number];
            const double t = line.offset;
            // Only a rise is recorded, so a repeated or lower NumberOfLaps is ignored and
            // lap_counts stays increasing.
            if (auto laps = int_of(patch, "NumberOfLaps"); laps && *laps > car.lap_count) {
                car.lap_count = *laps;
                car.lap_counts.emplace_back(t, *laps);
            }
            if (const auto pit = patch.find("InPit"); pit != patch.end() && pit->is_boolean()) {
                const bool value = pit->get<bool>();
                // The first InPit value only sets the baseline; later lines record a change only
                // when the value flips.
                if (car.in_pit && *car.in_pit != value)
                    car.pit_changes.emplace_back(t, value);
                car.in_pit = value;
            }
            if (const auto stopped = patch.find("Stopped");
                stopped != patch.end() && stopped->is_boolean()) {
                // The car's own flag, not a sector's; a car that moves on again is not stopped.
                if (stopped->get<bool>()) {
                    // Stays at the earliest time of an unbroken run of true, so repeated true
                    // values do not move it.
                    if (!car.stopped_at)
                        car.stopped_at = t;
                } else {
                    car.stopped_at.reset();
                }
            }
            // Only changes are kept: positions 3, 3, 2 give two entries.
            if (auto place = int_of(patch, "Position");
                place && (car.places.empty() || car.places.back().second != *place))
                car.places.emplace_back(t, *place);
            if (const auto bests = patch.find("BestLapTimes"); bests != patch.end()) {
                for_each_item(*bests, [&](int index, const json& part) {
                    const std::string value = string_of(part, "Value");
                    // Indices 0 to 2 are the three qualifying segments. Blank values are skipped
                    // so the blanking at a segment change does not erase a best.
                    if (!value.empty() && index >= 0 && index < 3)
                        car.segment_bests[static_cast<std::size_t>(index)] = value;
                });
            }
            if (const auto last = patch.find("LastLapTime"); last != patch.end()) {
                const std::string value = string_of(*last, "Value");
                if (!value.empty())
                    car.lap_times.emplace_back(t, value);
            }
            // Remembers where this line's sectors start, so only they get segment codes after the
            // patch is applied.
            const std::size_t first_new_sector = car.sectors.size();
            if (const auto sectors = patch.find("Sectors"); sectors != patch.end()) {
                for_each_item(*sectors, [&](int index, const json& sector) {
                    const std::string value = string_of(sector, "Value");
                    if (!value.empty() && index >= 0 && index < 3)
                        car.sectors.push_back({t, index, value, {}});
                });
            }
            // Applied after the sectors were read from the raw patch but before segment_codes, so
            // mini-sector statuses sent in the same line are included.
            apply_patch(car.state, patch);
            // A sector's mini-sectors are complete when its time arrives.
            for (std::size_t k = first_new_sector; k < car.sectors.size(); ++k)
                car.sectors[k].segments = segment_codes(car.state, car.sectors[k].index);
            const bool gap_changed = patch.contains("GapToLeader");
            const bool interval_changed = patch.contains("IntervalToPositionAhead");
            if (gap_changed || interval_changed) {
                // Both texts are read from the merged state, so a line that changes only the
                // interval still records the current gap.
                GapText gap{t, string_of(car.state, "GapToLeader"), ""};
                if (const auto ahead = car.state.find("IntervalToPositionAhead");
                    ahead != car.state.end() && ahead->is_object())
                    gap.to_ahead = string_of(*ahead, "Value");
                car.gaps.push_back(std::move(gap));
            }
        }
    }
}

// ---------------------------------------------------------------- laps

struct LapDraft {
    int number = 0;
    std::optional<double> start, end;
    std::optional<double> pit_in, pit_out;
    std::optional<double> lap_time;
    std::array<std::optional<double>, 3> sectors;
    std::array<std::vector<int>, 3> segments;
    bool completed = true;  // false for the lap on which a car stopped
};

// A draft with no start is a lap known only from the count; its times cannot be placed.
LapDraft lap_draft(int number, std::optional<double> start,
                   std::optional<double> end = std::nullopt) {
    LapDraft lap;
    lap.number = number;
    lap.start = start;
    lap.end = end;
    return lap;
}

// Example: with window 5, t = 102 is near 98 but not near 96.
bool near_any(double t, const std::vector<double>& times, double window) {
    return std::any_of(times.begin(), times.end(),
                       [&](double x) { return std::abs(x - t) <= window; });
}

// Race and sprint: consecutive laps between line crossings. A car out of the
// race has one more lap, the one on which it stopped, which ends where the
// feed says it stopped (when it says so).
// While the session runs (`open_lap`), a running car's current lap is a lap
// too, open at its end, so its samples since the line are kept.
std::vector<LapDraft> race_laps(const CarTimeline& car, double race_start, bool retired,
                                bool open_lap = false) {
    std::vector<LapDraft> laps;
    double previous_end = race_start;
    int previous_count = 0;
    // Example: counts (100 s, 1) and (190 s, 3) with a sector-3 stamp at 150 s give lap 1 up to
    // 100, lap 2 from 100 to 150 and lap 3 from 150 to 190. Without that stamp, lap 2 has no times
    // and lap 3 starts at 100.
    for (const auto& [t, count] : car.lap_counts) {
        if (count - previous_count > 1) {
            // Missing count updates: the sector-3 stamps in between mark the line.
            for (const SectorEvent& s : car.sectors) {
                if (count - previous_count <= 1)
                    break;
                // Stamps within kLateWindow of either crossing are late values of the neighbouring
                // laps, not line crossings.
                if (s.index == 2 && s.offset > previous_end + kLateWindow &&
                    s.offset < t - kLateWindow) {
                    laps.push_back(lap_draft(++previous_count, previous_end, s.offset));
                    previous_end = s.offset;
                }
            }
            while (count - previous_count > 1)  // still unknown: no times for these laps
                laps.push_back(lap_draft(++previous_count, std::nullopt));
        }
        laps.push_back(lap_draft(count, previous_end, t));
        previous_end = t;
        previous_count = count;
    }
    if (retired) {  // the lap on which the car stopped
        std::optional<double> stop;
        // The stop bounds the lap only when it comes after the last crossing; otherwise the lap is
        // left open at its end.
        if (car.stopped_at && *car.stopped_at > previous_end)
            stop = car.stopped_at;
        laps.push_back(lap_draft(previous_count + 1, previous_end, stop));
        laps.back().completed = false;
    } else if (open_lap) {
        laps.push_back(lap_draft(previous_count + 1, previous_end));
        laps.back().completed = false;
    }
    // Each pit change goes to the first lap with start < t <= end, an open end counting as
    // unbounded; laps without a start get none.
    for (const auto& [t, entering] : car.pit_changes) {
        for (LapDraft& lap : laps) {
            if (lap.start && *lap.start < t && (!lap.end || t <= *lap.end)) {
                (entering ? lap.pit_in : lap.pit_out) = t;
                break;
            }
        }
    }
    return laps;
}

// Qualifying and practice: a lap starts at a line crossing or at pit exit and
// ends at the next crossing or at pit entry. Pit exit also raises the lap
// count; that rise is not a crossing. While the session runs (`open_lap`), a
// car's lap under way is a lap too, open at its end.
std::vector<LapDraft> run_laps(const CarTimeline& car, bool open_lap = false) {
    std::vector<double> pit_exits;
    for (const auto& [t, entering] : car.pit_changes) {
        if (!entering)
            pit_exits.push_back(t);
    }
    struct Event {
        double t;
        int kind;  // 0 pit exit, 1 crossing, 2 pit entry
    };
    std::vector<Event> events;
    // Pit events are pushed before crossings, so with the stable sort a pit event precedes a
    // crossing stamped at the same time.
    for (const auto& [t, entering] : car.pit_changes)
        events.push_back({t, entering ? 2 : 0});
    for (const auto& [t, count] : car.lap_counts) {
        // Example: a pit exit at 300 s and a count rise at 302 s give one lap, opened at 300 with
        // pit_out, instead of a second lap at 302.
        if (!near_any(t, pit_exits, kLateWindow))
            events.push_back({t, 1});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.t < b.t; });
    std::vector<LapDraft> laps;
    std::optional<LapDraft> open;
    const auto close = [&](double t) {
        if (open) {
            open->end = t;
            // Laps are numbered in the order they close, 1, 2, 3..., independently of the feed's
            // NumberOfLaps.
            open->number = static_cast<int>(laps.size()) + 1;
            laps.push_back(*open);
            open.reset();
        }
    };
    for (const Event& e : events) {
        if (e.kind == 0) {
            close(e.t);
            open = lap_draft(0, e.t);
            open->pit_out = e.t;
        } else if (e.kind == 1) {
            close(e.t);
            open = lap_draft(0, e.t);
        } else if (open) {
            open->pit_in = e.t;
            close(e.t);
        }
    }
    if (open && open_lap) {
        open->number = static_cast<int>(laps.size()) + 1;
        open->completed = false;
        laps.push_back(*open);
        return laps;
    }
    return laps;  // a lap still open at the end was never completed
}

// The lap that ended within the late window around t (the closest), if any.
LapDraft* lap_ending_near(std::vector<LapDraft>& laps, double t) {
    LapDraft* best = nullptr;
    for (LapDraft& lap : laps) {
        // Takes the closest end within ±kLateWindow; on equal distance the earlier lap in the list
        // stays.
        if (lap.end && *lap.end >= t - kLateWindow && *lap.end <= t + kLateWindow &&
            (!best || std::abs(*lap.end - t) < std::abs(*best->end - t)))
            best = &lap;
    }
    return best;
}

LapDraft* lap_containing(std::vector<LapDraft>& laps, double t) {
    for (LapDraft& lap : laps) {
        // Returns the first lap with start < t <= end, an open end counting as unbounded.
        if (lap.start && *lap.start < t && (!lap.end || t <= *lap.end))
            return &lap;
    }
    return nullptr;
}

void attach_times(const CarTimeline& car, std::vector<LapDraft>& laps) {
    // A LastLapTime arrives at or just after the line, so it matches the lap ending nearest to it;
    // a later value for the same lap overwrites the earlier one.
    for (const auto& [t, text] : car.lap_times) {
        if (LapDraft* lap = lap_ending_near(laps, t))
            lap->lap_time = parse_feed_time(text);
    }
    for (const SectorEvent& s : car.sectors) {
        // Sector 3 arrives at the line and so goes to the lap ending near it. Sectors 1 and 2 go
        // to the lap under way, or, failing that, to a lap that just ended, for values stamped
        // just outside its window.
        LapDraft* lap =
            s.index == 2 ? lap_ending_near(laps, s.offset) : lap_containing(laps, s.offset);
        if (lap == nullptr && s.index != 2)
            lap = lap_ending_near(laps, s.offset);
        if (lap != nullptr) {
            lap->sectors[static_cast<std::size_t>(s.index)] = parse_feed_time(s.value);
            lap->segments[static_cast<std::size_t>(s.index)] = s.segments;
        }
    }
}

// ---------------------------------------------------------------- tyres

// The car's current stint as the feed described it from `offset` on. The feed
// opens stints on pit-lane passages and corrects compounds later, so tyres
// are read as of a moment, not from the final state.
struct StintState {
    double offset = 0.0;
    int index = 0;  // 0-based stint
    std::optional<std::string> compound;
    int start_laps = 0;
};

struct StintStreams {
    std::map<std::string, std::vector<StintState>> by_car;
    std::map<std::string, json> state;  // each car's merged TimingAppData
};

// The whole patch is merged into the car's state even without "Stints", so later stint words build
// on every field sent before.
void read_stint_line(const ParsedLine& line, StintStreams& stints) {
    std::map<std::string, std::vector<StintState>>& out = stints.by_car;
    std::map<std::string, json>& state = stints.state;
    {
        const auto lines_it = line.patch.find("Lines");
        if (lines_it == line.patch.end() || !lines_it->is_object())
            return;
        for (const auto& [number, patch] : lines_it->items()) {
            json& car = state[number];
            apply_patch(car, patch);
            if (!patch.is_object() || !patch.contains("Stints"))
                continue;
            const auto stints = car.find("Stints");
            if (stints == car.end())
                continue;
            // Only the highest-indexed stint object, the current stint, is recorded per line. On
            // the car's first word, lower indices are pushed before it with the same offset.
            auto& timeline = out[number];
            const auto state_of = [&](int index, const json& stint) {
                StintState now;
                now.offset = line.offset;
                now.index = index;
                std::string compound = string_of(stint, "Compound");
                std::transform(compound.begin(), compound.end(), compound.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                // Compounds are upper-cased; empty, "UNKNOWN" and "TEST_UNKNOWN" leave the
                // compound absent.
                if (!compound.empty() && compound != "UNKNOWN" && compound != "TEST_UNKNOWN")
                    now.compound = compound;
                now.start_laps = int_of(stint, "StartLaps").value_or(0);
                return now;
            };
            int last = -1;
            const json* current = nullptr;
            const bool first_word = timeline.empty();
            for_each_item(*stints, [&](int index, const json& stint) {
                if (index > last && stint.is_object()) {
                    // The feed's first word may list earlier stints too.
                    if (first_word && current != nullptr)
                        timeline.push_back(state_of(last, *current));
                    last = index;
                    current = &stint;
                }
            });
            if (current == nullptr)
                continue;
            const StintState now = state_of(last, *current);
            // A new entry is added only when the stint, compound or start laps changed, so
            // repeated words add nothing.
            if (timeline.empty() || timeline.back().index != now.index ||
                timeline.back().compound != now.compound ||
                timeline.back().start_laps != now.start_laps)
                timeline.push_back(now);
        }
    }
}

// When lap k's stint values are settled (see build_session).
double tyre_settle_time(const std::vector<LapDraft>& laps, std::size_t k,
                        const std::vector<double>& pit_exits) {
    const LapDraft& lap = laps[k];
    const double end = lap.end.value_or(*lap.start);
    double by = std::numeric_limits<double>::infinity();
    if (k + 1 < laps.size() && laps[k + 1].end)
        by = *laps[k + 1].end;
    for (double exit : pit_exits) {
        if (exit > end) {
            by = std::min(by, exit);
            break;
        }
    }
    // Just before that moment; a lap with no end yet is read as it started.
    return lap.end ? std::nextafter(by, end) : end;
}

// ---------------------------------------------------------------- other topics

std::optional<double> first_status_offset(const std::vector<ParsedLine>& status,
                                          const char* value) {
    for (const ParsedLine& line : status) {
        if (string_of(line.patch, "Status") == value)
            return line.offset;
    }
    return std::nullopt;
}

// Session-time starts of Q2 and Q3.
std::vector<Seconds> qualifying_part_starts(const TimingStreams& timing,
                                            const std::vector<ParsedLine>& status) {
    std::vector<Seconds> starts;
    for (const auto& [t, part] : timing.session_parts) {
        // A part is taken only when its turn comes: part 2 when no start is held, part 3 when one
        // is held. A part seen again, or part 3 before part 2, is skipped.
        if (part >= 2 && part <= 3 && static_cast<int>(starts.size()) == part - 2)
            starts.push_back(t);
    }
    if (!starts.empty())
        return starts;
    // Fallback: each "Started" that does not resume an aborted part.
    bool aborted = false;
    bool first = true;
    for (const ParsedLine& line : status) {
        const std::string value = string_of(line.patch, "Status");
        if (value == "Aborted")
            aborted = true;
        if (value != "Started")
            continue;
        // The first "Started" is Q1, and a "Started" after "Aborted" resumes that part. Example:
        // Started, Finished, Started, Aborted, Started, Finished, Started gives the third and
        // last.
        if (!first && !aborted && starts.size() < 2)
            starts.push_back(line.offset);
        first = false;
        aborted = false;
    }
    return starts;
}

void read_track_status_line(const ParsedLine& line, std::vector<TrackStatusRow>& rows) {
    const std::string status = string_of(line.patch, "Status");
    // Every non-empty status is kept, including repeats, each at its line's time.
    if (!status.empty())
        rows.push_back({line.offset, status});
}

// Race-control messages as read so far: each message's time and merged entry.
struct MessageState {
    std::vector<RaceControlMessage> messages;
    std::vector<json> entries;
};

void read_race_control_line(const ParsedLine& line, MessageState& state) {
    const auto it = line.patch.find("Messages");
    if (it == line.patch.end())
        return;
    // Messages are kept at their feed index, and a message's Time is the line where that index
    // first appeared. Indices above 100000 or below 0 are ignored.
    for_each_item(*it, [&](int index, const json& message) {
        if (index < 0 || index > 100'000 || !message.is_object())
            return;
        if (static_cast<std::size_t>(index) >= state.messages.size()) {
            // Growing to a high index leaves default entries for skipped indices;
            // fill_race_control removes them.
            state.messages.resize(static_cast<std::size_t>(index) + 1);
            state.entries.resize(static_cast<std::size_t>(index) + 1);
            state.messages[static_cast<std::size_t>(index)].Time = line.offset;
        }
        apply_patch(state.entries[static_cast<std::size_t>(index)], message);
    });
}

void fill_race_control(const MessageState& state, Session& session) {
    session.race_control_messages = state.messages;
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        // messages and entries were resized together, so index i is valid in both.
        RaceControlMessage& m = session.race_control_messages[i];
        const json& entry = state.entries[i];
        m.Lap = int_of(entry, "Lap");
        m.Category = string_of(entry, "Category");
        m.Message = string_of(entry, "Message");
        if (std::string flag = string_of(entry, "Flag"); !flag.empty())
            m.Flag = flag;
    }
    // Removes placeholders for indices the feed never filled, along with any message lacking both
    // text and category.
    std::erase_if(session.race_control_messages, [](const RaceControlMessage& m) {
        return m.Message.empty() && m.Category.empty();
    });
}

constexpr const char* kWeatherNames[] = {"TrackTemp", "AirTemp",   "Humidity",
                                         "Pressure",  "WindSpeed", "WindDirection"};

// The weather as read so far: the state after each line.
struct WeatherState {
    json state = json::object();
    std::vector<double> time;
    std::map<std::string, std::vector<double>> columns;
    std::vector<bool> rain;
    bool has_rain = false;
};

// Each line adds one row holding the merged state after it, so a value not sent in a line repeats
// the last one; a value never yet sent is NaN.
void read_weather_line(const ParsedLine& line, WeatherState& weather) {
    apply_patch(weather.state, line.patch);
    weather.time.push_back(line.offset);
    for (const char* name : kWeatherNames) {
        const auto value = double_of(weather.state, name);
        weather.columns[name].push_back(value.value_or(std::numeric_limits<double>::quiet_NaN()));
    }
    // Rainfall becomes a column once any line's state holds it; rows before that read false.
    weather.has_rain = weather.has_rain || weather.state.contains("Rainfall");
    weather.rain.push_back(bool_of(weather.state, "Rainfall"));
}

void fill_weather(const WeatherState& weather, Session& session) {
    if (weather.time.empty())
        return;
    WeatherTable table;
    table.Time = weather.time;
    const auto column = [&](const char* name) -> std::optional<std::vector<double>> {
        const auto& values = weather.columns.at(name);
        // A column that was never reported is absent rather than all NaN.
        if (std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
            return std::nullopt;
        // A value missing before the first report takes the first known one.
        std::vector<double> filled = values;
        double last =
            *std::find_if(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
        // Example: [NaN, 20, NaN, 21] becomes [20, 20, 20, 21].
        for (double& v : filled) {
            if (std::isnan(v))
                v = last;
            else
                last = v;
        }
        return filled;
    };
    table.TrackTemp = column("TrackTemp");
    table.AirTemp = column("AirTemp");
    table.Humidity = column("Humidity");
    table.Pressure = column("Pressure");
    table.WindSpeed = column("WindSpeed");  // m/s, as the feed gives it
    table.WindDirection = column("WindDirection");
    if (weather.has_rain)
        table.Rainfall = weather.rain;
    session.weather = std::move(table);
}

// ---------------------------------------------------------------- telemetry

struct MergedCar {
    std::vector<double> t, x, y, speed, gear, drs, throttle, brake;
};

double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

// Both sample lists must be in time order, since j only moves forward. When positions are missing,
// x and y stay 0 from the resize.
MergedCar merge_car(const std::vector<CarSample>& car, const std::vector<PositionSample>* positions,
                    double t0) {
    MergedCar out;
    const std::size_t n = car.size();
    out.t.reserve(n);
    out.x.resize(n);
    out.y.resize(n);
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CarSample& s = car[i];
        out.t.push_back(s.utc - t0);
        out.speed.push_back(s.speed);
        out.gear.push_back(s.gear);
        out.drs.push_back(s.drs);
        out.throttle.push_back(s.throttle);
        out.brake.push_back(s.brake);
        if (positions == nullptr || positions->empty())
            continue;
        const auto& p = *positions;
        // Advances to the last position at or before the sample's time.
        while (j + 1 < p.size() && p[j + 1].utc <= s.utc)
            ++j;
        if (s.utc <= p.front().utc) {
            out.x[i] = p.front().x;
            out.y[i] = p.front().y;
        } else if (j + 1 >= p.size()) {
            out.x[i] = p.back().x;
            out.y[i] = p.back().y;
        } else {
            // Example: positions at 10 s (x 100) and 11 s (x 200) put a car sample at 10.5 s at x
            // 150. Equal stamps give span 0 and take the earlier point.
            const double span = p[j + 1].utc - p[j].utc;
            const double f = span > 0 ? (s.utc - p[j].utc) / span : 0.0;
            out.x[i] = lerp(p[j].x, p[j + 1].x, f);
            out.y[i] = lerp(p[j].y, p[j + 1].y, f);
        }
    }
    return out;
}

Telemetry lap_telemetry(const MergedCar& car, double start, double end) {
    Telemetry tel;
    // Keeps samples with start <= t < end, which relies on car.t being ascending; an empty or
    // reversed range gives empty telemetry.
    const auto first = std::lower_bound(car.t.begin(), car.t.end(), start) - car.t.begin();
    const auto last = std::lower_bound(car.t.begin(), car.t.end(), end) - car.t.begin();
    if (last <= first)
        return tel;
    const auto range = [&](const std::vector<double>& v) {
        return std::vector<double>(v.begin() + first, v.begin() + last);
    };
    tel.SessionTime = range(car.t);
    tel.X = range(car.x);
    tel.Y = range(car.y);
    tel.Speed = range(car.speed);
    tel.nGear = range(car.gear);
    tel.DRS = range(car.drs);
    tel.Throttle = range(car.throttle);
    tel.Brake = range(car.brake);
    measure_lap(tel, start);
    return tel;
}

// The recording start in UTC as SessionData's stamps give it (see car_streams.h).
void read_session_data_line(const ParsedLine& line, std::optional<double>& t0) {
    for (const char* key : {"Series", "StatusSeries"}) {
        const auto it = line.patch.find(key);
        if (it == line.patch.end())
            continue;
        for_each_item(*it, [&](int, const json& item) {
            if (const auto utc = parse_utc(string_of(item, "Utc"))) {
                const double candidate = *utc - line.offset;
                if (line.offset > 0 && (!t0 || candidate > *t0))
                    t0 = candidate;
            }
        });
    }
}

// What the caller did not know of the event, from SessionInfo's Meeting: a
// live session followed without the archive's index has only the feed's
// word for its name, place and round.
void fill_event_from_meeting(const json& meeting, EventRecord& event) {
    // Only fields still empty are filled, and an empty string from the feed leaves them empty.
    const auto text = [&](const json& object, const char* key) -> std::optional<std::string> {
        std::string value = string_of(object, key);
        return value.empty() ? std::nullopt : std::optional(std::move(value));
    };
    if (!event.EventName)
        event.EventName = text(meeting, "Name");
    if (!event.Location)
        event.Location = text(meeting, "Location");
    if (!event.Country && meeting.contains("Country") && meeting["Country"].is_object())
        event.Country = text(meeting["Country"], "Name");
    // A testing event keeps round 0.
    if (event.RoundNumber == 0 && !event.is_testing)
        event.RoundNumber = int_of(meeting, "Number").value_or(0);
}

// The recording start in UTC from the compressed topics' unrounded starts,
// else SessionData's.
std::optional<double> origin_of(std::optional<double> cars, std::optional<double> positions,
                                std::optional<double> session_data) {
    std::optional<double> t0 = rounded_t0(cars);
    // The later of the two rounded compressed starts wins; SessionData's start is used only when
    // neither compressed topic gave one.
    if (const auto position_t0 = rounded_t0(positions); position_t0 && (!t0 || *position_t0 > *t0))
        t0 = position_t0;
    return t0 ? t0 : session_data;
}

// ---------------------------------------------------------------- results

// Out of the race: the feed says retired, or the car stopped for good short
// of the leader's distance (feeds before 2019 never set "Retired").
bool out_of_race(const CarTimeline& car, int leader_laps) {
    // Example: with the leader on 58 laps, a car stopped on 56 is out, while a car stopped on 58
    // is not.
    return bool_of(car.state, "Retired") || (car.stopped_at && car.lap_count < leader_laps);
}

int leader_laps_of(const TimingStreams& timing) {
    int leader_laps = 0;
    for (const auto& [number, car] : timing.cars)
        leader_laps = std::max(leader_laps, car.lap_count);
    return leader_laps;
}

// Example: leader 58, car not out on 56 laps gives "+2 Laps"; 57 laps gives "+1 Lap".
std::string race_status(const CarTimeline& car, int leader_laps) {
    if (out_of_race(car, leader_laps))
        return "Retired";
    const int laps = car.lap_count;
    const int behind = leader_laps - laps;
    if (behind <= 0)
        return "Finished";
    return "+" + std::to_string(behind) + (behind == 1 ? " Lap" : " Laps");
}

std::vector<double> deleted_lap_times(const Session& session, const std::string& number);

// Relies on mark_deleted_laps having run, because deleted_lap_times reads the laps' Deleted marks.
void build_results(const TimingStreams& timing, bool race, Session& session) {
    const int leader_laps = leader_laps_of(timing);
    for (const DriverRecord& driver : session.drivers) {
        ResultRow row;
        row.DriverNumber = driver.DriverNumber;
        row.Abbreviation = driver.Abbreviation;
        row.FullName = driver.FullName;
        const auto it = timing.cars.find(driver.DriverNumber);
        if (it != timing.cars.end()) {
            const json& state = it->second.state;
            row.Position = int_of(state, "Position");
            if (race) {
                row.Status = race_status(it->second, leader_laps);
            } else {
                const auto deleted = deleted_lap_times(session, driver.DriverNumber);
                std::array<std::optional<Seconds>, 3> bests;
                for (std::size_t i = 0; i < 3; ++i) {
                    const auto time = parse_feed_time(it->second.segment_bests[i]);
                    // A best whose lap race control deleted is gone for good.
                    if (time && !near_any(*time, deleted, 0.0005))
                        bests[i] = time;
                }
                row.Q1 = bests[0];
                row.Q2 = bests[1];
                row.Q3 = bests[2];
            }
        }
        session.results.push_back(std::move(row));
    }
    std::stable_sort(session.results.begin(), session.results.end(),
                     [](const ResultRow& a, const ResultRow& b) {
                         // Cars without a position sort last; the stable sort keeps driver order
                         // among ties.
                         return a.Position.value_or(1000) < b.Position.value_or(1000);
                     });
}

// "CAR 81 (PIA) TIME 1:12.542 DELETED ... LAP 14 ..." or "CAR 81 (PIA) LAP DELETED ... LAP 17 ...".
const std::regex& deleted_lap_message() {
    // Group 1 is the car number and group 2 the optional time. "LAP DELETED" and "TIME ...
    // DELETED" forms both match.
    static const std::regex deleted(R"(CAR (\d+) \(\w+\) (?:LAP )?(?:TIME ([0-9:.]+) )?DELETED)");
    return deleted;
}

// The lap times race control deleted for one car (a later reinstatement aside).
std::vector<double> deleted_lap_times(const Session& session, const std::string& number) {
    std::vector<double> times;
    for (const RaceControlMessage& m : session.race_control_messages) {
        std::smatch match;
        if (!std::regex_search(m.Message, match, deleted_lap_message()) || match[1] != number ||
            !match[2].matched)
            continue;
        if (const auto time = parse_feed_time(match[2].str()))
            times.push_back(*time);
    }
    for (const Lap& lap : session.laps) {  // reinstated laps are no longer marked
        if (lap.DriverNumber == number && !lap.Deleted && lap.LapTime)
            std::erase_if(times, [&](double t) { return std::abs(t - *lap.LapTime) < 0.0005; });
    }
    return times;
}

void mark_deleted_laps(Session& session) {
    const std::regex& deleted = deleted_lap_message();
    static const std::regex reinstated(
        R"(CAR (\d+) \(\w+\) (?:LAP )?(?:TIME ([0-9:.]+) )?REINSTATED)");
    static const std::regex lap_number(R"( LAP (\d+))");
    // Messages are read in order, so a later reinstatement overrides an earlier deletion of the
    // same lap.
    for (const RaceControlMessage& m : session.race_control_messages) {
        std::smatch match;
        bool is_deleted = std::regex_search(m.Message, match, deleted);
        if (!is_deleted && !std::regex_search(m.Message, match, reinstated))
            continue;
        const std::string number = match[1];
        const auto time = match[2].matched ? parse_feed_time(match[2].str()) : std::nullopt;
        std::optional<int> lap_no;
        // The lap number is searched only in the text after the match.
        const std::string rest = match.suffix();
        if (std::smatch lap; std::regex_search(rest, lap, lap_number))
            lap_no = std::stoi(lap[1]);
        Lap* target = nullptr;
        for (Lap& lap : session.laps) {
            if (lap.DriverNumber != number)
                continue;
            // A time match ends the search at once. A lap-number match is used only when the
            // message has no time, and the search continues.
            if (time && lap.LapTime && std::abs(*lap.LapTime - *time) < 0.0005) {
                target = &lap;  // the time names the lap most surely
                break;
            }
            if (!time && lap_no && lap.LapNumber == *lap_no)
                target = &lap;
        }
        if (target != nullptr)
            target->Deleted = is_deleted;
    }
    // A deleted lap keeps no time (the laps table's contract).
    for (Lap& lap : session.laps) {
        // Clearing LapTime here is why deleted_lap_times treats a lap still carrying its time as
        // reinstated.
        if (lap.Deleted)
            lap.LapTime.reset();
    }
}

}  // namespace

// Reads up to three colon-separated parts, each folded in base 60. Example: "1:12.542" gives
// 72.542 and "1:02:03.5" gives 3723.5; "", "1:" and negative parts give nothing.
std::optional<double> parse_feed_time(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double total = 0.0;
    std::size_t start = 0;
    int parts = 0;
    // After the last piece, colon equals size, so start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        const std::size_t colon = std::min(text.find(':', start), text.size());
        const std::string_view piece = text.substr(start, colon - start);
        double value = 0.0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() ||
            value < 0)
            return std::nullopt;
        total = total * 60.0 + value;
        if (++parts > 3)
            return std::nullopt;
        start = colon + 1;
    }
    return total;
}

// Every car's gap and interval changes, in time order.
std::vector<GapSample> feed_gaps(const TimingStreams& timing, const Session& session) {
    // Only cars in the driver list contribute; the stable sort keeps driver order among samples
    // with equal times.
    std::vector<GapSample> gaps;
    for (const DriverRecord& driver : session.drivers) {
        const auto car = timing.cars.find(driver.DriverNumber);
        if (car == timing.cars.end())
            continue;
        for (const GapText& text : car->second.gaps)
            gaps.push_back({driver.Abbreviation, text.offset, parse_feed_gap(text.to_leader),
                            parse_feed_gap(text.to_ahead)});
    }
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const GapSample& a, const GapSample& b) { return a.Time < b.Time; });
    return gaps;
}

// Each car's place in the feed's order as it changed, in time order.
std::vector<PlaceSample> feed_places(const TimingStreams& timing, const Session& session) {
    std::vector<PlaceSample> positions;
    for (const DriverRecord& driver : session.drivers) {
        const auto car = timing.cars.find(driver.DriverNumber);
        if (car == timing.cars.end())
            continue;
        for (const auto& [t, place] : car->second.places)
            positions.push_back({driver.Abbreviation, t, place});
    }
    std::stable_sort(positions.begin(), positions.end(),
                     [](const PlaceSample& a, const PlaceSample& b) { return a.Time < b.Time; });
    return positions;
}

// The topics the builder reads, in the order their warnings are given.
constexpr const char* kJsonTopics[] = {
    "SessionInfo", "DriverList",          "TimingData",  "SessionStatus", "TimingAppData",
    "TrackStatus", "RaceControlMessages", "WeatherData", "LapCount",      "SessionData"};

// Holds every topic's reading between add calls; build only reads it.
struct SessionDecoder::State {
    BuildContext context;
    std::map<std::string, TopicCount> counts;  // JSON topics read
    json info = json::object();
    DriverState drivers;
    TimingState timing;
    std::vector<ParsedLine> status;
    StintStreams stints;
    std::vector<TrackStatusRow> track_status;
    MessageState messages;
    WeatherState weather;
    std::optional<int> total_laps;
    std::optional<double> session_data_t0;
    bool has_car_data = false, has_positions = false;
    DecodedStream<CarSample> cars;  // t0_utc unrounded in both
    DecodedStream<PositionSample> positions;

    // Dispatches one parsed line by topic. SessionStatus lines are kept whole for later searches,
    // and the last TotalLaps seen wins.
    void read_line(const std::string& topic, const ParsedLine& line) {
        if (topic == "SessionInfo")
            apply_patch(info, line.patch);
        else if (topic == "DriverList")
            read_driver_line(line, drivers);
        else if (topic == "TimingData")
            read_timing_line(line, timing);
        else if (topic == "SessionStatus")
            status.push_back(line);
        else if (topic == "TimingAppData")
            read_stint_line(line, stints);
        else if (topic == "TrackStatus")
            read_track_status_line(line, track_status);
        else if (topic == "RaceControlMessages")
            read_race_control_line(line, messages);
        else if (topic == "WeatherData")
            read_weather_line(line, weather);
        else if (topic == "LapCount") {
            if (auto total = int_of(line.patch, "TotalLaps"))
                total_laps = *total;
        } else if (topic == "SessionData")
            read_session_data_line(line, session_data_t0);
    }
};

SessionDecoder::SessionDecoder(BuildContext context) : state_(std::make_unique<State>()) {
    state_->context = std::move(context);
}

SessionDecoder::~SessionDecoder() = default;
SessionDecoder::SessionDecoder(SessionDecoder&&) noexcept = default;
SessionDecoder& SessionDecoder::operator=(SessionDecoder&&) noexcept = default;

// Text for CarData.z and Position.z goes straight to the incremental decoders, and text for topics
// outside kJsonTopics is dropped. A topic gets a count only when it is read.
void SessionDecoder::add(const std::string& topic, std::string_view more_text) {
    State& st = *state_;
    if (topic == "CarData.z") {
        st.has_car_data = true;
        decode_more_car_data(more_text, st.cars);
        return;
    }
    if (topic == "Position.z") {
        st.has_positions = true;
        decode_more_positions(more_text, st.positions);
        return;
    }
    if (std::find_if(std::begin(kJsonTopics), std::end(kJsonTopics),
                     [&](const char* name) { return topic == name; }) == std::end(kJsonTopics))
        return;
    for (const ParsedLine& line : parse_lines(more_text, st.counts[topic]))
        st.read_line(topic, line);
}

void SessionDecoder::add_all(const TopicTexts& topics) {
    // The compressed topics are the bulk: positions decode beside the rest.
    std::thread position_thread;
    if (const auto it = topics.find("Position.z"); it != topics.end()) {
        state_->has_positions = true;
        // The thread writes only state_->positions, which add never touches because Position.z is
        // skipped in the loop below. The view points into `topics`, which outlives the join.
        position_thread = std::thread([&, text = std::string_view(it->second)] {
            decode_more_positions(text, state_->positions);
        });
    }
    for (const auto& [topic, text] : topics) {
        if (topic != "Position.z")
            add(topic, text);
    }
    if (position_thread.joinable())
        position_thread.join();
}

std::shared_ptr<Session> build_session(const TopicTexts& topics, const BuildContext& context,
                                       BuildReport& report) {
    SessionDecoder decoder(context);
    decoder.add_all(topics);
    return decoder.build(report);
}

// Decodes the compressed topics in full only to find their start; the unrounded starts are rounded
// inside origin_of.
std::optional<double> stream_origin_utc(const TopicTexts& topics) {
    DecodedStream<CarSample> cars;
    DecodedStream<PositionSample> positions;
    std::optional<double> session_data;
    if (const auto it = topics.find("CarData.z"); it != topics.end())
        decode_more_car_data(it->second, cars);
    if (const auto it = topics.find("Position.z"); it != topics.end())
        decode_more_positions(it->second, positions);
    if (const auto it = topics.find("SessionData"); it != topics.end()) {
        TopicCount count;
        for (const ParsedLine& line : parse_lines(it->second, count))
            read_session_data_line(line, session_data);
    }
    return origin_of(cars.t0_utc, positions.t0_utc, session_data);
}

std::shared_ptr<Session> SessionDecoder::build(BuildReport& report) const {
    const State& st = *state_;
    const BuildContext& context = st.context;
    for (const char* name : kJsonTopics) {
        const auto count = st.counts.find(name);
        if (count == st.counts.end())
            continue;
        // SessionData is read only for the clock of samples without their own.
        if (std::string_view(name) == "SessionData" &&
            (!st.has_car_data || st.cars.t0_utc || st.positions.t0_utc))
            continue;
        report.stream_bytes += count->second.bytes;
        if (count->second.bad > 0)
            report.warnings.push_back(std::string(name) + ": skipped " +
                                      std::to_string(count->second.bad) + " unreadable line(s)");
    }
    auto session = std::make_shared<Session>();
    session->year = context.year;
    session->kind = context.kind;
    session->event = context.event;
    const bool race = !is_qualifying(context.kind);

    const json& info = st.info;
    session->name = string_of(info, "Name");
    if (info.contains("Meeting") && info["Meeting"].is_object()) {
        const json& meeting = info["Meeting"];
        if (meeting.contains("Circuit"))
            report.circuit_key = int_of(meeting["Circuit"], "Key");
        fill_event_from_meeting(meeting, session->event);
    }
    if (session->name.empty())
        session->name = session_label(context.kind);

    // Drivers are required before timing, so a missing driver list is reported first.
    fill_drivers(st.drivers, *session);
    if (!st.timing.any)
        throw TimingError("The archive has no timing data for this session");
    const TimingStreams& timing = st.timing.streams;
    const auto& status = st.status;
    const auto& stints = st.stints.by_car;

    // Laps per car, in driver order.
    const double race_start = first_status_offset(status, "Started").value_or(timing.first_offset);
    const int leader_laps = leader_laps_of(timing);
    // Drafts follow driver order, and cars absent from timing keep an empty list.
    std::vector<std::vector<LapDraft>> drafts(session->drivers.size());
    for (std::size_t d = 0; d < session->drivers.size(); ++d) {
        const auto car = timing.cars.find(session->drivers[d].DriverNumber);
        if (car == timing.cars.end())
            continue;
        drafts[d] = race ? race_laps(car->second, race_start, out_of_race(car->second, leader_laps),
                                     context.running)
                         : run_laps(car->second, context.running);
        attach_times(car->second, drafts[d]);
    }

    for (std::size_t d = 0; d < session->drivers.size(); ++d) {
        const DriverRecord& driver = session->drivers[d];
        const auto car_stints = stints.find(driver.DriverNumber);
        const auto car_timing = timing.cars.find(driver.DriverNumber);
        std::vector<double> pit_exits;
        if (car_timing != timing.cars.end()) {
            for (const auto& [t, entering] : car_timing->second.pit_changes) {
                if (!entering)
                    pit_exits.push_back(t);
            }
        }
        // Counts completed laps per (stint, compound). Example: StartLaps 3 with a third completed
        // lap on that set gives TyreLife 6.
        std::map<std::pair<int, std::optional<std::string>>, int> laps_on_set;
        for (std::size_t k = 0; k < drafts[d].size(); ++k) {
            LapDraft& draft = drafts[d][k];
            Lap lap;
            lap.Driver = driver.Abbreviation;
            lap.DriverNumber = driver.DriverNumber;
            lap.LapNumber = draft.number;
            lap.LapTime = draft.lap_time;
            lap.Sector1Time = draft.sectors[0];
            lap.Sector2Time = draft.sectors[1];
            lap.Sector3Time = draft.sectors[2];
            lap.SectorSegments = draft.segments;
            lap.PitInTime = draft.pit_in;
            lap.PitOutTime = draft.pit_out;
            lap.LapStartTime = draft.start;
            if (car_stints != stints.end() && draft.start) {
                // The stint as the feed described it once the lap was settled:
                // the feed sends a lap's stint values, and corrects them, after
                // the line, so they are read just before the next lap ends or
                // the car next leaves the pits (a new set), whichever is first.
                const double by = tyre_settle_time(drafts[d], k, pit_exits);
                const StintState* now = nullptr;
                for (const StintState& state : car_stints->second) {
                    // The latest stint word at or before the settle time applies.
                    if (state.offset <= by)
                        now = &state;
                }
                // A lap before the feed's first word on tyres: the stint of
                // that first word that the car's pit exits so far lead to.
                if (now == nullptr && !car_stints->second.empty()) {
                    const auto& timeline = car_stints->second;
                    // Counts pit exits between the car's first lap start and the settle time, then
                    // picks the first word's stint with that index, else the first word's first
                    // entry.
                    const auto exits = std::count_if(
                        pit_exits.begin(), pit_exits.end(),
                        [&](double t) { return t > *drafts[d].front().start && t < by; });
                    now = &timeline.front();
                    for (const StintState& state : timeline) {
                        if (state.offset == timeline.front().offset && state.index == exits)
                            now = &state;
                    }
                }
                if (now != nullptr) {
                    lap.Stint = now->index + 1;
                    lap.Compound = now->compound;
                    // A lap the car did not complete does not add to the set's age.
                    int& laps_on = laps_on_set[{now->index, now->compound}];
                    laps_on += draft.completed ? 1 : 0;
                    lap.TyreLife = now->start_laps + laps_on;
                }
            }
            session->laps.push_back(std::move(lap));
        }
    }

    if (race)
        session->gaps = feed_gaps(timing, *session);
    else
        session->places = feed_places(timing, *session);
    session->track_status = st.track_status;
    fill_race_control(st.messages, *session);
    fill_weather(st.weather, *session);
    mark_deleted_laps(*session);
    build_results(timing, race, *session);
    if (st.total_laps)
        session->TotalLaps = *st.total_laps;
    if (is_qualifying(context.kind))
        session->segment_starts = qualifying_part_starts(timing, status);

    // Telemetry: decode both compressed topics at once (they are the bulk).
    session->lap_telemetry.resize(session->laps.size());
    if (st.has_car_data) {
        const DecodedStream<CarSample>& cars = st.cars;
        const DecodedStream<PositionSample>& positions = st.positions;
        report.stream_bytes += cars.bytes_parsed + positions.bytes_parsed;
        if (cars.bad_lines + positions.bad_lines > 0)
            report.warnings.push_back("CarData.z/Position.z: skipped " +
                                      std::to_string(cars.bad_lines + positions.bad_lines) +
                                      " undecodable line(s)");
        const std::optional<double> t0 =
            origin_of(cars.t0_utc, positions.t0_utc, st.session_data_t0);
        // Telemetry needs positions and a start time; without either, every lap's telemetry stays
        // empty.
        if (!positions.by_car.empty() && t0) {
            std::size_t lap_index = 0;
            for (std::size_t d = 0; d < session->drivers.size(); ++d) {
                const std::size_t n_laps = drafts[d].size();
                const auto samples = cars.by_car.find(session->drivers[d].DriverNumber);
                const auto pos = positions.by_car.find(session->drivers[d].DriverNumber);
                if (samples != cars.by_car.end() && pos != positions.by_car.end()) {
                    const MergedCar merged = merge_car(samples->second, &pos->second, *t0);
                    for (std::size_t k = 0; k < n_laps; ++k) {
                        const LapDraft& draft = drafts[d][k];
                        if (!draft.start)
                            continue;
                        // An open lap takes every sample from its start onward.
                        Telemetry tel = lap_telemetry(
                            merged, *draft.start,
                            draft.end.value_or(std::numeric_limits<double>::infinity()));
                        report.telemetry_samples += tel.size();
                        session->lap_telemetry.edit(lap_index + k) = std::move(tel);
                    }
                }
                // Advances even for drivers without samples, so later drivers stay aligned with
                // their laps.
                lap_index += n_laps;
            }
        }
    }

    // The rotation is computed only when the fastest lap has telemetry samples.
    if (const auto fastest = session->fastest_lap();
        fastest && !session->lap_telemetry[*fastest].empty())
        session->circuit_info.rotation = principal_axis_rotation(session->lap_telemetry[*fastest]);
    return session;
}

}  // namespace tarvella::timing::archive
