/*
 * Builds the qualifying record from a loaded timing session and keeps it in a computed-data file.
 * get_quali_telemetry reads that file unless a refresh is asked for; otherwise it calls
 * build_quali_record. The builder takes the classification, then runs _process_quali_driver for
 * each driver on a thread pool, and that worker calls get_driver_quali_telemetry for each segment.
 * Each segment's fastest lap is resampled onto a DT clock that starts at the lap's first sample.
 * Values are rounded to the precision the record file stores, so encoding them does not throw. DRS
 * zones are found where the resampled DRS code crosses kDrsOpen.
 */
#include "records/quali_telemetry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "lib/numeric.h"
#include "lib/reporter.h"
#include "lib/thread_pool.h"
#include "lib/tyre_compounds.h"
#include "records/quali_record_file.h"
#include "records/race_telemetry.h"

namespace tarvella {
namespace fs = std::filesystem;

namespace {

// Example: round_to(1.23456, 1e3) gives 1.235.
double round_to(double value, double scale) {
    return std::round(value * scale) / scale;
}

// An absent time stays absent; a present one is rounded to the millisecond.
std::optional<double> rounded_ms(const std::optional<double>& seconds) {
    if (!seconds)
        return std::nullopt;
    return round_to(*seconds, 1e3);
}

// A DRS code from this value on means the flap is open.
constexpr double kDrsOpen = 10.0;

}  // namespace

std::vector<QualiResultRow> get_qualifying_results(const timing::Session& session) {
    const auto colors = get_driver_colors(session);
    std::vector<QualiResultRow> rows;
    for (const auto& result : session.results) {
        // Rows without a Position are left out of the classification altogether.
        if (!result.Position)
            continue;
        QualiResultRow row;
        row.code = result.Abbreviation;
        row.full_name = result.FullName;
        row.position = *result.Position;
        // A driver without an entry in the colour map keeps the row's default colour.
        if (const auto it = colors.find(result.Abbreviation); it != colors.end())
            row.color = it->second;
        // Pairs each session Q time with the row's text slot, so one loop fills all three. Each
        // time is rounded to the millisecond before it becomes text.
        const std::optional<double>* times[] = {&result.Q1, &result.Q2, &result.Q3};
        std::optional<std::string>* texts[] = {&row.Q1, &row.Q2, &row.Q3};
        for (std::size_t k = 0; k < 3; ++k) {
            if (*times[k])
                *texts[k] = shortest_seconds_text(round_to(**times[k], 1e3));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

SegmentRecord get_driver_quali_telemetry(const timing::Session& session,
                                         const std::string& driver_code,
                                         const std::string& quali_segment, const Reporter& report) {
    const auto segment = quali_segment_index(quali_segment);
    // An empty index means the name is none of Q1, Q2 or Q3.
    if (!segment)
        throw QualiSegmentError("quali_segment must be 'Q1', 'Q2', or 'Q3'");
    const timing::QualifyingSplit split = session.split_qualifying_laps();
    const auto& segment_laps = split[*segment];
    if (!segment_laps)
        throw QualiSegmentError(quali_segment + " does not exist for this session.");
    std::vector<std::size_t> driver_laps;
    // Collects indices into session.laps. fastest_lap_of picks from these indices, and the same
    // index selects the lap's telemetry.
    for (const auto i : *segment_laps) {
        if (session.laps[i].Driver == driver_code)
            driver_laps.push_back(i);
    }
    if (driver_laps.empty()) {
        throw QualiSegmentError("No laps found for driver '" + driver_code + "' in " +
                                quali_segment);
    }
    const auto fastest = session.fastest_lap_of(driver_laps);
    if (!fastest) {
        throw QualiSegmentError("No valid laps for driver '" + driver_code + "' in " +
                                quali_segment);
    }

    SegmentRecord record;
    // A fastest lap with no telemetry entry yields an empty record rather than an error, and no
    // line is reported.
    if (*fastest >= session.lap_telemetry.size())
        return record;
    const timing::Telemetry& tel = session.lap_telemetry[*fastest];
    if (tel.empty() || !tel.Time)
        return record;
    const std::size_t n = tel.size();
    // Every column must have exactly n samples, and DRS only when it is present. Indexing through
    // order below relies on this.
    const bool consistent = tel.Time->size() == n && tel.X.size() == n && tel.Y.size() == n &&
                            tel.Distance.size() == n && tel.RelativeDistance.size() == n &&
                            tel.Speed.size() == n && tel.nGear.size() == n &&
                            tel.Throttle.size() == n && tel.Brake.size() == n &&
                            (!tel.DRS || tel.DRS->size() == n);
    if (!consistent) {
        report_line(report, "Skipping the fastest " + quali_segment + " lap of driver " +
                                driver_code + ": its telemetry columns have different lengths");
        return record;
    }

    // Samples in time order, one per distinct time.
    const std::vector<double>& time = *tel.Time;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps equal times in their original order, so unique keeps the first sample
    // of each time. Example: times 0.2, 0.1, 0.1 give order [1, 2, 0], and after unique [1, 0].
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return time[a] < time[b]; });
    order.erase(std::unique(order.begin(), order.end(),
                            [&](std::size_t a, std::size_t b) { return time[a] == time[b]; }),
                order.end());
    // Sample times are shifted so the lap starts at 0, matching the ticks.
    const double origin = time[order.front()];
    const double end = time[order.back()];
    auto column = [&](const std::vector<double>& values) {
        std::vector<double> out(order.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            out[k] = values[order[k]];
        return out;
    };
    std::vector<double> sample_t(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        sample_t[k] = time[order[k]] - origin;

    // Ticks k x DT below (end - origin) + DT/2: the last lies within half a
    // tick of the lap's end.
    std::vector<double> ticks;
    // Example with DT of 0.04 s (the 25 fps clock) and a span of 1.0 s: ticks run while t < 1.02,
    // so k goes from 0 to 25 and the last tick is 1.00.
    const double span = end - origin;
    for (std::size_t k = 0;; ++k) {
        const double t = static_cast<double>(k) * DT;
        if (!(t < span + DT / 2))
            break;
        ticks.push_back(t);
    }

    const auto x = numeric::interp(ticks, sample_t, column(tel.X));
    const auto y = numeric::interp(ticks, sample_t, column(tel.Y));
    const auto dist = numeric::interp(ticks, sample_t, column(tel.Distance));
    const auto rel_dist = numeric::interp(ticks, sample_t, column(tel.RelativeDistance));
    // Without a DRS column every tick reads 0, so no zones are found.
    const auto drs = tel.DRS ? numeric::interp(ticks, sample_t, column(*tel.DRS))
                             : std::vector<double>(ticks.size(), 0.0);
    const auto speed = numeric::interp(ticks, sample_t, column(tel.Speed));
    const auto throttle = numeric::interp(ticks, sample_t, column(tel.Throttle));
    const auto brake = numeric::interp(ticks, sample_t, column(tel.Brake));
    // Gear is not interpolated. The loop below picks the stepped value for each tick.
    const auto gears = column(tel.nGear);

    record.frames.resize(ticks.size());
    std::size_t gear_sample = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Gear is a step: the last sample at or before the tick.
        while (gear_sample + 1 < sample_t.size() && sample_t[gear_sample + 1] <= ticks[i])
            ++gear_sample;
        LapFrame& frame = record.frames[i];
        // Rounding to the millisecond lets scaled store t at scale 1000 without throwing.
        frame.t = round_to(ticks[i], 1e3);
        LapTelemetry& v = frame.telemetry;
        v.x = x[i];
        v.y = y[i];
        v.dist = dist[i];
        v.rel_dist = rel_dist[i];
        // Speed and throttle are rounded to tenths, the precision the file stores them at.
        v.speed = round_to(speed[i], 10.0);
        v.throttle = round_to(throttle[i], 10.0);
        // Tenths of the on/off flag, as whole percent steps: 0, 10, ... 100.
        v.brake = std::round(std::clamp(brake[i], 0.0, 1.0) * 10.0) * 10.0;
        v.gear = static_cast<int>(gears[gear_sample]);
        // The cast truncates the interpolated code toward zero.
        v.drs = static_cast<int>(drs[i]);

        if (i > 0) {
            const double p = drs[i - 1], c = drs[i];
            // An upward crossing opens a zone at this tick's distance. A downward crossing closes
            // only the last zone, and only if it is still open. A zone still open at the lap's end
            // keeps no end.
            if (c >= kDrsOpen && p < kDrsOpen) {
                record.drs_zones.push_back({dist[i], std::nullopt});
            } else if (c < kDrsOpen && p >= kDrsOpen && !record.drs_zones.empty() &&
                       !record.drs_zones.back().zone_end) {
                record.drs_zones.back().zone_end = dist[i];
            }
        }
    }

    const timing::Lap& lap = session.laps[*fastest];
    // The last frame's time becomes the official lap time, rounded to the millisecond, so the
    // resampled lap ends at the timed lap time.
    if (lap.LapTime && !record.frames.empty())
        record.frames.back().t = round_to(*lap.LapTime, 1e3);
    record.sector_times = {rounded_ms(lap.Sector1Time), rounded_ms(lap.Sector2Time),
                           rounded_ms(lap.Sector3Time)};
    // A lap without a compound is coded as "UNKNOWN".
    record.compound = tyre_compound_code(lap.Compound ? std::string_view(*lap.Compound)
                                                      : std::string_view("UNKNOWN"));
    return record;
}

QualiWorkerResult _process_quali_driver(const QualiDriverTask& task) {
    const timing::Session& session = *task.session;
    report_line(task.report, "Getting qualifying telemetry for driver: " + task.driver_code);
    QualiWorkerResult result;
    result.driver_code = task.driver_code;
    // The full name stays empty when no driver has this code.
    if (const auto* driver = session.driver_by_code(task.driver_code))
        result.driver_full_name = driver->FullName;
    for (std::size_t k = 0; k < QUALI_SEGMENTS.size(); ++k) {
        try {
            result.driver_telemetry_data[k] = get_driver_quali_telemetry(
                session, task.driver_code, std::string(QUALI_SEGMENTS[k]), task.report);
        } catch (const QualiSegmentError&) {
            result.driver_telemetry_data[k] = SegmentRecord{};
        }
    }
    report_line(task.report, "Finished processing qualifying telemetry for driver: " +
                                 task.driver_code + ", " + result.driver_full_name + ",");
    return result;
}

QualifyingRecord build_quali_record(const timing::Session& session, std::size_t max_workers,
                                    const Reporter& report) {
    QualifyingRecord record;
    record.results = get_qualifying_results(session);

    std::vector<QualiDriverTask> tasks;
    for (const auto& number : session.driver_numbers) {
        // Numbers without a driver record get no task.
        if (const auto* driver = session.driver_by_number(number))
            tasks.push_back({&session, driver->Abbreviation, report});
    }
    report_line(report, "Processing " + std::to_string(tasks.size()) + " drivers in parallel...");
    // Results come back in task order, whatever order the workers finish in.
    auto results = thread_pool::map_in_order(tasks, _process_quali_driver, max_workers);
    for (auto& result : results) {
        // operator[] creates the block. If a code repeats among the tasks, the later result
        // replaces the earlier one's name and segments.
        QualiDriverBlock& block = record.telemetry[result.driver_code];
        block.full_name = std::move(result.driver_full_name);
        for (std::size_t k = 0; k < 3; ++k)
            block.segment(k) = std::move(result.driver_telemetry_data[k]);
    }
    return record;
}

std::string quali_cache_suffix(SessionKind kind) {
    return kind == SessionKind::SprintQualifying ? "sprintquali" : "quali";
}

fs::path quali_record_file_path(const timing::Session& session, SessionKind kind,
                                const fs::path& folder) {
    return computed_data_file_path(session, quali_cache_suffix(kind), folder);
}

QualifyingRecord get_quali_telemetry(const timing::Session& session, SessionKind kind,
                                     const PreparationOptions& options) {
    const auto say = [&](std::string_view line) { report_line(options.report, line); };
    const std::string cache_suffix = quali_cache_suffix(kind);
    const fs::path path = quali_record_file_path(session, kind, options.computed_data_folder);

    // With refresh_data on, the file is never read and the record is always rebuilt and written
    // again.
    if (!options.refresh_data) {
        try {
            QualifyingRecord stored = read_quali_record_file(path);
            say("Loaded precomputed " + cache_suffix + " telemetry data.");
            if (options.window_follows)
                say("The replay should begin in a new window shortly!");
            return stored;
        } catch (const ComputedDataFileError& e) {
            if (const auto line = unusable_computed_data_file_line(path, e))
                say(*line);
        }
    }

    QualifyingRecord record = build_quali_record(session, options.max_workers, options.report);
    try {
        // The folder is created first. Failures here and in the write are caught, and the freshly
        // built record is still returned.
        fs::create_directories(path.parent_path());
        write_quali_record_file(path, record);
    } catch (const std::exception& e) {
        say(std::string("Could not save the computed-data file (") + e.what() +
            "); the replay goes on without it.");
    }
    return record;
}

}  // namespace tarvella
