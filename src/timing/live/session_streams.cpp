/*
 * Turns a loaded Session into a map from topic name to text, where each line is an offset followed
 * by a JSON or quoted compressed payload. session_streams fills one Topic buffer per topic in
 * turn: session info, drivers, status, track status, timing lines built from lap crossings and pit
 * times, and the lap count in races. It then adds the best-lap order through write_best_lap_order
 * outside races, then tyre stints, race control and weather. Last, it adds the compressed car and
 * position batches through write_car_streams. Buffers take lines in any order and sort them by
 * offset only when rendered, so the order of adds matters only among equal offsets.
 */
#include "timing/live/session_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/numeric.h"
#include "timing/live/hub_protocol.h"
#include "timing/live/live_recording.h"

namespace tarvella::timing::live {

namespace {

using nlohmann::ordered_json;

// Prefix put once at the head of every rendered topic, before its first line.
const std::string kBom = "\xEF\xBB\xBF";

// One topic's lines, gathered in any order and written sorted by offset.
class Topic {
  public:
    // Negative offsets are clamped to 0, so add(-1.5, p) stores p at offset 0.
    void add(double offset, std::string payload) {
        lines_.emplace_back(std::max(0.0, offset), std::move(payload));
    }
    // A JSON payload is stored as its compact dump, so it fills exactly one line.
    void add(double offset, const ordered_json& payload) { add(offset, payload.dump()); }
    bool empty() const { return lines_.empty(); }
    // Sorts in place, hence not const. stable_sort keeps lines with equal offsets in the order
    // they were added, so a KnockedOut line, the next SessionPart and the new places, all added at
    // one part_end, stay in that order.
    std::string text() {
        std::stable_sort(lines_.begin(), lines_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string out = kBom;
        for (const auto& [offset, payload] : lines_)
            out += format_offset(offset) + payload + "\r\n";
        return out;
    }

  private:
    std::vector<std::pair<double, std::string>> lines_;
};

// Negative window bits make a raw deflate stream, with no zlib header or checksum around the data.
std::string raw_deflate(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("cannot start compressing a car-data batch");
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can finish the
    // stream; the buffer is then trimmed to total_out.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Standard base64 with '=' padding, three input bytes to four characters. With 4 input bytes the
// loop runs twice, and the second group holds one byte, so the result is 8 characters ending in
// "==".
std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (6 / 3) * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// "1:31.234" (or "58.901") as the feed writes lap times.
std::string feed_time(double seconds) {
    // Rounds to whole milliseconds first, so 91.2346 s becomes 91235 ms.
    const long ms = std::lround(seconds * 1000.0);
    char text[32];
    // Minutes appear only from 60 s up: 91234 ms prints "1:31.234", 58901 ms prints "58.901".
    if (ms >= 60'000)
        std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", ms / 60'000, ms / 1000 % 60, ms % 1000);
    else
        std::snprintf(text, sizeof text, "%ld.%03ld", ms / 1000, ms % 1000);
    return text;
}

// Both qualifying kinds map to "Qualifying", race and sprint map to "Race", and any other kind
// maps to "Practice".
std::string session_type(SessionKind kind) {
    switch (kind) {
        case SessionKind::Qualifying:
        case SessionKind::SprintQualifying:
            return "Qualifying";
        case SessionKind::Race:
        case SessionKind::Sprint:
            return "Race";
        default:
            return "Practice";
    }
}

// One car's samples over all its laps, in time order.
struct CarSamples {
    // Parallel vectors of equal length; index k in each is the same sample.
    std::vector<double> t, x, y, speed, gear, throttle, brake, drs;
};

CarSamples car_samples(const Session& session, const std::string& number) {
    CarSamples car;
    // Laps come from laps_of_driver_number, and an index past lap_telemetry is skipped, so a lap
    // without telemetry adds nothing.
    for (const std::size_t i : session.laps_of_driver_number(number)) {
        if (i >= session.lap_telemetry.size())
            continue;
        const Telemetry& tel = session.lap_telemetry[i];
        const std::size_t n = tel.size();
        // A lap is dropped whole when it has no samples or its X, Y or Speed length differs from
        // its time count; shorter gear, throttle, brake or DRS channels are filled with 0.
        if (n == 0 || tel.X.size() != n || tel.Y.size() != n || tel.Speed.size() != n)
            continue;
        for (std::size_t k = 0; k < n; ++k) {
            // Keeps car.t strictly increasing across laps: a sample at or before the last kept
            // time, such as one repeated where two laps overlap, is skipped.
            if (!car.t.empty() && tel.SessionTime[k] <= car.t.back())
                continue;
            car.t.push_back(tel.SessionTime[k]);
            car.x.push_back(tel.X[k]);
            car.y.push_back(tel.Y[k]);
            car.speed.push_back(tel.Speed[k]);
            car.gear.push_back(k < tel.nGear.size() ? tel.nGear[k] : 0.0);
            car.throttle.push_back(k < tel.Throttle.size() ? tel.Throttle[k] : 0.0);
            car.brake.push_back(k < tel.Brake.size() ? tel.Brake[k] : 0.0);
            car.drs.push_back(tel.DRS && k < tel.DRS->size() ? (*tel.DRS)[k] : 0.0);
        }
    }
    return car;
}

// The compressed topics: every car resampled on one grid, a batch of
// `samples_per_line` stamps to a line, sent just after its last sample.
void write_car_streams(const Session& session, const StreamOptions& options, Topic& car_data,
                       Topic& positions) {
    std::vector<std::pair<std::string, CarSamples>> cars;
    // first and last span every car's samples, so all cars share one grid even if some start late
    // or stop early.
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const std::string& number : session.driver_numbers) {
        CarSamples car = car_samples(session, number);
        if (car.t.empty())
            continue;
        first = std::min(first, car.t.front());
        last = std::max(last, car.t.back());
        cars.emplace_back(number, std::move(car));
    }
    // No car with samples means neither compressed topic gets a line.
    if (cars.empty())
        return;
    const double step = options.sample_step;
    std::vector<double> grid;
    // With first 10.0, last 11.0 and step 0.25, the grid is 10.0, 10.25, 10.5, 10.75 and 11.0.
    for (double t = first; t <= last; t += step)
        grid.push_back(t);
    struct Resampled {
        std::vector<double> x, y, speed, gear, throttle, brake, drs;
    };
    std::vector<Resampled> at(cars.size());
    for (std::size_t c = 0; c < cars.size(); ++c) {
        const CarSamples& s = cars[c].second;
        // Each of the seven channels is interpolated from the car's own times onto every grid
        // stamp.
        at[c] = {numeric::interp(grid, s.t, s.x),        numeric::interp(grid, s.t, s.y),
                 numeric::interp(grid, s.t, s.speed),    numeric::interp(grid, s.t, s.gear),
                 numeric::interp(grid, s.t, s.throttle), numeric::interp(grid, s.t, s.brake),
                 numeric::interp(grid, s.t, s.drs)};
    }
    // A samples_per_line of zero or less is treated as 1.
    const std::size_t per_line = static_cast<std::size_t>(std::max(1, options.samples_per_line));
    for (std::size_t begin = 0; begin < grid.size(); begin += per_line) {
        const std::size_t end = std::min(grid.size(), begin + per_line);
        ordered_json data{{"Entries", ordered_json::array()}};
        ordered_json where{{"Position", ordered_json::array()}};
        for (std::size_t i = begin; i < end; ++i) {
            // Every car in a stamp shares the same UTC text, t0_utc plus the grid time.
            const std::string utc = format_utc(options.t0_utc + grid[i], 7);
            ordered_json by_car = ordered_json::object();
            ordered_json entries = ordered_json::object();
            for (std::size_t c = 0; c < cars.size(); ++c) {
                const Resampled& r = at[c];
                // Channel 0 is derived from speed: 250 gives 4000 + 250 * 40 = 14000. Brake
                // becomes 100 when the resampled value is at least 0.5, else 0, so interpolated
                // fractions never appear.
                by_car[cars[c].first] = {{"Channels",
                                          {{"0", std::lround(4000 + r.speed[i] * 40)},
                                           {"2", std::lround(r.speed[i])},
                                           {"3", std::lround(r.gear[i])},
                                           {"4", std::lround(r.throttle[i])},
                                           {"5", r.brake[i] >= 0.5 ? 100 : 0},
                                           {"45", std::lround(r.drs[i])}}}};
                // Every car is reported OnTrack with Z fixed at 0; X and Y are rounded to
                // integers.
                entries[cars[c].first] = {{"Status", "OnTrack"},
                                          {"X", std::lround(r.x[i])},
                                          {"Y", std::lround(r.y[i])},
                                          {"Z", 0}};
            }
            data["Entries"].push_back({{"Utc", utc}, {"Cars", std::move(by_car)}});
            where["Position"].push_back({{"Timestamp", utc}, {"Entries", std::move(entries)}});
        }
        // A batch is offset just after its last stamp. With the five-stamp grid above and 4 per
        // line, stamps 0 to 3 go out at 10.8 and stamp 4 at 11.05.
        const double sent = grid[end - 1] + 0.05;
        // The payload is a JSON string literal: the compact dump, raw-deflated, then
        // base64-encoded, wrapped in quotes.
        car_data.add(sent, "\"" + base64(raw_deflate(data.dump())) + "\"");
        positions.add(sent, "\"" + base64(raw_deflate(where.dump())) + "\"");
    }
}

// Qualifying's order as the feed gives it: the part under way (SessionPart),
// each car's best lap of the part (BestLapTimes), the places by best lap in
// the part, cars without a time behind those with one, and the cars knocked
// out of earlier parts behind the rest (KnockedOut), in the order they had.
void write_best_lap_order(const Session& session, Topic& timing) {
    const std::vector<Seconds>& starts = session.segment_starts;
    // upper_bound treats segment_starts as ascending. With starts {600, 1200}, t = 700 gives part
    // 2, and t = 600 also gives part 2, because a time equal to a start belongs to the part that
    // begins there.
    const auto part_of = [&](double t) {
        return 1 +
               static_cast<int>(std::upper_bound(starts.begin(), starts.end(), t) - starts.begin());
    };
    // N segment starts split the session into N + 1 parts.
    const int parts = 1 + static_cast<int>(starts.size());
    // Who takes part in each part: every car in the first; later, a car with
    // a lap begun in it.
    std::vector<std::set<std::string>> field(static_cast<std::size_t>(parts));
    // Every driver is in part 1 even with no lap; later parts list only cars with a lap begun
    // there.
    field[0].insert(session.driver_numbers.begin(), session.driver_numbers.end());
    struct Timed {
        double end;
        std::string number;
        int part;
        double time;
    };
    std::vector<Timed> timed;
    for (const Lap& lap : session.laps) {
        // A lap without a start time belongs to no part and is neither timed nor counted in a
        // field.
        if (!lap.LapStartTime)
            continue;
        const int part = part_of(*lap.LapStartTime);
        field[static_cast<std::size_t>(part - 1)].insert(lap.DriverNumber);
        // Only laps with a time that are not deleted can set a best lap; a deleted lap still puts
        // its car in the part's field.
        if (lap.LapTime && !lap.Deleted)
            timed.push_back(
                {*lap.LapStartTime + *lap.LapTime, lap.DriverNumber, part, *lap.LapTime});
    }
    // Laps are handled in the order they end, the moment their time appears; ties keep
    // session.laps order.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Timed& a, const Timed& b) { return a.end < b.end; });

    std::vector<std::string> order = session.driver_numbers;  // as the first snapshot has it
    std::map<std::string, double> best;                       // in the part under way
    std::set<std::string> knocked_out;
    int part = 1;
    // Re-sorts the whole order for the current part and writes a Position line only for cars whose
    // place changed, except at t = 0, where every place is written.
    const auto place_cars = [&](double t) {
        const auto& in = field[static_cast<std::size_t>(part - 1)];
        std::vector<std::string> next = order;
        std::stable_sort(next.begin(), next.end(), [&](const std::string& a, const std::string& b) {
            // Rank 0 means timed in this part, 1 means in this part but untimed, and 2 means
            // knocked out or not taking part.
            const auto rank = [&](const std::string& n) {
                if (!in.contains(n) || knocked_out.contains(n))
                    return 2;
                return best.contains(n) ? 0 : 1;
            };
            const int ra = rank(a), rb = rank(b);
            if (ra != rb)
                return ra < rb;
            // Within rank 0 the faster best comes first. Other ties compare false, so stable_sort
            // keeps the previous order, which keeps knocked-out cars in the order they had.
            return ra == 0 && best.at(a) < best.at(b);
        });
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (i >= order.size() || order[i] != next[i] || t == 0.0)
                timing.add(
                    t, ordered_json{{"Lines", {{next[i], {{"Position", std::to_string(i + 1)}}}}}});
        }
        order = std::move(next);
    };
    // Part 1 is announced at offset 0 before the first places, and the stable sort keeps that
    // order.
    timing.add(0.0, ordered_json{{"SessionPart", 1}});
    place_cars(0.0);
    std::size_t k = 0;
    for (int next_part = 2; next_part <= parts + 1; ++next_part) {
        // After the last part there is no next start, so its window runs to infinity and takes
        // every remaining lap.
        const double part_end = next_part <= parts ? starts[static_cast<std::size_t>(next_part - 2)]
                                                   : std::numeric_limits<double>::infinity();
        // k is shared across parts, so each timed lap is looked at once, in the window where it
        // ends.
        for (; k < timed.size() && timed[k].end < part_end; ++k) {
            const Timed& lap = timed[k];
            // A lap that ends after the next part has begun is skipped, since it counts for no
            // part's best. Example: a lap started at 590 that ends at 680 with starts {600} has
            // part 1 but is reached in part 2's window.
            if (lap.part != part)
                continue;
            const auto it = best.find(lap.number);
            // Only a strict improvement on the car's best in this part is written and re-sorted.
            if (it != best.end() && it->second <= lap.time)
                continue;
            best[lap.number] = lap.time;
            // BestLapTimes is keyed by the zero-based part, so part 1's best goes under "0".
            timing.add(
                lap.end,
                ordered_json{
                    {"Lines",
                     {{lap.number,
                       {{"BestLapTimes",
                         {{std::to_string(part - 1), {{"Value", feed_time(lap.time)}}}}}}}}}});
            place_cars(lap.end);
        }
        if (next_part > parts)
            break;
        // The part ends: the cars not in the next one are out.
        for (const std::string& number : field[static_cast<std::size_t>(part - 1)]) {
            // insert(...).second makes each car's KnockedOut line appear once, at the end of the
            // part it last took part in.
            if (!field[static_cast<std::size_t>(next_part - 1)].contains(number) &&
                knocked_out.insert(number).second)
                timing.add(part_end, ordered_json{{"Lines", {{number, {{"KnockedOut", true}}}}}});
        }
        part = next_part;
        // Bests restart with each part, so the new part's order begins from untimed cars.
        best.clear();
        timing.add(part_end, ordered_json{{"SessionPart", part}});
        place_cars(part_end);
    }
}

}  // namespace

// Builds each topic in turn into a name-keyed map of buffers and returns only the topics that
// received lines, rendered sorted by offset.
archive::TopicTexts session_streams(const Session& session, const StreamOptions& options) {
    std::map<std::string, Topic> topics;
    // Only Race and Sprint count as races here; that choice sets positions, lap counts, pit state
    // at zero and retirements.
    const bool race = session.kind == SessionKind::Race || session.kind == SessionKind::Sprint;
    // The scheduled distance, as the feed gives it from the start.
    std::optional<int> total_laps = session.TotalLaps;
    for (const Lap& lap : session.laps) {
        // A race without TotalLaps takes the highest LapNumber seen; a non-race keeps whatever
        // TotalLaps holds.
        if (race && !session.TotalLaps)
            total_laps = std::max(total_laps.value_or(0), lap.LapNumber);
    }

    ordered_json info{{"Meeting",
                       {{"Name", session.event.EventName.value_or("Grand Prix")},
                        {"Location", session.event.Location.value_or("")},
                        {"Country", {{"Name", session.event.Country.value_or("")}}}}},
                      {"Type", session_type(session.kind)},
                      {"Name", session.name}};
    // Path is written only when a session path was given.
    if (!options.session_path.empty())
        info["Path"] = options.session_path;
    topics["SessionInfo"].add(0.0, info);

    ordered_json drivers = ordered_json::object();
    int line = 0;
    for (const DriverRecord& d : session.drivers) {
        std::string colour = d.TeamColor.value_or("#FFFFFF");
        // A leading '#' is dropped, so "#FF8000" becomes "FF8000"; a missing colour gives
        // "FFFFFF".
        if (!colour.empty() && colour.front() == '#')
            colour.erase(0, 1);
        drivers[d.DriverNumber] = {{"RacingNumber", d.DriverNumber}, {"Tla", d.Abbreviation},
                                   {"FullName", d.FullName},         {"TeamName", d.TeamName},
                                   {"TeamColour", colour},           {"Line", ++line}};
    }
    topics["DriverList"].add(0.0, drivers);

    // The start: the earliest lap start.
    double start = std::numeric_limits<double>::infinity();
    // finish is the latest lap end, a lap without a time counting only its start; Finished follows
    // it by one second.
    double finish = 0.0;
    for (const Lap& lap : session.laps) {
        if (lap.LapStartTime) {
            start = std::min(start, *lap.LapStartTime);
            finish = std::max(finish, *lap.LapStartTime + lap.LapTime.value_or(0.0));
        }
    }
    // With no lap start at all, the session is marked Started at offset 0.
    if (!std::isfinite(start))
        start = 0.0;
    topics["SessionStatus"].add(start, ordered_json{{"Status", "Started"}});
    topics["SessionStatus"].add(finish + 1.0, ordered_json{{"Status", "Finished"}});

    for (const TrackStatusRow& row : session.track_status)
        topics["TrackStatus"].add(row.Time, ordered_json{{"Status", row.Status}, {"Message", ""}});

    // Timing: every car at zero laps (on the grid in a race, in its garage
    // in qualifying), then each line crossing with its lap time and the place
    // it gives, and the pit lane's comings and goings.
    ordered_json lines = ordered_json::object();
    for (const std::string& number : session.driver_numbers) {
        // Line and Position follow driver_numbers order: the first number gets 1, the next 2.
        const int grid = static_cast<int>(lines.size()) + 1;
        lines[number] = {{"RacingNumber", number},
                         {"Line", grid},
                         {"Position", std::to_string(grid)},
                         {"NumberOfLaps", 0},
                         {"InPit", !race}};
    }
    topics["TimingData"].add(0.0, ordered_json{{"Lines", lines}});
    struct Crossing {
        double t;
        std::string number;
        int lap;
        std::optional<double> lap_time;
    };
    std::vector<Crossing> crossings;
    // Crossings and pit lines are gathered lap by lap, and pit lines go straight into TimingData.
    for (std::size_t i = 0; i < session.laps.size(); ++i) {
        const Lap& lap = session.laps[i];
        // The line: the lap's time after its start, else (a lap whose time
        // was deleted) the start of the car's next lap.
        std::optional<double> end;
        // A lap without a start or a time ends at the start of the next entry in session.laps when
        // that entry has the same driver number; otherwise, or when that start is missing, the lap
        // gives no crossing.
        if (lap.LapStartTime && lap.LapTime)
            end = *lap.LapStartTime + *lap.LapTime;
        else if (i + 1 < session.laps.size() &&
                 session.laps[i + 1].DriverNumber == lap.DriverNumber)
            end = session.laps[i + 1].LapStartTime;
        if (end)
            crossings.push_back({*end, lap.DriverNumber, lap.LapNumber, lap.LapTime});
        const auto pit = [&](double t, bool in) {
            topics["TimingData"].add(
                t, ordered_json{{"Lines", {{lap.DriverNumber, {{"InPit", in}}}}}});
        };
        if (lap.PitInTime)
            pit(*lap.PitInTime, true);
        if (lap.PitOutTime)
            pit(*lap.PitOutTime, false);
    }
    // Places need crossings in time order, since each place counts only cars already seen.
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
    // Each car's latest lap count and the time it reached it.
    std::map<std::string, std::pair<int, double>> reached;  // number -> laps, when
    int leader_lap = 0;
    for (const Crossing& c : crossings) {
        reached[c.number] = {c.lap, c.t};
        int place = 1;
        // A car's place is 1 plus the cars ahead of it: more laps, or the same laps reached
        // earlier. If B finished lap 5 at 98, A finishes lap 5 at 100 and C is on lap 4, A is
        // second.
        for (const auto& [other, at] : reached) {
            if (other != c.number && (at.first > c.lap || (at.first == c.lap && at.second < c.t)))
                ++place;
        }
        ordered_json car{{"NumberOfLaps", c.lap}};
        if (race)
            car["Position"] = std::to_string(place);
        if (c.lap_time)
            car["LastLapTime"] = {{"Value", feed_time(*c.lap_time)}};
        topics["TimingData"].add(c.t, ordered_json{{"Lines", {{c.number, car}}}});
        // LapCount moves only when some car first completes a higher lap.
        if (race && c.lap > leader_lap) {
            leader_lap = c.lap;
            ordered_json count{
                {"CurrentLap", std::min(leader_lap + 1, total_laps.value_or(leader_lap + 1))}};
            if (total_laps)
                count["TotalLaps"] = *total_laps;
            topics["LapCount"].add(c.t, count);
        }
    }
    // A car out of the race is called retired when its data ends.
    for (const ResultRow& row : session.results) {
        // A status that is empty, "Finished", "Lapped" or starts with '+' counts as a finish; any
        // other race status marks the car retired.
        const bool finisher = row.Status.empty() || row.Status == "Finished" ||
                              row.Status == "Lapped" || row.Status.front() == '+';
        const auto laps = session.laps_of_driver_number(row.DriverNumber);
        if (!race || finisher || laps.empty())
            continue;
        const std::size_t last = laps.back();
        // The retirement time is the later of the last lap's start and that lap's last telemetry
        // sample.
        double out = session.laps[last].LapStartTime.value_or(0.0);
        if (last < session.lap_telemetry.size() && !session.lap_telemetry[last].SessionTime.empty())
            out = std::max(out, session.lap_telemetry[last].SessionTime.back());
        topics["TimingData"].add(
            out, ordered_json{{"Lines", {{row.DriverNumber, {{"Retired", true}}}}}});
    }
    if (!race)
        write_best_lap_order(session, topics["TimingData"]);
    if (race) {
        ordered_json count{{"CurrentLap", 1}};
        if (total_laps)
            count["TotalLaps"] = *total_laps;
        // Its offset of 0 sorts it ahead of crossings at later offsets, although it is added after
        // them.
        topics["LapCount"].add(0.0, count);
    }

    // Tyres: a stint from each car's first lap and from every new stint.
    for (const std::string& number : session.driver_numbers) {
        int stints = 0;
        std::optional<int> stint;
        for (const std::size_t i : session.laps_of_driver_number(number)) {
            const Lap& lap = session.laps[i];
            // A new stint line is written only when Stint differs from the last one written; laps
            // with no compound are passed over.
            if (!lap.Compound || (stint && lap.Stint == stint))
                continue;
            stint = lap.Stint;
            // A later stint is dated at its pit exit, else at its lap start.
            const double at = lap.PitOutTime.value_or(lap.LapStartTime.value_or(0.0));
            // TyreLife 1 or missing gives StartLaps 0 and New "true"; TyreLife 4 gives 3 and
            // "false".
            const int start_laps =
                std::max(0, static_cast<int>(std::lround(lap.TyreLife.value_or(1.0))) - 1);
            ordered_json entry{{"Compound", *lap.Compound},
                               {"New", start_laps == 0 ? "true" : "false"},
                               {"StartLaps", start_laps},
                               {"TotalLaps", start_laps}};
            topics["TimingAppData"].add(
                stints == 0 ? 0.0 : at,
                ordered_json{
                    {"Lines", {{number, {{"Stints", {{std::to_string(stints), entry}}}}}}}});
            ++stints;
        }
    }

    // Race control: the first message as a list, later ones by index.
    for (std::size_t i = 0; i < session.race_control_messages.size(); ++i) {
        const RaceControlMessage& m = session.race_control_messages[i];
        // Keeps only the first 19 characters of format_utc's text.
        ordered_json message{{"Utc", format_utc(options.t0_utc + m.Time, 0).substr(0, 19)},
                             {"Category", m.Category},
                             {"Message", m.Message}};
        if (m.Lap)
            message["Lap"] = *m.Lap;
        if (m.Flag)
            message["Flag"] = *m.Flag;
        topics["RaceControlMessages"].add(
            m.Time, i == 0 ? ordered_json{{"Messages", ordered_json::array({message})}}
                           : ordered_json{{"Messages", {{std::to_string(i), message}}}});
    }

    if (session.weather) {
        const WeatherTable& w = *session.weather;
        for (std::size_t i = 0; i < w.size(); ++i) {
            ordered_json row = ordered_json::object();
            const auto put = [&](const char* key, const std::optional<std::vector<double>>& c) {
                if (c && i < c->size())
                    row[key] = std::to_string((*c)[i]);
            };
            put("AirTemp", w.AirTemp);
            put("Humidity", w.Humidity);
            put("Pressure", w.Pressure);
            put("TrackTemp", w.TrackTemp);
            put("WindDirection", w.WindDirection);
            put("WindSpeed", w.WindSpeed);
            if (w.Rainfall && i < w.Rainfall->size())
                row["Rainfall"] = (*w.Rainfall)[i] ? "1" : "0";
            // Every weather row gets a line, even one with no values.
            topics["WeatherData"].add(w.Time[i], row);
        }
    }

    // The compressed topics are filled only through write_car_streams.
    write_car_streams(session, options, topics["CarData.z"], topics["Position.z"]);

    archive::TopicTexts texts;
    // std::map iterates topics by name; a topic with no lines, such as LapCount outside a race, is
    // left out.
    for (auto& [name, topic] : topics) {
        if (!topic.empty())
            texts[name] = topic.text();
    }
    return texts;
}

}  // namespace tarvella::timing::live
