/*
 * Builds a Session from the raw bodies of one OpenF1 session. build_session parses drivers first,
 * because laps, results, intervals and telemetry all look cars up by number. read_laps returns a
 * time span per lap, parallel to session.laps, and the telemetry step uses those spans to cut each
 * car's samples into laps. Telemetry bodies are parsed with simdjson on two threads; every other
 * body uses nlohmann::json. Bodies that are unusable but not essential become warnings in the
 * MappingReport. No drivers, no laps, or neither car data nor locations throws TimingError.
 */
#include "timing/openf1/session_mapping.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "timing/archive/car_streams.h"
#include "timing/feed_gaps.h"
#include "timing/lap_geometry.h"
#include "timing/source.h"

namespace tarvella::timing::openf1 {

namespace {

using nlohmann::json;

// The last lap of a car has no next lap to end it; it ends this long after
// its start at most.
constexpr double kLongestLap = 300.0;

// An empty body means the endpoint was not asked for, such as intervals in qualifying, and gives
// an empty list with no warning. A body that is not a JSON list gives an empty list and one
// warning.
json parse_rows(const std::string& text, const char* endpoint, MappingReport& report) {
    if (text.empty())
        return json::array();
    json rows = json::parse(text, nullptr, false);
    if (rows.is_discarded() || !rows.is_array()) {
        report.warnings.push_back(std::string("OpenF1's ") + endpoint +
                                  " answer is not a JSON list; going on without it");
        return json::array();
    }
    return rows;
}

std::optional<double> number(const json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Rounds to the nearest integer, as number() accepts any JSON number.
std::optional<int> integer(const json& row, const char* key) {
    const auto value = number(row, key);
    if (!value)
        return std::nullopt;
    return static_cast<int>(std::lround(*value));
}

std::string text(const json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; a missing key, a string or a number all read as false.
bool flag(const json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

// The text form of the rounded driver_number, or empty when there is none. Every lookup by car
// uses this form.
std::string car_number(const json& row) {
    const auto n = integer(row, "driver_number");
    return n ? std::to_string(*n) : std::string();
}

// Seconds from the session's start, which is negative for rows before it. An unreadable date gives
// nullopt.
std::optional<double> session_time(const json& row, const char* key, double start_utc) {
    const auto utc = parse_openf1_date(text(row, key));
    if (!utc)
        return std::nullopt;
    return *utc - start_utc;
}

// Compound names outside these five give no compound rather than passing unknown text on.
std::optional<std::string> known_compound(const std::string& compound) {
    static const std::set<std::string> known = {"SOFT", "MEDIUM", "HARD", "INTERMEDIATE", "WET"};
    if (known.contains(compound))
        return compound;
    return std::nullopt;
}

// ---------------------------------------------------------------- drivers, laps

void read_drivers(const json& rows, Session& session) {
    // Rows without a driver number are skipped. For a repeated number, the first row wins.
    for (const json& row : rows) {
        DriverRecord d;
        d.DriverNumber = car_number(row);
        if (d.DriverNumber.empty() || session.driver_by_number(d.DriverNumber) != nullptr)
            continue;
        d.Abbreviation = text(row, "name_acronym");
        // With no acronym, the car number stands in, so every driver still has a code for laps and
        // warnings.
        if (d.Abbreviation.empty())
            d.Abbreviation = d.DriverNumber;
        d.FullName = text(row, "full_name");
        d.TeamName = text(row, "team_name");
        const std::string colour = text(row, "team_colour");
        // Only exactly six hex digits are accepted; for example, "A1B2C3" becomes "#A1B2C3".
        // Anything else leaves TeamColor unset.
        if (colour.size() == 6 && std::all_of(colour.begin(), colour.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            d.TeamColor = "#" + colour;
        session.driver_numbers.push_back(d.DriverNumber);
        session.drivers.push_back(std::move(d));
    }
}

struct LapSpan {
    double start = 0.0;
    double end = 0.0;
};

// Laps in driver order, each driver's in lap order; spans parallel to laps.
std::vector<LapSpan> read_laps(const json& rows, const json& stints, const json& pits,
                               double start_utc, Session& session) {
    // Laps without a lap_number are dropped here. Laps of cars missing from the drivers list are
    // never read, because the loop below walks drivers.
    std::map<std::string, std::vector<const json*>> by_car;
    for (const json& row : rows)
        if (integer(row, "lap_number"))
            by_car[car_number(row)].push_back(&row);
    std::map<std::string, std::vector<const json*>> stints_by_car;
    for (const json& row : stints)
        stints_by_car[car_number(row)].push_back(&row);
    std::map<std::pair<std::string, int>, const json*> pit_by_lap;
    // A second pit row on the same car and lap replaces the first.
    for (const json& row : pits)
        if (auto lap = integer(row, "lap_number"))
            pit_by_lap[{car_number(row), *lap}] = &row;

    std::vector<LapSpan> spans;
    for (const DriverRecord& driver : session.drivers) {
        // operator[] adds an empty list for drivers with no laps, so they simply add nothing.
        auto& laps = by_car[driver.DriverNumber];
        // Sorting by lap number puts each driver's laps in order. All of one driver's laps are
        // then pushed before the next driver's, which is the grouping read_telemetry depends on.
        std::stable_sort(laps.begin(), laps.end(), [](const json* a, const json* b) {
            return *integer(*a, "lap_number") < *integer(*b, "lap_number");
        });
        for (std::size_t k = 0; k < laps.size(); ++k) {
            const json& row = *laps[k];
            Lap lap;
            lap.Driver = driver.Abbreviation;
            lap.DriverNumber = driver.DriverNumber;
            lap.LapNumber = *integer(row, "lap_number");
            lap.Sector1Time = number(row, "duration_sector_1");
            lap.Sector2Time = number(row, "duration_sector_2");
            lap.Sector3Time = number(row, "duration_sector_3");
            for (std::size_t sector = 0; sector < 3; ++sector) {
                const auto segments = row.find("segments_sector_" + std::to_string(sector + 1));
                if (segments == row.end() || !segments->is_array())
                    continue;
                // Segment codes that are not numbers are kept as 0, so each sector keeps its
                // segment count.
                for (const json& code : *segments)
                    lap.SectorSegments[sector].push_back(
                        code.is_number() ? static_cast<int>(code.get<double>()) : 0);
            }
            lap.LapTime = number(row, "lap_duration");
            // With no lap_duration, the three sector times are summed, but only when all three are
            // present.
            if (!lap.LapTime && lap.Sector1Time && lap.Sector2Time && lap.Sector3Time)
                lap.LapTime = *lap.Sector1Time + *lap.Sector2Time + *lap.Sector3Time;
            lap.LapStartTime = session_time(row, "date_start", start_utc);
            std::optional<double> next_start;
            if (k + 1 < laps.size())
                next_start = session_time(*laps[k + 1], "date_start", start_utc);

            // The first stint whose lap_start to lap_end range covers the lap is used. A missing
            // lap_end leaves the stint open, and a stint without lap_start never matches.
            for (const json* stint : stints_by_car[driver.DriverNumber]) {
                const auto first = integer(*stint, "lap_start");
                const auto last = integer(*stint, "lap_end");
                if (!first || lap.LapNumber < *first || (last && lap.LapNumber > *last))
                    continue;
                lap.Stint = integer(*stint, "stint_number");
                lap.Compound = known_compound(text(*stint, "compound"));
                // For example, a stint starting on lap 10 with tyre age 3 gives lap 12 a tyre life
                // of 3 + 2 + 1 = 6.
                lap.TyreLife =
                    integer(*stint, "tyre_age_at_start").value_or(0) + (lap.LapNumber - *first) + 1;
                break;
            }
            // The pit row of lap N marks the car entering the pit lane on that lap, at the pit
            // row's date.
            if (const auto in = pit_by_lap.find({driver.DriverNumber, lap.LapNumber});
                in != pit_by_lap.end())
                lap.PitInTime = session_time(*in->second, "date", start_utc);
            // The pit row of the previous lap gives the exit time, as entry plus lane duration.
            // For example, entry at 1500 s with lane_duration 22.4 gives PitOutTime 1522.4 on lap
            // N+1.
            if (const auto out = pit_by_lap.find({driver.DriverNumber, lap.LapNumber - 1});
                out != pit_by_lap.end()) {
                if (const auto entered = session_time(*out->second, "date", start_utc))
                    lap.PitOutTime = *entered + number(*out->second, "lane_duration").value_or(0.0);
            }
            // Without a matching pit row, a lap flagged as a pit-out lap is taken to leave the
            // pits at its own start.
            if (!lap.PitOutTime && flag(row, "is_pit_out_lap"))
                lap.PitOutTime = lap.LapStartTime;

            LapSpan span;
            if (lap.LapStartTime) {
                span.start = *lap.LapStartTime;
                // The end is the start plus the lap time, else the next lap's start, else the
                // start plus kLongestLap, so a span is never open-ended.
                span.end = lap.LapTime  ? span.start + *lap.LapTime
                           : next_start ? *next_start
                                        : span.start + kLongestLap;
            } else {
                // A lap with no readable start gets a NaN span, and the telemetry step leaves that
                // lap's telemetry empty.
                span.start = span.end = std::numeric_limits<double>::quiet_NaN();
            }
            spans.push_back(span);
            session.laps.push_back(std::move(lap));
        }
    }
    return spans;
}

// ---------------------------------------------------------------- results

// "+1 LAP" -> "+1 Lap", "+3 LAPS" -> "+3 Laps".
std::string lapped_status(const std::string& gap) {
    // Anything that is not "+" followed by a positive integer means "Finished". An empty string
    // also gives "Finished", which is what a numeric gap or the leader's missing gap becomes
    // through text().
    int laps = 0;
    if (std::sscanf(gap.c_str(), "+%d", &laps) != 1 || laps <= 0)
        return "Finished";
    return "+" + std::to_string(laps) + (laps == 1 ? " Lap" : " Laps");
}

void read_results(const json& rows, bool race, Session& session) {
    for (const json& row : rows) {
        ResultRow r;
        r.DriverNumber = car_number(row);
        if (const DriverRecord* d = session.driver_by_number(r.DriverNumber)) {
            r.Abbreviation = d->Abbreviation;
            r.FullName = d->FullName;
        }
        r.Position = integer(row, "position");
        const auto duration = row.find("duration");
        if (duration != row.end() && duration->is_array()) {
            // The first three numbers of a duration array fill Q1 to Q3 in order. Non-numeric
            // entries, such as null for a driver knocked out, leave that part empty.
            std::optional<Seconds>* parts[] = {&r.Q1, &r.Q2, &r.Q3};
            for (std::size_t i = 0; i < 3 && i < duration->size(); ++i)
                if ((*duration)[i].is_number())
                    *parts[i] = (*duration)[i].get<double>();
        }
        // A disqualification outranks did-not-start, which outranks retirement. In qualifying, a
        // row with none of these flags keeps its Status unset.
        if (flag(row, "dsq"))
            r.Status = "Disqualified";
        else if (flag(row, "dns"))
            r.Status = "Did not start";
        else if (flag(row, "dnf"))
            r.Status = "Retired";
        else if (race)
            r.Status = lapped_status(text(row, "gap_to_leader"));
        session.results.push_back(std::move(r));
    }
    // Rows without a position sort after every real one through the value 1000, and stable_sort
    // keeps the answer's order among them.
    std::stable_sort(session.results.begin(), session.results.end(),
                     [](const ResultRow& a, const ResultRow& b) {
                         return a.Position.value_or(1000) < b.Position.value_or(1000);
                     });
}

// ---------------------------------------------------------------- race control

void read_race_control(const json& rows, double start_utc, Session& session) {
    for (const json& row : rows) {
        if (text(row, "category") == "SessionStatus")
            continue;  // session starts and stops, not messages to the teams
        RaceControlMessage m;
        // A message with no readable date is placed at time 0, so it sorts to the start.
        m.Time = session_time(row, "date", start_utc).value_or(0.0);
        m.Lap = integer(row, "lap_number");
        m.Category = text(row, "category");
        m.Message = text(row, "message");
        if (std::string f = text(row, "flag"); !f.empty())
            m.Flag = f;
        session.race_control_messages.push_back(std::move(m));
    }
    std::stable_sort(
        session.race_control_messages.begin(), session.race_control_messages.end(),
        [](const RaceControlMessage& a, const RaceControlMessage& b) { return a.Time < b.Time; });
}

std::vector<Seconds> qualifying_segment_starts(const json& rows, double start_utc) {
    // Keyed by qualifying phase; each phase keeps the earliest "SESSION STARTED" time, so a
    // restart after a red flag does not move it.
    std::map<int, double> first_start;
    for (const json& row : rows) {
        const auto phase = integer(row, "qualifying_phase");
        if (!phase || text(row, "message") != "SESSION STARTED")
            continue;
        if (const auto t = session_time(row, "date", start_utc)) {
            auto [it, added] = first_start.emplace(*phase, *t);
            if (!added)
                it->second = std::min(it->second, *t);
        }
    }
    std::vector<Seconds> starts;
    // Only phases 2 and 3 are returned, in that order, so the result holds between zero and two
    // starts.
    for (int phase : {2, 3})
        if (const auto it = first_start.find(phase); it != first_start.end())
            starts.push_back(it->second);
    return starts;
}

void read_weather(const json& rows, double start_utc, Session& session) {
    if (rows.empty())
        return;
    std::vector<const json*> ordered;
    // Rows without a readable date are dropped before sorting, so the dereferences in the
    // comparator and below are safe.
    for (const json& row : rows)
        if (session_time(row, "date", start_utc))
            ordered.push_back(&row);
    std::stable_sort(ordered.begin(), ordered.end(), [&](const json* a, const json* b) {
        return *session_time(*a, "date", start_utc) < *session_time(*b, "date", start_utc);
    });
    if (ordered.empty())
        return;
    WeatherTable table;
    // The first pass finds the column's first value, and a column with no values at all is left
    // unset. The second pass carries the last value forward. Rows before the first value take that
    // first value, so [null, 20, null, 21] becomes [20, 20, 20, 21].
    const auto column = [&](const char* key) -> std::optional<std::vector<double>> {
        std::vector<double> values;
        std::optional<double> last;
        for (const json* row : ordered)
            if (const auto v = number(*row, key); v && !last)
                last = v;
        if (!last)
            return std::nullopt;
        for (const json* row : ordered) {
            if (const auto v = number(*row, key))
                last = v;
            values.push_back(*last);
        }
        return values;
    };
    for (const json* row : ordered)
        table.Time.push_back(*session_time(*row, "date", start_utc));
    table.AirTemp = column("air_temperature");
    table.TrackTemp = column("track_temperature");
    table.Humidity = column("humidity");
    table.Pressure = column("pressure");
    table.WindSpeed = column("wind_speed");  // m/s, as OpenF1 gives it
    table.WindDirection = column("wind_direction");
    // Any rainfall reading above zero counts as wet.
    if (const auto rain = column("rainfall")) {
        std::vector<bool> wet;
        for (double v : *rain)
            wet.push_back(v > 0.0);
        table.Rainfall = std::move(wet);
    }
    session.weather = std::move(table);
}

// ---------------------------------------------------------------- telemetry

struct CarRow {
    // Time in seconds since the session start; the channels are floats, and a missing reading is
    // NaN.
    double t = 0;
    float speed = 0, gear = 0, throttle = 0, brake = 0, drs = 0;
};
struct PositionRow {
    double t = 0;
    float x = 0, y = 0;
};

// Integers and doubles both become double; any other value gives NaN, which the readers below use
// to drop rows.
double number_of(simdjson::dom::element value) {
    double d = 0;
    if (value.get_double().get(d) == simdjson::SUCCESS)
        return d;
    int64_t i = 0;
    if (value.get_int64().get(i) == simdjson::SUCCESS)
        return static_cast<double>(i);
    return std::numeric_limits<double>::quiet_NaN();
}

// Reads every body's rows with f(object, t); rows without a readable date are
// skipped. Returns false when some body is not a JSON list.
template <class F>
bool for_each_row(simdjson::dom::parser& parser, const std::vector<std::string>& bodies,
                  double start_utc, F f) {
    // One bad body does not stop the rest: ok turns false, and the other bodies' rows are still
    // read.
    bool ok = true;
    for (const std::string& body : bodies) {
        simdjson::dom::array rows;
        // The parser is reused for each body, so elements from one body must not be kept once the
        // next is parsed; the callbacks copy numbers out straight away.
        if (parser.parse(body).get_array().get(rows) != simdjson::SUCCESS) {
            ok = false;
            continue;
        }
        for (simdjson::dom::element row : rows) {
            simdjson::dom::object object;
            std::string_view date;
            // Rows that are not objects or have no date string are skipped without a warning.
            if (row.get_object().get(object) != simdjson::SUCCESS ||
                object["date"].get_string().get(date) != simdjson::SUCCESS)
                continue;
            const auto utc = parse_openf1_date(date);
            if (utc)
                f(object, *utc - start_utc);
        }
    }
    return ok;
}

// Sorts by time and keeps only the first row at each time, in body order, so overlapping answers
// do not double samples. The time fields of lap_telemetry's binary searches depend on this order.
template <class Row>
void sort_unique(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.t < b.t; });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const Row& a, const Row& b) { return a.t == b.t; }),
               rows.end());
}

std::vector<CarRow> read_car_rows(simdjson::dom::parser& parser,
                                  const std::vector<std::string>& bodies, double start_utc,
                                  bool& ok) {
    std::vector<CarRow> rows;
    ok = for_each_row(parser, bodies, start_utc, [&](simdjson::dom::object o, double t) {
        CarRow r;
        r.t = t;
        r.speed = static_cast<float>(number_of(o["speed"]));
        r.gear = static_cast<float>(number_of(o["n_gear"]));
        r.throttle = static_cast<float>(number_of(o["throttle"]));
        // Any positive brake reading becomes 1 and anything else becomes 0, including NaN.
        r.brake = number_of(o["brake"]) > 0 ? 1.0f : 0.0f;
        r.drs = static_cast<float>(number_of(o["drs"]));
        // Rows without a speed are dropped, so every kept row has a speed value.
        if (!std::isnan(r.speed))
            rows.push_back(r);
    });
    sort_unique(rows);
    return rows;
}

std::vector<PositionRow> read_position_rows(simdjson::dom::parser& parser,
                                            const std::vector<std::string>& bodies,
                                            double start_utc, bool& ok) {
    std::vector<PositionRow> rows;
    ok = for_each_row(parser, bodies, start_utc, [&](simdjson::dom::object o, double t) {
        const double x = number_of(o["x"]), y = number_of(o["y"]), z = number_of(o["z"]);
        // A location of exactly (0, 0, 0) is treated as no position fix and dropped, as are rows
        // missing x or y.
        if (std::isnan(x) || std::isnan(y) || (x == 0 && y == 0 && z == 0))
            return;  // no fix
        rows.push_back({t, static_cast<float>(x), static_cast<float>(y)});
    });
    sort_unique(rows);
    return rows;
}

// Speed from successive locations (decimetres per second to km/h), for a car
// whose car data is missing: order and distance still work.
std::vector<CarRow> car_rows_from_positions(const std::vector<PositionRow>& positions) {
    std::vector<CarRow> rows;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        CarRow r;
        r.t = positions[i].t;
        if (i > 0) {
            const double dt = positions[i].t - positions[i - 1].t;
            const double d = std::hypot(positions[i].x - positions[i - 1].x,
                                        positions[i].y - positions[i - 1].y);
            // Position units are divided by 10 to get metres, by dt to get m/s, then multiplied by
            // 3.6 for km/h. For example, 100 units in 0.25 s gives 10 / 0.25 * 3.6 = 144 km/h. The
            // first row stays at 0, and a zero dt repeats the previous speed. Gear, throttle,
            // brake and DRS stay 0.
            r.speed = dt > 0 ? static_cast<float>(d / 10.0 / dt * 3.6) : rows.back().speed;
        }
        rows.push_back(r);
    }
    return rows;
}

Telemetry lap_telemetry(const std::vector<CarRow>& car, const std::vector<PositionRow>& pos,
                        const LapSpan& span) {
    Telemetry tel;
    const auto by_time = [](const CarRow& r, double t) { return r.t < t; };
    // Takes the samples with start <= t < end, so a sample exactly at the boundary belongs to the
    // next lap.
    const auto first = std::lower_bound(car.begin(), car.end(), span.start, by_time);
    const auto last = std::lower_bound(car.begin(), car.end(), span.end, by_time);
    if (last <= first)
        return tel;
    const auto n = static_cast<std::size_t>(last - first);
    tel.SessionTime.reserve(n);
    std::vector<double> drs;
    drs.reserve(n);
    for (auto* v : {&tel.X, &tel.Y, &tel.Speed, &tel.nGear, &tel.Throttle, &tel.Brake})
        v->reserve(n);
    // p only moves forward through the loop, so matching positions costs one pass per lap.
    auto p = std::lower_bound(pos.begin(), pos.end(), first->t,
                              [](const PositionRow& r, double t) { return r.t < t; });
    for (auto it = first; it != last; ++it) {
        while (p != pos.end() && p->t < it->t)
            ++p;
        double x = 0, y = 0;
        if (!pos.empty()) {
            // Past the last fix, the last position is held. Before the first fix or at an exact
            // time, the fix itself is used; otherwise x and y are interpolated between the two
            // fixes around the sample. For example, fixes at 10.0 s (x 0) and 10.4 s (x 40) give a
            // sample at 10.1 s f = 0.25 and x 10. With no fixes at all, x and y are 0.
            if (p == pos.end()) {
                x = pos.back().x, y = pos.back().y;
            } else if (p == pos.begin() || p->t == it->t) {
                x = p->x, y = p->y;
            } else {
                const PositionRow& a = *(p - 1);
                const double f = (it->t - a.t) / (p->t - a.t);
                x = a.x + (p->x - a.x) * f;
                y = a.y + (p->y - a.y) * f;
            }
        }
        tel.SessionTime.push_back(it->t);
        tel.X.push_back(x);
        tel.Y.push_back(y);
        tel.Speed.push_back(it->speed);
        tel.nGear.push_back(it->gear);
        tel.Throttle.push_back(it->throttle);
        tel.Brake.push_back(it->brake);
        drs.push_back(it->drs);
    }
    tel.DRS = std::move(drs);
    // Called with the lap's start time on the completed columns.
    measure_lap(tel, span.start);
    return tel;
}

std::string list_of(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& c : codes)
        out += (out.empty() ? "" : ", ") + c;
    return out;
}

struct CarOutcome {
    // has_car and has_location record whether any usable rows were read. readable turns false if
    // any body failed to parse, and samples counts what was written into the laps.
    bool has_car = false, has_location = false, readable = true;
    std::size_t samples = 0;
};

// Parses one car's answers and fills its laps' telemetry (laps [first, last)).
CarOutcome car_telemetry(simdjson::dom::parser& parser, const SessionAnswers& answers,
                         const std::string& number, const std::vector<LapSpan>& spans,
                         std::size_t first, std::size_t last, double start_utc,
                         std::vector<Telemetry>& out) {
    // A car with no answers for an endpoint gets a shared empty list, which gives no rows and no
    // parse failure.
    const auto body_list = [&](const auto& map) -> const std::vector<std::string>& {
        static const std::vector<std::string> none;
        const auto it = map.find(number);
        return it == map.end() ? none : it->second;
    };
    CarOutcome outcome;
    bool car_ok = true, pos_ok = true;
    std::vector<CarRow> car = read_car_rows(parser, body_list(answers.car_data), start_utc, car_ok);
    const std::vector<PositionRow> pos =
        read_position_rows(parser, body_list(answers.location), start_utc, pos_ok);
    outcome.readable = car_ok && pos_ok;
    outcome.has_car = !car.empty();
    outcome.has_location = !pos.empty();
    // Without car data, speeds are derived from the locations, so the car still has order and
    // distance; has_car stays false so the warning is still given.
    if (car.empty())
        car = car_rows_from_positions(pos);
    for (std::size_t i = first; i < last; ++i) {
        // Laps with a NaN span get no telemetry, and their slots in out stay empty.
        if (std::isnan(spans[i].start))
            continue;
        out[i] = lap_telemetry(car, pos, spans[i]);
        outcome.samples += out[i].size();
    }
    return outcome;
}

