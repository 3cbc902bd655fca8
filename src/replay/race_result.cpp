/*
 * Turns the replay's final state into result text. The fastest lap comes either from the session's
 * timed laps or from a history scan over the frames. classify builds one row per car of a frame
 * view, choosing each row's result string from the car's state and whichever gaps are at hand. The
 * text helpers format laps down, race durations and leader gaps, for classify and for the
 * leader-gap column.
 */
#include "replay/race_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvella {

std::optional<FastestLap> find_fastest_lap(const RaceRecord& record) {
    // Wrapping the record's own frames in a memory store lets the overload below scan them exactly
    // as it scans a file-backed store.
    return find_fastest_lap(record, MemoryFrameStore(record.frames));
}

std::optional<FastestLap> find_fastest_lap(const RaceRecord& record, const FrameStore& frames) {
    // The scan reads every frame from 0 to size(), so its cost grows with the frame count; the
    // lambda fetches each frame by index through the store.
    return fastest_lap_of(
        scan_race_history(frames.size(), record.lap_length,
                          [&](std::size_t i) -> const Frame& { return frames.frame(i); }));
}

std::optional<FastestLap> fastest_lap_of(const RaceHistory& history) {
    if (!history.fastest_code)
        return std::nullopt;
    return FastestLap{*history.fastest_code, history.fastest_lap, history.fastest_seconds};
}

std::optional<FastestLap> timed_fastest_lap(const timing::Session& session) {
    const std::optional<std::size_t> index = session.fastest_lap();
    // The index is checked against the laps table, so an index past its end gives absent rather
    // than a bad read; a lap without a time gives absent too.
    if (!index || *index >= session.laps.size() || !session.laps[*index].LapTime)
        return std::nullopt;
    const timing::Lap& lap = session.laps[*index];
    return FastestLap{lap.Driver, lap.LapNumber, *lap.LapTime};
}

std::string laps_down_text(int laps) {
    // Zero or a negative count gives an empty string, so callers can pass any count.
    if (laps <= 0)
        return "";
    return "+" + std::to_string(laps) + (laps == 1 ? " LAP" : " LAPS");
}

std::string format_race_duration(double seconds) {
    // Negatives clamp to zero and the time is rounded to whole milliseconds first; e.g. 5762.1204
    // s gives 5762120 ms, so h=1, m=36, s=2, rest=120, printed "1:36:02.120".
    const long long ms = std::llround(std::max(0.0, seconds) * 1000);
    const long long h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
    char buf[48];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", h, m, s, rest);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", m, s, rest);
    return buf;
}

std::optional<std::string> leader_gap_text(const CarView& car) {
    // Laps down take precedence over a time gap; a car with neither gives absent.
    if (car.laps_down > 0)
        return laps_down_text(car.laps_down);
    if (!car.to_leader)
        return std::nullopt;
    char buf[48];
    std::snprintf(buf, sizeof buf, "+%.1fs", car.to_leader->seconds);
    return std::string(buf);
}

std::vector<ClassifiedCar> classify(
    const FrameView& view, std::optional<double> winner_time,
    const std::optional<FastestLap>& fastest,
    const std::map<std::string, std::string, std::less<>>& reasons,
    const std::map<std::string, timing::FeedGap, std::less<>>& feed_gaps) {
    std::vector<ClassifiedCar> rows;
    rows.reserve(view.cars.size());
    for (const CarView& car : view.cars) {
        ClassifiedCar row;
        row.position = car.position;
        row.code = car.code;
        row.color = car.color;
        row.fastest_lap = fastest && fastest->code == car.code;
        // The entry's lap is the one the car is on, so a running or retired car has completed one
        // fewer; the max keeps a car on lap 0 at 0 laps.
        const int lap = car.entry->lap;
        if (car.out()) {
            row.laps = std::max(0, lap - 1);
            row.retired_on_lap = lap;
            row.result = "DNF";
            if (const auto it = reasons.find(car.code); it != reasons.end())
                row.reason = it->second;
        } else if (car.state == CarState::Running) {
            row.laps = std::max(0, lap - 1);
            row.result = "RUNNING";
        } else {
            row.laps = lap;  // a finished car's lap is the number it completed
            const auto feed = feed_gaps.find(car.code);
            // The winner shows its race time when known, else "WINNER". Any other finisher takes
            // the feed's seconds first, then the feed's laps down, then the frames' laps down,
            // then the frames' time gap; with none of these its result stays empty.
            if (car.position == 1)
                row.result = winner_time ? format_race_duration(*winner_time) : "WINNER";
            else if (feed != feed_gaps.end() && feed->second.Value) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "+%.3fs", *feed->second.Value);
                row.result = buf;
            } else if (feed != feed_gaps.end() && feed->second.Laps > 0)
                row.result = laps_down_text(feed->second.Laps);
            else if (car.laps_down > 0)
                row.result = laps_down_text(car.laps_down);
            else if (car.to_leader) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "+%.3fs", car.to_leader->seconds);
                row.result = buf;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarvella
