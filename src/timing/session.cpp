/*
 * Implements duration_text, the formatter for the service's duration text, and the query helpers
 * of Session. Driver lookups scan drivers linearly and return pointers into the session's own
 * vector, so those pointers are valid only while that Session is alive. Lap queries return indices
 * into laps: laps_of_driver feeds fastest_lap_of_driver, and fastest_lap builds a list of every
 * index for the same fastest_lap_of scan. split_qualifying_laps puts each lap index into a segment
 * by comparing its start time with segment_starts.
 */
#include "timing/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvella::timing {

std::string duration_text(Seconds seconds) {
    // NaN, infinities and negative values all print as zero, so the text always reads as a
    // non-negative duration.
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    // Rounding to whole microseconds before splitting lets carries happen first: 59.9999996 s
    // becomes 60000000 µs and prints as 00:01:00.000000, not 00:00:60.
    long long micros = std::llround(seconds * 1e6);
    // Units are peeled off largest first; 90061.5 s gives 1 day, 1 h, 1 min, 1 s and 500000 µs,
    // printed as "1 days 01:01:01.500000".
    const long long days = micros / 86'400'000'000LL;
    micros -= days * 86'400'000'000LL;
    const long long hours = micros / 3'600'000'000LL;
    micros -= hours * 3'600'000'000LL;
    const long long minutes = micros / 60'000'000LL;
    micros -= minutes * 60'000'000LL;
    const long long secs = micros / 1'000'000LL;
    micros -= secs * 1'000'000LL;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld days %02lld:%02lld:%02lld.%06lld", days, hours,
                  minutes, secs, micros);
    return buffer;
}

std::string Session::text_form() const {
    // An event with no name gets a fixed text, so the name part is never empty.
    std::string event_name = event.EventName.value_or("Unnamed Event");
    // Keep the text usable as a file name: no path separators or reserved characters.
    for (char& c : event_name) {
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            c = '-';
    }
    // An empty session name falls back to the kind's short identifier, e.g. "R" for a race.
    const std::string session_name = name.empty() ? std::string(identifier(kind)) : name;
    return std::to_string(year) + " Round " + std::to_string(event.RoundNumber) + " " + event_name +
           " - " + session_name;
}

Session Session::without_lap_telemetry() const {
    // Every member but lap_telemetry; a member added to Session belongs here too.
    Session copy;
    copy.year = year;
    copy.kind = kind;
    copy.name = name;
    copy.event = event;
    copy.driver_numbers = driver_numbers;
    copy.drivers = drivers;
    copy.laps = laps;
    copy.results = results;
    copy.track_status = track_status;
    copy.weather = weather;
    copy.race_control_messages = race_control_messages;
    copy.TotalLaps = TotalLaps;
    copy.circuit_info = circuit_info;
    copy.segment_starts = segment_starts;
    return copy;
}

// Scans in drivers' order, so the first match wins; nullptr means no driver has that number.
const DriverRecord* Session::driver_by_number(std::string_view number) const {
    for (const auto& driver : drivers) {
        if (driver.DriverNumber == number)
            return &driver;
    }
    return nullptr;
}

// Same scan, matching the driver code instead.
const DriverRecord* Session::driver_by_code(std::string_view code) const {
    for (const auto& driver : drivers) {
        if (driver.Abbreviation == code)
            return &driver;
    }
    return nullptr;
}

namespace {

// Indices of the laps that pass the filter, ordered by lap number (stable).
template <class Pred>
std::vector<std::size_t> select_laps(const LapsTable& laps, Pred keep) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (keep(laps[i]))
            out.push_back(i);
    }
    // Only the indices are sorted, so the table itself is untouched; the stable sort keeps table
    // order among laps with equal LapNumber.
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
        return laps[a].LapNumber < laps[b].LapNumber;
    });
    return out;
}

}  // namespace

std::vector<std::size_t> Session::laps_of_driver_number(std::string_view number) const {
    return select_laps(laps, [&](const Lap& lap) { return lap.DriverNumber == number; });
}

std::vector<std::size_t> Session::laps_of_driver(std::string_view code) const {
    return select_laps(laps, [&](const Lap& lap) { return lap.Driver == code; });
}

// A strict less-than keeps the earliest listed index on ties; for laps_of_driver that is the lower
// lap number.
std::optional<std::size_t> Session::fastest_lap_of(
    const std::vector<std::size_t>& lap_indices) const {
    std::optional<std::size_t> best;
    for (std::size_t index : lap_indices) {
        // An index past the end of laps is skipped rather than read.
        if (index >= laps.size())
            continue;
        const Lap& lap = laps[index];
        if (!lap.LapTime || lap.Deleted || !std::isfinite(*lap.LapTime))
            continue;
        if (!best || *lap.LapTime < *laps[*best].LapTime)
            best = index;
    }
    return best;
}

std::optional<std::size_t> Session::fastest_lap() const {
    // Holds 0..n-1; an empty laps table gives an empty list and so no fastest lap.
    std::vector<std::size_t> all(laps.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return fastest_lap_of(all);
}

std::optional<std::size_t> Session::fastest_lap_of_driver(std::string_view code) const {
    return fastest_lap_of(laps_of_driver(code));
}

QualifyingSplit Session::split_qualifying_laps() const {
    QualifyingSplit split;
    // A session that is not qualifying and has no boundaries gets three absent segments. A
    // qualifying session with no boundaries gets Q1 holding every lap.
    if (!is_qualifying(kind) && segment_starts.empty())
        return split;
    // Segments = boundaries + 1, capped at 3. With one boundary only Q1 and Q2 exist and split[2]
    // stays absent; boundaries past the second are ignored.
    const std::size_t segments = std::min<std::size_t>(segment_starts.size() + 1, 3);
    for (std::size_t s = 0; s < segments; ++s)
        split[s].emplace();
    for (std::size_t i = 0; i < laps.size(); ++i) {
        // A lap without a start time is counted in the first segment.
        const Seconds start = laps[i].LapStartTime.value_or(-1e300);
        std::size_t segment = 0;
        // Steps past each boundary the start has reached, which takes segment_starts to be
        // ascending. With {1000, 2000}, a lap starting at 1500 lands in segment 1; a lap starting
        // exactly at 2000 lands in segment 2.
        while (segment + 1 < segments && start >= segment_starts[segment])
            ++segment;
        split[segment]->push_back(i);
    }
    return split;
}

}  // namespace tarvella::timing
