/*
 * Generates a fixed three-car session as OpenF1 JSON rows, one method per endpoint, all built from
 * the same static timing helpers (lap_start, laps_of, number_of, pit_entry) that the tests call to
 * compute their expected values. answers() gathers every endpoint into a SessionAnswers as
 * build_session takes it, with each car's telemetry unbounded in time, while answer() serves one
 * request at a time and filters car data and locations by driver and date. The three flags switch
 * qualifying rows, car data and locations on or off, and must be set before either is called.
 * context() supplies the matching start time, so session times equal the offsets used here.
 */
#pragma once
// A small made-up session in OpenF1's shapes: three cars, five laps of 90 s,
// a pit stop, flags and safety cars, qualifying phases, and car data and
// locations at 4 Hz on an ellipse turned 30 degrees. FakeOpenf1 answers
// queries the way the service does (filters by session, driver and date).

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "timing/openf1/session_mapping.h"

namespace tarvella::testing {

using nlohmann::json;

inline constexpr double kRaceStartUtc = 1714939200.0;        // 2024-05-05T20:00:00Z
inline constexpr double kQualifyingStartUtc = 1714852800.0;  // 2024-05-04T20:00:00Z
// Every lap lasts 90 s, split below into three 30 s sectors.
inline constexpr double kLapSeconds = 90.0;
inline constexpr int kLaps = 5;

// Formats UTC seconds as an OpenF1 date with six fraction digits and a +00:00 zone; e.g.
// kRaceStartUtc + 30.5 leaves 72030 seconds into the day and 500000 microseconds, printed as
// 20:00:30.500000.
inline std::string iso(double utc) {
    const auto whole = static_cast<long long>(std::floor(utc));
    const int micros = static_cast<int>(std::lround((utc - static_cast<double>(whole)) * 1e6));
    // Epoch seconds count whole days from midnight UTC, so the remainder by 86400 is the time of
    // day.
    const long long day_seconds = whole % 86400;
    // Every date here falls on 4 or 5 May 2024.
    const int day = whole >= 1714867200 ? 5 : 4;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "2024-05-%02dT%02lld:%02lld:%02lld.%06d+00:00", day,
                  day_seconds / 3600, day_seconds % 3600 / 60, day_seconds % 60, micros);
    return buffer;
}

// Its answers depend only on the three flags; tests copy it and change a flag to get the
// qualifying, no-car-data and no-locations variants.
struct ThreeCarSession {
    bool qualifying = false;
    bool with_car_data = true;
    bool with_locations = true;

    // Offsets in this class are seconds after start(), which context() also uses as start_utc.
    double start() const { return qualifying ? kQualifyingStartUtc : kRaceStartUtc; }
    // Keys 11 and 12 match the qualifying and race rows of sessions().
    int session_key() const { return qualifying ? 11 : 12; }

    // Lap k (1-based) of car index c starts here (seconds since the start).
    static double lap_start(int c, int k) { return 30.0 + (k - 1) * kLapSeconds + c * 1.0; }
    // Car index 2, number 16, runs one lap fewer and finishes lapped.
    static int laps_of(int c) { return c == 2 ? kLaps - 1 : kLaps; }

