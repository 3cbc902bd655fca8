#pragma once
// The start-up path of a replay: loads a session through a timing source and
// prepares its record (read from its computed-data file, or built and
// stored), with every progress and warning line going through one Reporter.
// main builds one SessionService from the command line and the settings
// (app/source_setup.h); the service and the builders under it read neither
// the settings store nor the process's arguments. Not thread-safe: one thread drives a service
// (the record builders run their own worker pools inside a call).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/reporter.h"
#include "records/quali_record.h"
#include "records/race_record.h"
#include "records/race_telemetry.h"
#include "timing/session.h"
#include "timing/session_kind.h"
#include "timing/source.h"

namespace tarvella {

struct SessionServiceOptions {
    std::filesystem::path cache_folder = ".tarvella_cache";  // the source's download cache
    // The source downloads the session again instead of reading its cache.
    bool refresh_downloads = false;
    PreparationOptions preparation;  // refresh, computed-data folder, workers, reporter
};

class SessionService {
  public:
    // `source` must outlive the service. Tells the source whether to
    // download again (options.refresh_downloads).
    SessionService(timing::Source& source, SessionServiceOptions options);

    const SessionServiceOptions& options() const { return options_; }
    const Reporter& reporter() const { return options_.preparation.report; }
    void report(std::string_view line) const { report_line(reporter(), line); }

    // Loads a session in full. Throws timing::TimingError.
    std::shared_ptr<const timing::Session> load_session(int year, int round_number,
                                                        SessionKind kind);

    // Points the source's download cache at the cache folder, creating it.
    // Throws std::filesystem::filesystem_error when it cannot be created.
    void enable_cache();

    // get_race_telemetry / get_quali_telemetry with the service's options.
    RaceRecord race_record(const timing::Session& session, SessionKind kind);
    // get_race_telemetry_frames likewise: the frames read from the file a
    // segment at a time.
    RaceRecordFrames race_record_frames(const timing::Session& session, SessionKind kind);
    QualifyingRecord qualifying_record(const timing::Session& session, SessionKind kind);

    // choose_reference_lap, with the round's qualifying from the source.
    std::optional<timing::Telemetry> reference_lap(const timing::Session& session, int year,
                                                   int round_number);

  private:
    timing::Source& source_;
    SessionServiceOptions options_;
};

// The reference lap for the track map: the fastest lap of the round's
// qualifying (from `load_qualifying`) when its telemetry has a DRS column,
// else the replayed session's fastest lap; absent when neither exists.
// Says which one it took, and why the qualifying lap was not used.
std::optional<timing::Telemetry> choose_reference_lap(
    const timing::Session& session,
    const std::function<std::shared_ptr<const timing::Session>()>& load_qualifying,
    const Reporter& report = {});

}  // namespace tarvella
