#pragma once
// The race record builder, and the computed-data file it is kept in. Reads
// no settings and prints nothing itself: the folder and the reporter come in
// PreparationOptions (see session_service.h for the start-up path).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reporter.h"
#include "records/race_record.h"
#include "records/race_record_file.h"
#include "timing/session.h"
#include "timing/source.h"

namespace tarvella {

// A colour that is not "#RRGGBB" becomes white, with a line to `report`.
std::map<std::string, Rgb> get_driver_colors(const timing::Session& session,
                                             const Reporter& report = {});
double get_circuit_rotation(const timing::Session& session);  // degrees

// How a record (race or qualifying) is prepared: everything the builders
// need from the settings and the command line, so they read neither.
struct PreparationOptions {
    bool refresh_data = false;  // rebuild even when a valid file exists (--refresh-data)
    std::filesystem::path computed_data_folder = "computed_data";
    std::size_t max_workers = 0;  // 0: one per hardware thread
    Reporter report;              // progress and warnings; empty: standard output
    // Whether a replay window opens afterwards: its "The replay should begin
    // in a new window shortly" lines are said only then (not for exports).
    bool window_follows = true;
    // How the frames of the opened record file are cached (an export of one
    // picture has nothing to decode ahead).
    FrameCacheOptions frame_cache;
};

// The race record: from the computed-data file when it is valid (and
// refresh_data is off), else built and stored. Its progress lines ("Loaded
// precomputed ...", "Saving to cache file...", ...) go to options.report.
// Throws std::runtime_error("No valid telemetry data found for any driver",
// followed by which car streams the session lacks).
RaceRecord get_race_telemetry(const timing::Session& session, SessionKind kind = SessionKind::Race,
                              const PreparationOptions& options = {});

// The same record with its frames in a store (records/frame_store.h): the
// file opened to be read a segment at a time when it is valid, else the
// record built, stored and opened again (its frames held in memory only
// when the file could not be written). Says the same lines as
// get_race_telemetry; `record.frames` is empty.
RaceRecordFrames get_race_telemetry_frames(const timing::Session& session,
                                           SessionKind kind = SessionKind::Race,
                                           const PreparationOptions& options = {});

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
    Reporter report;  // the build's, shared by every task
};

// One pool task: the driver's telemetry, or absent when it has none.
std::optional<DriverTelemetry> _process_single_driver(const DriverTask& task);

// Told the wall time of each step of a build as it ends ("join_laps",
// "resample", ...), for benchmarks. Called on the building thread.
using BuildStepTimer = std::function<void(std::string_view step, double seconds)>;

// Builds the record from a loaded session (no file involved), running the
// per-driver tasks on min(max_workers, drivers) threads (0 = one per hardware
// thread). The build's progress lines go to `report`.
RaceRecord build_race_record(const timing::Session& session, std::size_t max_workers = 0,
                             const Reporter& report = {}, const BuildStepTimer& step_timer = {});

// Told each stretch of frames a build has finished, in order from frame 0,
// on one of the build's threads (one call at a time); it may move the frames
// out. Whatever it throws ends the build.
using RaceFrameSink = std::function<void(std::vector<Frame>& frames)>;

// Told, before the first stretch goes to the sink, how many frames the
// build makes and the weather track their weather follows (the record's
// `weather`), so that a file writer can make room once and store each
// frame's weather as the track's (RaceRecordFileWriter::plan).
using RaceFramePlan = std::function<void(std::size_t frames, const WeatherTrack& weather)>;

// build_race_record without holding the race's frames: each stretch of
// about a thousand frames goes to `sink` once it is in running order, and
// the record returned has every table but no frames. Only the stretches the
// workers are on are held at once.
RaceRecord build_race_record_streamed(const timing::Session& session, const RaceFrameSink& sink,
                                      std::size_t max_workers = 0, const Reporter& report = {},
                                      const BuildStepTimer& step_timer = {},
                                      const RaceFramePlan& planned = {});

// "{event_name}_{cache_suffix}_telemetry.trec" inside `folder`, event_name
// being the session's text form with spaces (and path separators) made "_".
std::filesystem::path computed_data_file_path(const timing::Session& session,
                                              const std::string& cache_suffix,
                                              const std::filesystem::path& folder);

// "sprint" for the sprint, "race" otherwise: the race record file's suffix
// and the word of its "Loaded precomputed ..." line.
std::string race_cache_suffix(SessionKind kind);

// computed_data_file_path with race_cache_suffix(kind).
std::filesystem::path race_record_file_path(const timing::Session& session, SessionKind kind,
                                            const std::filesystem::path& folder);

}  // namespace tarvella