    // Two meetings, the second with key 0 and fewer fields; both sessions below belong to meeting
    // 1.
    json meetings() const {
        return json::array({{{"meeting_key", 1},
                             {"meeting_name", "Harbour Grand Prix"},
                             {"country_name", "Harbouria"},
                             {"location", "Port City"},
                             {"date_start", "2024-05-03T11:30:00+00:00"},
                             {"gmt_offset", "02:00:00"},
                             {"is_cancelled", false},
                             {"year", 2024}},
                            {{"meeting_key", 0},
                             {"meeting_name", "Pre-Season Testing"},
                             {"date_start", "2024-02-21T07:00:00+00:00"},
                             {"is_cancelled", false},
                             {"year", 2024}}});
    }
    // Each session ends two hours after it starts.
    json sessions() const {
        auto row = [](int key, const char* name, const char* type, double start) {
            return json{{"meeting_key", 1},
                        {"session_key", key},
                        {"session_name", name},
                        {"session_type", type},
                        {"date_start", iso(start)},
                        {"date_end", iso(start + 7200)},
                        {"gmt_offset", "02:00:00"},
                        {"is_cancelled", false},
                        {"year", 2024}};
        };
        return json::array({row(11, "Qualifying", "Qualifying", kQualifyingStartUtc),
                            row(12, "Race", "Race", kRaceStartUtc)});
    }
    // Car 16's team_colour is JSON null, which LapsTyresAndPitStops expects to leave TeamColor
    // absent.
    json drivers() const {
        return json::array({{{"driver_number", 1},
                             {"name_acronym", "VER"},
                             {"full_name", "Max VERSTAPPEN"},
                             {"team_name", "Red Bull Racing"},
                             {"team_colour", "3671C6"}},
                            {{"driver_number", 4},
                             {"name_acronym", "NOR"},
                             {"full_name", "Lando NORRIS"},
                             {"team_name", "McLaren"},
                             {"team_colour", "FF8000"}},
                            {{"driver_number", 16},
                             {"name_acronym", "LEC"},
                             {"full_name", "Charles LECLERC"},
                             {"team_name", "Ferrari"},
                             {"team_colour", nullptr}}});
    }
    // Car indexes 0, 1 and 2 give driver numbers 1, 4 and 16; any other index also gives 16.
    static int number_of(int c) { return c == 0 ? 1 : c == 1 ? 4 : 16; }