void read_telemetry(const SessionAnswers& answers, const std::vector<LapSpan>& spans,
                    double start_utc, Session& session, MappingReport& report) {
    std::vector<Telemetry> samples_by_lap(session.laps.size());
    // Laps are grouped by driver in driver order: each driver's range.
    const std::size_t n_drivers = session.drivers.size();
    // first[d] to first[d + 1] is driver d's range of laps. It relies on read_laps having pushed
    // laps grouped by driver in the same driver order; for example, 3 laps for the first driver
    // and 2 for the second give 0, 3, 5.
    std::vector<std::size_t> first(n_drivers + 1, 0);
    for (std::size_t d = 0, i = 0; d < n_drivers; ++d) {
        first[d] = i;
        while (i < session.laps.size() &&
               session.laps[i].DriverNumber == session.drivers[d].DriverNumber)
            ++i;
        first[d + 1] = i;
    }
    // Two workers (the parsing is the bulk of a load); each car's laps are
    // written by one worker only.
    std::vector<CarOutcome> outcomes(n_drivers);
    // Both threads take driver indexes from this counter, so each car is parsed exactly once and
    // by one thread. Each then writes only its own outcomes[d] and its own range of
    // samples_by_lap, which is why no lock is needed.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each thread has its own parser, because one simdjson parser cannot be shared between
        // threads.
        simdjson::dom::parser parser;
        for (std::size_t d; (d = next++) < n_drivers;)
            outcomes[d] = car_telemetry(parser, answers, session.drivers[d].DriverNumber, spans,
                                        first[d], first[d + 1], start_utc, samples_by_lap);
    };
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            work();
        } catch (...) {
            // An exception in the helper is stored and rethrown after join, so a failed parse
            // reaches the caller instead of ending the program.
            failure = std::current_exception();
        }
    });
    work();
    helper.join();
    if (failure)
        std::rethrow_exception(failure);
    session.lap_telemetry = std::move(samples_by_lap);

    std::vector<std::string> no_car, no_location, unreadable;
    bool any_car = false, any_location = false;
    for (std::size_t d = 0; d < n_drivers; ++d) {
        const CarOutcome& o = outcomes[d];
        const std::string& code = session.drivers[d].Abbreviation;
        // Cars are listed by abbreviation in driver order. The any_ flags decide between one
        // warning for the whole session and a list of the cars affected.
        any_car = any_car || o.has_car;
        any_location = any_location || o.has_location;
        if (!o.has_car)
            no_car.push_back(code);
        if (!o.has_location)
            no_location.push_back(code);
        if (!o.readable)
            unreadable.push_back(code);
        report.telemetry_samples += o.samples;
    }
    if (!any_car && !any_location)
        throw TimingError(
            "OpenF1 has neither car data nor car locations for this session, so it cannot be "
            "replayed (known for some sessions, such as the 2025 Dutch GP)");
    if (!any_location)
        report.warnings.push_back(
            "OpenF1 has no car locations for this session: replaying the order and laps without "
            "the track map");
    else if (!no_location.empty())
        report.warnings.push_back("OpenF1 has no car locations for " + list_of(no_location));
    if (!any_car)
        report.warnings.push_back(
            "OpenF1 has no car data for this session: speeds come from the car locations; "
            "gear, throttle and brake are missing");
    else if (!no_car.empty())
        report.warnings.push_back("OpenF1 has no car data for " + list_of(no_car));
    if (!unreadable.empty())
        report.warnings.push_back("Some OpenF1 telemetry answers were unreadable for " +
                                  list_of(unreadable));
}

}  // namespace

