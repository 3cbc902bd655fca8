#pragma once
// The qualifying record of a qualifying or sprint-qualifying session: the
// classification and every driver's fastest lap of each segment, built on a
// pool of worker threads (one task per driver) and kept in a computed-data
// file beside the race records.
//
// Threads: every function here only reads the session, so several threads
// may call them at once (the pool workers, the qualifying window's loader).
// Progress lines go to the Reporter given (standard output when empty).

#include <array>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/reporter.h"
#include "records/quali_record.h"
#include "records/race_telemetry.h"
#include "timing/session.h"

namespace tarvella {

// A driver and segment without a usable lap, or a segment name that is not
// one. _process_quali_driver turns it into an empty segment record.
class QualiSegmentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The classification: one row per results-table row that has a Position.
std::vector<QualiResultRow> get_qualifying_results(const timing::Session& session);

// The driver's fastest lap of the segment ("Q1", "Q2" or "Q3") on the 25 fps
// clock. Throws QualiSegmentError naming what is missing. A fastest lap
// without telemetry (or without its Time column) gives an empty record, and
// one whose columns disagree in length an empty record and a line to `report`.
SegmentRecord get_driver_quali_telemetry(const timing::Session& session,
                                         const std::string& driver_code,
                                         const std::string& quali_segment,
                                         const Reporter& report = {});

struct QualiDriverTask {
    const timing::Session* session = nullptr;
    std::string driver_code;
    Reporter report;  // the build's, shared by every task
};

struct QualiWorkerResult {
    std::string driver_code;
    std::string driver_full_name;
    std::array<SegmentRecord, 3> driver_telemetry_data;  // Q1, Q2, Q3
};

// One pool task: the driver's three segments, an empty record for each
// segment without a lap.
QualiWorkerResult _process_quali_driver(const QualiDriverTask& task);

// Builds the record from a loaded session (no file involved) on
// min(max_workers, drivers) threads (0 = one per hardware thread).
QualifyingRecord build_quali_record(const timing::Session& session, std::size_t max_workers = 0,
                                    const Reporter& report = {});

// "quali", or "sprintquali" for sprint qualifying.
std::string quali_cache_suffix(SessionKind kind);

// "{event_name}_{cache_suffix}_telemetry.trec" inside `folder`,
// the same name pattern and extension as the race records.
std::filesystem::path quali_record_file_path(const timing::Session& session, SessionKind kind,
                                             const std::filesystem::path& folder);

// The record from its computed-data file when that is valid and
// options.refresh_data is off; else built and stored. A damaged file is
// rebuilt with a message; a file that cannot be written leaves a message and
// the record in memory.
QualifyingRecord get_quali_telemetry(const timing::Session& session,
                                     SessionKind kind = SessionKind::Qualifying,
                                     const PreparationOptions& options = {});

}  // namespace tarvella