    // Rows come car by car, lap by lap, each starting at lap_start, e.g. car index 1 lap 3 at 30 +
    // 180 + 1 = 211 s after the start.
    json laps() const {
        json rows = json::array();
        for (int c = 0; c < 3; ++c) {
            for (int k = 1; k <= laps_of(c); ++k) {
                json row = {{"driver_number", number_of(c)},
                            {"lap_number", k},
                            {"date_start", iso(start() + lap_start(c, k))},
                            {"lap_duration", kLapSeconds},
                            {"duration_sector_1", 30.0},
                            {"duration_sector_2", 30.0},
                            {"duration_sector_3", 30.0},
                            {"is_pit_out_lap", c == 0 && k == 3}};
                // Only the lap duration is null, so the three sectors still sum to 90 s.
                if (c == 2 && k == 1)  // no lap time: the sectors give it
                    row["lap_duration"] = nullptr;
                // With sector 3 also null, the sectors cannot give a lap time either.
                if (c == 1 && k == laps_of(c))  // no time at all
                    row["lap_duration"] = row["duration_sector_3"] = nullptr;
                if (c == 2 && k == 1)
                    row["is_pit_out_lap"] = true;  // started from the pit lane
                rows.push_back(row);
            }
        }
        return rows;
    }
    // Car 1 goes from softs to new hards at lap 3 after its stop, car 4 starts on mediums already
    // two laps old, and car 16's compound is the text UNKNOWN.
    json stints() const {
        return json::array({{{"driver_number", 1},
                             {"stint_number", 1},
                             {"lap_start", 1},
                             {"lap_end", 2},
                             {"compound", "SOFT"},
                             {"tyre_age_at_start", 0}},
                            {{"driver_number", 1},
                             {"stint_number", 2},
                             {"lap_start", 3},
                             {"lap_end", 5},
                             {"compound", "HARD"},
                             {"tyre_age_at_start", 0}},
                            {{"driver_number", 4},
                             {"stint_number", 1},
                             {"lap_start", 1},
                             {"lap_end", 5},
                             {"compound", "MEDIUM"},
                             {"tyre_age_at_start", 2}},
                            {{"driver_number", 16},
                             {"stint_number", 1},
                             {"lap_start", 1},
                             {"lap_end", 4},
                             {"compound", "UNKNOWN"},
                             {"tyre_age_at_start", 0}}});
    }
    // Car 1 enters the pit lane 5 s before the end of lap 2 and spends 20 s in it.
    static double pit_entry() { return lap_start(0, 3) - 5.0; }
    // The single pit row gives the lane entry at lap_start(0, 3) - 5 = 205 s, lap 2 as its lap and
    // 20 s in the lane; stop_duration is null.
    json pit() const {
        return json::array({{{"driver_number", 1},
                             {"lap_number", 2},
                             {"date", iso(start() + pit_entry())},
                             {"lane_duration", 20.0},
                             {"stop_duration", nullptr}}});
    }
    json race_control() const {
        json rows = json::array();
        // Adds a row t seconds after the start; flag, sector and qualifying_phase are always
        // written, null unless given, so every row has the same keys.
        auto add = [&](double t, const char* category, const char* message,
                       std::optional<const char*> flag = {}, const char* scope = "Track",
                       std::optional<int> sector = {}, std::optional<int> phase = {}) {
            json row = {{"date", iso(start() + t)},
                        {"category", category},
                        {"message", message},
                        {"scope", scope},
                        {"flag", nullptr},
                        {"sector", nullptr},
                        {"qualifying_phase", nullptr}};
            if (flag)
                row["flag"] = *flag;
            if (sector)
                row["sector"] = *sector;
            if (phase)
                row["qualifying_phase"] = *phase;
            rows.push_back(row);
        };
        // Qualifying rows are out of time order: the green light at 170 s follows the Q2 start at
        // 180 s, and a second Q2 start at 250 s follows the Q3 start at 300 s.
        if (qualifying) {
            add(0, "SessionStatus", "SESSION STARTED", {}, "Track", {}, 1);
            add(180, "SessionStatus", "SESSION STARTED", {}, "Track", {}, 2);
            add(170, "Flag", "GREEN LIGHT - PIT EXIT OPEN", "GREEN", "Track", {}, 2);
            add(300, "SessionStatus", "SESSION STARTED", {}, "Track", {}, 3);
            add(250, "SessionStatus", "SESSION STARTED", {}, "Track", {}, 2);  // restart
            return rows;
        }
        // Thirteen race rows in time order: a sector yellow and its clear, a virtual safety car, a
        // safety car, a red flag with a restart, a driver-scoped black-and-white flag and the
        // chequered flag.
        add(0, "SessionStatus", "SESSION STARTED");
        add(100, "Flag", "YELLOW IN TRACK SECTOR 3", "YELLOW", "Sector", 3);
        add(110, "Flag", "CLEAR IN TRACK SECTOR 3", "CLEAR", "Sector", 3);
        add(150, "SafetyCar", "VIRTUAL SAFETY CAR DEPLOYED");
        add(200, "SafetyCar", "VIRTUAL SAFETY CAR ENDING");
        add(215, "Flag", "TRACK CLEAR", "GREEN");
        add(250, "SafetyCar", "SAFETY CAR DEPLOYED");
        add(300, "SafetyCar", "SAFETY CAR IN THIS LAP");
        add(330, "Flag", "TRACK CLEAR", "GREEN");
        add(360, "Flag", "RED FLAG", "RED");
        add(380, "SessionStatus", "SESSION STARTED");
        add(400, "Flag", "BLACK AND WHITE FLAG FOR CAR 1 (VER) - TRACK LIMITS", "BLACK AND WHITE",
            "Driver");
        add(460, "Flag", "CHEQUERED FLAG", "CHEQUERED");
        return rows;
    }
    // Eight rows a minute apart; the track warms 1 degree per row and rainfall turns to 1 from the
    // seventh row, 360 s after the start.
    json weather() const {
        json rows = json::array();
        for (int m = 0; m < 8; ++m)
            rows.push_back({{"date", iso(start() + 60.0 * m)},
                            {"air_temperature", 27.8},
                            {"track_temperature", 45.0 + m},
                            {"humidity", 58},
                            {"pressure", 1018.7},
                            {"rainfall", m >= 6 ? 1 : 0},
                            {"wind_direction", 136},
                            {"wind_speed", 2.4}});
        return rows;
    }
    // In qualifying, duration and gap_to_leader hold one value per part, null for parts a car did
    // not reach; race rows are out of position order, and car 16's gap is the text "+1 LAP" where
    // the others are numbers.
    json session_result() const {
        if (qualifying)
            return json::array({{{"driver_number", 4},
                                 {"position", 1},
                                 {"dnf", false},
                                 {"dns", false},
                                 {"dsq", false},
                                 {"duration", {80.1, 79.5, 79.0}},
                                 {"gap_to_leader", {0, 0, 0}}},
                                {{"driver_number", 1},
                                 {"position", 2},
                                 {"dnf", false},
                                 {"dns", false},
                                 {"dsq", false},
                                 {"duration", {80.0, 79.6, nullptr}},
                                 {"gap_to_leader", {0, 0.1, nullptr}}},
                                {{"driver_number", 16},
                                 {"position", 3},
                                 {"dnf", false},
                                 {"dns", false},
                                 {"dsq", false},
                                 {"duration", {80.5, nullptr, nullptr}},
                                 {"gap_to_leader", {0.4, nullptr, nullptr}}}});
        return json::array({{{"driver_number", 16},
                             {"position", 3},
                             {"dnf", false},
                             {"dns", false},
                             {"dsq", false},
                             {"duration", 500.0},
                             {"gap_to_leader", "+1 LAP"},
                             {"number_of_laps", 4}},
                            {{"driver_number", 1},
                             {"position", 1},
                             {"dnf", false},
                             {"dns", false},
                             {"dsq", false},
                             {"duration", 480.0},
                             {"gap_to_leader", 0},
                             {"number_of_laps", 5}},
                            {{"driver_number", 4},
                             {"position", 2},
                             {"dnf", false},
                             {"dns", false},
                             {"dsq", false},
                             {"duration", 485.2},
                             {"gap_to_leader", 5.2},
                             {"number_of_laps", 5}}});
    }