std::optional<double> parse_openf1_date(std::string_view text) {
    double offset = 0.0;
    if (text.size() > 19) {
        // The search starts after "YYYY-MM-DDTHH:MM:SS", so the dashes in the date are not taken
        // for a zone sign. Fractional seconds before the zone are left for parse_utc.
        const std::size_t sign = text.find_first_of("+-", 19);
        if (sign != std::string_view::npos) {
            // "HH:MM" (read by hand: this runs for every telemetry row).
            const std::string_view zone = text.substr(sign + 1);
            const auto digit = [&](std::size_t i) { return zone[i] >= '0' && zone[i] <= '9'; };
            // A zone that is not exactly HH:MM makes the whole date unreadable rather than
            // guessing an offset.
            if (zone.size() != 5 || zone[2] != ':' || !digit(0) || !digit(1) || !digit(3) ||
                !digit(4))
                return std::nullopt;
            const int hours = (zone[0] - '0') * 10 + (zone[1] - '0');
            const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
            offset = (hours * 3600.0 + minutes * 60.0) * (text[sign] == '-' ? -1.0 : 1.0);
            text = text.substr(0, sign);
        }
    }
    const auto utc = archive::parse_utc(text);
    if (!utc)
        return std::nullopt;
    // Local time minus its offset gives UTC. For example, "2024-05-05T20:00:00+02:00" gives the
    // UTC time for 18:00, and a text with no zone is taken as UTC.
    return *utc - offset;
}

