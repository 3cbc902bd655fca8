#pragma once
// Where sessions and season schedules come from. main picks one source by
// name (the `timing_source` setting, overridden by TARVELLA_TIMING_SOURCE)
// and hands it everything it needs in SourceOptions: no source reads the
// settings store or the environment.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reporter.h"
#include "timing/session.h"
#include "timing/session_kind.h"

namespace tarvella::timing {

// Raised for a request the source cannot serve: unknown season or round, a
// session the weekend does not have (a sprint asked of a weekend without one).
// The message names what was asked.
class TimingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A session of a weekend as the schedule lists it. Times are seconds since
// 1970-01-01 UTC, absent where the source does not give them.
struct ScheduleSession {
    std::string Name;                 // "Race", "Qualifying", "Practice 1", ...
    std::optional<SessionKind> kind;  // absent for sessions the viewer does not replay
    std::optional<std::int64_t> start_utc;
    std::optional<std::int64_t> end_utc;
};

// One event of a season's schedule, in calendar order.
struct ScheduleEvent {
    int RoundNumber = 0;
    std::string EventName;
    DateTime EventDate;
    std::string Country;
    std::string Location;
    std::string EventFormat;
    bool is_testing = false;
    // Its sessions with their times, where the source lists them.
    std::vector<ScheduleSession> sessions;
};

class Source {
  public:
    virtual ~Source() = default;
    virtual std::string name() const = 0;
    // Events in calendar order, testing events included. Throws TimingError.
    virtual std::vector<ScheduleEvent> event_schedule(int year) = 0;
    // Loads a session in full (laps, telemetry, results, status, weather).
    // Throws TimingError.
    virtual std::shared_ptr<const Session> load_session(int year, int round_number,
                                                        SessionKind kind) = 0;
    // Folder for downloads, used from now on. The caller creates it.
    virtual void set_cache_dir(const std::filesystem::path& folder) = 0;
    // When on, loads download their files again instead of reading the
    // download cache (--refresh-data). Sources without a cache ignore it.
    virtual void set_refresh_downloads(bool /*refresh*/) {}
};

// The EventFormat name of a season's sprint weekends: "sprint" (2021, 2022),
// "sprint_shootout" (2023), "sprint_qualifying" (any other season).
std::string sprint_format(int year);

// Names of the sources this build knows ("demo", "archive", "openf1").
std::vector<std::string> source_names();
// What a person is shown for a source name ("Built-in demo seasons" for
// "demo"); an unknown name is shown as it is.
std::string source_display_name(std::string_view name);

// A token as the user gave it, and where it came from (named in the warning
// when the text is not a token the service takes).
struct GivenToken {
    std::string text;
    std::string origin;  // e.g. "TARVELLA_ARCHIVE_TOKEN", "the archive_token setting"
};

// Everything a source is configured with. The defaults need no settings.
struct SourceOptions {
    std::filesystem::path cache_folder = ".tarvella_cache";  // downloads (created by the caller)
    std::string archive_url;                                 // empty: the official archive
    std::optional<GivenToken> archive_token;                 // the archive's subscription token
    std::string live_url;                     // the live-timing hub; empty: the official one
    std::string circuit_info_url;             // empty: the rotation comes from the fastest lap
    std::string openf1_url;                   // empty: the public service
    std::optional<std::string> openf1_token;  // OpenF1's bearer token
    Reporter report;                          // progress and warnings; empty: standard output
};

// The source with this name; throws TimingError for an unknown name.
std::unique_ptr<Source> make_source(const std::string& name, const SourceOptions& options = {});

}  // namespace tarvella::timing