    // Telemetry of car index c: 4 Hz from 10 s before its first lap to 10 s
    // after its last, 200 km/h, once round the ellipse per lap.
    json telemetry(int c, bool locations, double from, double to) const {
        json rows = json::array();
        // The window runs from 10 s before lap 1 to 10 s after the last lap ends, e.g. car index 0
        // from 20 s to 490 s, 1880 samples.
        const double first = lap_start(c, 1) - 10.0;
        const double last = lap_start(c, laps_of(c)) + kLapSeconds + 10.0;
        // Thirty degrees in radians; positions are turned counter-clockwise by it.
        const double turn = 30.0 * 3.14159265358979323846 / 180.0;
        // Steps of 0.25 are exact in binary, so t lands exactly on each lap start and a 90 s lap
        // holds 360 samples, spanning 89.75 s.
        for (double t = first; t < last; t += 0.25) {
            const double utc = start() + t;
            // from and to are UTC bounds, the lower inclusive and the upper exclusive; the ±1e18
            // defaults let every sample through.
            if (utc < from || utc >= to)
                continue;
            json row = {{"driver_number", number_of(c)}, {"date", iso(utc)}};
            if (locations) {
                // The angle is 0 at the start of lap 1 and grows by a full turn every 90 s, so
                // each lap goes once round; before lap 1 it is negative.
                const double a = 2.0 * 3.14159265358979323846 * (t - lap_start(c, 1)) / kLapSeconds;
                const double x = 3000.0 * std::cos(a), y = 1000.0 * std::sin(a);
                // Rotation by turn: at angle 0 the point (3000, 0) becomes (2598, 1500) after
                // rounding to whole units.
                row["x"] = std::lround(x * std::cos(turn) - y * std::sin(turn));
                row["y"] = std::lround(x * std::sin(turn) + y * std::cos(turn));
                row["z"] = 100;
            } else {
                // Car data rows are constant: 200 km/h in seventh gear at full throttle with drs
                // 1.
                row.update({{"speed", 200},
                            {"n_gear", 7},
                            {"throttle", 100},
                            {"brake", 0},
                            {"drs", 1},
                            {"rpm", 11000}});
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The body for /v1/<endpoint> with these (decoded) query parameters.
    std::string answer(const std::string& endpoint,
                       const std::multimap<std::string, std::string>& params) const {
        // Meetings, sessions and the session-wide endpoints ignore params and return the full
        // list.
        if (endpoint == "meetings")
            return meetings().dump();
        if (endpoint == "sessions")
            return sessions().dump();
        if (endpoint == "car_data" || endpoint == "location") {
            const bool locations = endpoint == "location";
            // A switched-off source answers an empty list whatever the filters.
            if ((locations && !with_locations) || (!locations && !with_car_data))
                return "[]";
            int number = 0;
            // Bounds stay open until params set them, and number 0 matches no car, so a request
            // without driver_number gets an empty list.
            double from = -1e18, to = 1e18;
            for (const auto& [key, value] : params) {
                // "date>=X" arrives as the key "date>=X" with no value.
                const std::string item = value.empty() ? key : key + "=" + value;
                // "driver_number=" has 14 characters and "date>=" 6, so substr starts at the
                // value; date< is read only when it is not date<=, so only a strict upper bound
                // counts.
                if (item.rfind("driver_number=", 0) == 0)
                    number = std::stoi(item.substr(14));
                else if (item.rfind("date>=", 0) == 0)
                    from = *timing::openf1::parse_openf1_date(item.substr(6));
                else if (item.rfind("date<", 0) == 0 && item.rfind("date<=", 0) != 0)
                    to = *timing::openf1::parse_openf1_date(item.substr(5));
            }
            // A number that is none of the three cars gets an empty list.
            for (int c = 0; c < 3; ++c)
                if (number_of(c) == number)
                    return telemetry(c, locations, from, to).dump();
            return "[]";
        }
        if (endpoint == "drivers")
            return drivers().dump();
        if (endpoint == "laps")
            return laps().dump();
        if (endpoint == "stints")
            return stints().dump();
        if (endpoint == "pit")
            return pit().dump();
        if (endpoint == "race_control")
            return race_control().dump();
        if (endpoint == "weather")
            return weather().dump();
        if (endpoint == "session_result")
            return session_result().dump();
        // Any other endpoint answers an empty list.
        return "[]";
    }

    // The answers the source would collect, without a server (whole-session telemetry).
    timing::openf1::SessionAnswers answers() const {
        timing::openf1::SessionAnswers a;
        a.drivers = drivers().dump();
        a.laps = laps().dump();
        a.stints = stints().dump();
        a.pit = pit().dump();
        a.race_control = race_control().dump();
        a.weather = weather().dump();
        a.session_result = session_result().dump();
        // Each car's car data and locations are filed under its number as a string, as a
        // one-element list holding the whole-session body, or "[]" when that source is off.
        for (int c = 0; c < 3; ++c) {
            const std::string n = std::to_string(number_of(c));
            a.car_data[n] = {with_car_data ? telemetry(c, false, -1e18, 1e18).dump() : "[]"};
            a.location[n] = {with_locations ? telemetry(c, true, -1e18, 1e18).dump() : "[]"};
        }
        return a;
    }
    timing::openf1::MappingContext context() const {
        // Kind, name and start follow the qualifying flag, so a session built from answers()
        // counts times from the same start() the expected values use.
        timing::openf1::MappingContext m;
        m.year = 2024;
        m.kind = qualifying ? SessionKind::Qualifying : SessionKind::Race;
        m.name = qualifying ? "Qualifying" : "Race";
        m.start_utc = start();
        return m;
    }
};

}  // namespace tarvella::testing