std::vector<TrackStatusRow> track_status_from_race_control(std::string_view race_control_json,
                                                           double start_utc) {
    // A body that fails to parse or is not a list gives no track status at all, and adds no
    // warning.
    json rows = json::parse(race_control_json, nullptr, false);
    if (rows.is_discarded() || !rows.is_array())
        return {};
    std::vector<std::pair<double, const json*>> ordered;
    for (const json& row : rows)
        if (const auto t = session_time(row, "date", start_utc))
            ordered.emplace_back(*t, &row);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Only one neutralisation state is tracked at a time. The latest DEPLOYED or VIRTUAL ...
    // ENDING message replaces the previous one, and only a whole-track green or clear flag resets
    // it.
    enum class Neutral { none, safety_car, vsc, vsc_ending };
    Neutral neutral = Neutral::none;
    bool red = false, track_yellow = false;
    std::set<int> yellow_sectors;
    std::vector<TrackStatusRow> out;
    for (const auto& [t, row_ptr] : ordered) {
        const json& row = *row_ptr;
        const std::string category = text(row, "category");
        const std::string f = text(row, "flag");
        const std::string message = text(row, "message");
        const std::string scope = text(row, "scope");
        if (category == "Flag") {
            if (f == "RED") {
                red = true;
            } else if ((f == "GREEN" || f == "CLEAR") && scope != "Sector") {
                red = track_yellow = false;
                yellow_sectors.clear();
                neutral = Neutral::none;
            } else if (f == "CLEAR" && scope == "Sector") {
                if (const auto s = integer(row, "sector"))
                    yellow_sectors.erase(*s);
            } else if (f == "YELLOW" || f == "DOUBLE YELLOW") {
                // Sector yellows are tracked per sector number and cleared one by one. A
                // track-wide yellow lasts until a whole-track green or clear.
                if (scope == "Sector") {
                    if (const auto s = integer(row, "sector"))
                        yellow_sectors.insert(*s);
                } else if (scope == "Track") {
                    track_yellow = true;
                }
            }
        } else if (category == "SafetyCar") {
            const bool virtual_sc = message.find("VIRTUAL") != std::string::npos;
            // Safety-car messages with neither DEPLOYED nor VIRTUAL ... ENDING leave the state as
            // it is, including the ending of a full safety car.
            if (message.find("DEPLOYED") != std::string::npos)
                neutral = virtual_sc ? Neutral::vsc : Neutral::safety_car;
            else if (virtual_sc && message.find("ENDING") != std::string::npos)
                neutral = Neutral::vsc_ending;
        } else if (category == "SessionStatus" && message == "SESSION STARTED") {
            red = false;  // a restart after a red flag
        }
        // Red outranks the safety car, which outranks the VSC, then the VSC ending, then any
        // yellow; "1" is left when none of these holds.
        const std::string status = red                                         ? "5"
                                   : neutral == Neutral::safety_car            ? "4"
                                   : neutral == Neutral::vsc                   ? "6"
                                   : neutral == Neutral::vsc_ending            ? "7"
                                   : (track_yellow || !yellow_sectors.empty()) ? "2"
                                                                               : "1";
        const bool starts = category == "SessionStatus" && message == "SESSION STARTED";
        // A row is emitted only when the status changes. The first row is emitted only if it is
        // not "1", or if it is a session start. For example, SESSION STARTED, a yellow in sector
        // 2, then a clear in sector 2 gives "1", "2", "1".
        if (out.empty() ? (status != "1" || starts) : out.back().Status != status)
            out.push_back({t, status});
    }
    return out;
}

