#pragma once
// Entry points to the timing data for the viewer, and the race record builder.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "f1_data/race_record.h"
#include "timing/session.h"
#include "timing/source.h"

namespace tarvella {

// The timing source picked by the settings (`timing_source`, overridden by
// TARVELLA_TIMING_SOURCE); created on first use.
timing::Source& timing_source();

// Replaces the process's timing source (tests and tools feed their own).
void use_timing_source(std::unique_ptr<timing::Source> source);

// Loads a session in full through the timing source. Throws timing::TimingError.
std::shared_ptr<const timing::Session> load_session(int year, int round_number,
                                                    const std::string& session_type = "R");

// Points the source's download cache at the configured `cache_location`,
// creating the folder.
void enable_cache();

std::map<std::string, Rgb> get_driver_colors(const timing::Session& session);
double get_circuit_rotation(const timing::Session& session);  // degrees

// Where progress and warning lines go, one whole line per call.
using Reporter = std::function<void(std::string_view line)>;

struct RaceTelemetryOptions {
    bool refresh_data = false;  // rebuild even when a valid file exists (--refresh-data)
    Reporter report;            // empty: each line to standard output, as before
};

// The race record: from the computed-data file when it is valid (and
// refresh_data is off), else built and stored. Its own progress lines
// ("Loaded precomputed ...", "Saving to cache file...", ...) go to
// options.report. Throws std::runtime_error("No valid telemetry data found
// for any driver").
RaceRecord get_race_telemetry(const timing::Session& session, const std::string& session_type = "R",
                              const RaceTelemetryOptions& options = {});

// --- The pieces of get_race_telemetry, for tests, tools and benchmarks ---

// One driver's samples joined over all laps, sorted by t. Equal lengths.
struct DriverChannels {
    std::vector<double> t;     // SessionTime, seconds
    std::vector<double> x, y;  // world units
    std::vector<double> dist;  // metres since the lap start
    std::vector<double> rel_dist;
    std::vector<double> lap;
    std::vector<double> tyre;       // compound code
    std::vector<double> tyre_life;  // laps
    std::vector<double> speed, gear, drs, throttle, brake;

    std::size_t size() const { return t.size(); }
};

struct DriverTelemetry {
    std::string code;
    DriverChannels data;
    double t_min = 0;  // seconds, first t
    double t_max = 0;  // seconds, last t
    int max_lap = 0;
};

struct DriverTask {
    std::string driver_number;
    const timing::Session* session = nullptr;
    std::string driver_code;
};

// One pool task: the driver's telemetry, or absent when it has none.
std::optional<DriverTelemetry> _process_single_driver(const DriverTask& task);

// Builds the record from a loaded session (no file involved), running the
// per-driver tasks on min(max_workers, drivers) threads (0 = one per hardware
// thread). Prints the progress lines of the build.
RaceRecord build_race_record(const timing::Session& session, std::size_t max_workers = 0);

// Folder of the computed-data files: the `computed_data_location` setting,
// "computed_data" when it is not a usable path. Relative to the working directory.
std::filesystem::path computed_data_folder();

// "{event_name}_{cache_suffix}_telemetry.trec" inside computed_data_folder(),
// event_name being the session's text form with spaces (and path separators)
// made "_".
std::filesystem::path computed_data_file_path(const timing::Session& session,
                                              const std::string& cache_suffix);

// computed_data_file_path with "sprint" for session "S", "race" otherwise.
std::filesystem::path race_record_file_path(const timing::Session& session,
                                            const std::string& session_type);

}  // namespace tarvella