// A gap value of `intervals`: seconds, a "+1 LAP" text, or null (the leader
// for the gap to the leader, nothing for the interval).
std::optional<FeedGap> interval_value(const json& row, const char* key, bool null_is_leader) {
    const auto it = row.find(key);
    if (it == row.end())
        return std::nullopt;
    if (it->is_number()) {
        FeedGap gap;
        gap.Value = it->get<double>();
        return gap;
    }
    if (it->is_string())
        return parse_feed_gap(it->get<std::string>());
    // A null gap to the leader marks the leader; a null interval gives no value.
    if (it->is_null() && null_is_leader) {
        FeedGap leader;
        leader.Leader = true;
        return leader;
    }
    return std::nullopt;
}

void read_intervals(const json& rows, double start_utc, Session& session) {
    for (const json& row : rows) {
        // Rows for cars not in the drivers list, or without a readable date, are dropped.
        const DriverRecord* driver = session.driver_by_number(car_number(row));
        const auto t = session_time(row, "date", start_utc);
        if (driver == nullptr || !t)
            continue;
        session.gaps.push_back({driver->Abbreviation, *t,
                                interval_value(row, "gap_to_leader", true),
                                interval_value(row, "interval", false)});
    }
    // Sorted by time; stable_sort keeps the answer's order for samples at the same time.
    std::stable_sort(session.gaps.begin(), session.gaps.end(),
                     [](const GapSample& a, const GapSample& b) { return a.Time < b.Time; });
}

std::shared_ptr<Session> build_session(const SessionAnswers& answers, const MappingContext& context,
                                       MappingReport& report) {
    auto session = std::make_shared<Session>();
    session->year = context.year;
    session->kind = context.kind;
    session->name = context.name;
    session->event = context.event;
    // Every kind for which is_qualifying is false is handled as a race here: it gets result
    // statuses, TotalLaps and intervals.
    const bool race = !is_qualifying(context.kind);

    // Drivers must come first, because read_laps, read_results, read_intervals and read_telemetry
    // all find cars through session.drivers.
    read_drivers(parse_rows(answers.drivers, "drivers", report), *session);
    if (session->drivers.empty())
        throw TimingError("OpenF1 has no drivers for this session, so it cannot be replayed");
    // Parsed once and shared by read_race_control and the qualifying segment starts, so a broken
    // race_control body warns only once.
    const json race_control = parse_rows(answers.race_control, "race_control", report);
    const auto spans = read_laps(
        parse_rows(answers.laps, "laps", report), parse_rows(answers.stints, "stints", report),
        parse_rows(answers.pit, "pit", report), context.start_utc, *session);
    if (session->laps.empty())
        throw TimingError("OpenF1 has no laps for this session, so it cannot be replayed");
    read_results(parse_rows(answers.session_result, "session_result", report), race, *session);
    // Uses the raw text, with "[]" when the answer is empty, so an absent answer gives no track
    // status rather than a parse failure.
    session->track_status = track_status_from_race_control(
        answers.race_control.empty() ? "[]" : answers.race_control, context.start_utc);
    read_race_control(race_control, context.start_utc, *session);
    read_weather(parse_rows(answers.weather, "weather", report), context.start_utc, *session);
    if (is_qualifying(context.kind))
        session->segment_starts = qualifying_segment_starts(race_control, context.start_utc);
    if (race) {
        // TotalLaps is the highest lap number of any car, so a lapped car does not lower it.
        int total = 0;
        for (const Lap& lap : session->laps)
            total = std::max(total, lap.LapNumber);
        session->TotalLaps = total;
    }

    // Intervals are read only when they were fetched, which load_session does only for
    // non-qualifying kinds.
    if (race && !answers.intervals.empty())
        read_intervals(parse_rows(answers.intervals, "intervals", report), context.start_utc,
                       *session);
    // Telemetry comes last: it needs the lap spans, and it may throw when the session has neither
    // car data nor locations.
    read_telemetry(answers, spans, context.start_utc, *session, report);
    // The track's rotation is taken from the fastest lap's telemetry only when that lap has
    // samples; otherwise circuit_info.rotation is left unchanged.
    if (const auto fastest = session->fastest_lap();
        fastest && !session->lap_telemetry[*fastest].empty())
        session->circuit_info.rotation = principal_axis_rotation(session->lap_telemetry[*fastest]);
    return session;
}

}  // namespace tarvella::timing::openf1
