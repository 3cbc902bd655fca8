#pragma once
// The timing source that reads OpenF1's web service (sessions from 2023 on,
// no subscription needed): the season's meetings and sessions for the
// schedule; per session the drivers, laps, stints, pit stops, race control,
// weather and results, then car data and car locations per driver in time
// windows of kTelemetryWindow, so that no answer is huge.
//
// Every answer is cached under the cache folder (see openf1_client.h): a
// session loads offline the second time. The running season's meetings and
// sessions are asked again when their cached copy is older than
// kSeasonListMaxAge, or when the round or session asked for is not in it. Errors are TimingError
// with a message naming what failed or what data is missing.
//
// Threads: one load at a time per source object.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "timing/openf1/openf1_client.h"
#include "timing/source.h"

namespace tarvella::timing::openf1 {

// Car data and locations are asked for in windows of this length.
inline constexpr std::chrono::minutes kTelemetryWindow{30};
// How long the running season's cached meetings and sessions are trusted.
inline constexpr std::chrono::hours kSeasonListMaxAge{12};

class Openf1Source : public Source {
  public:
    explicit Openf1Source(ClientSettings settings);

    std::string name() const override { return "openf1"; }
    std::vector<ScheduleEvent> event_schedule(int year) override;
    std::shared_ptr<const Session> load_session(int year, int round_number,
                                                SessionKind kind) override;
    void set_cache_dir(const std::filesystem::path& folder) override;
    void set_refresh_downloads(bool refresh) override { settings_.refresh = refresh; }

    // Network requests and bytes of the last load_session (0 when all cached).
    std::size_t last_network_requests() const { return last_requests_; }

  private:
    ClientSettings settings_;
    std::size_t last_requests_ = 0;
};

// The car_data and location queries of one session: per driver, windows of
// kTelemetryWindow over the time its laps cover. Throws TimingError when the
// laps answer is not a JSON list.
std::vector<std::pair<std::string, Query>> telemetry_queries(
    const std::string& session_key, const std::vector<std::string>& driver_numbers,
    const std::string& laps_json);

// The source for the program's options: `openf1_url` (empty: the public
// base), `openf1_token`, the cache folder, and progress lines through `report`.
std::unique_ptr<Openf1Source> make_openf1_source(const SourceOptions& options);

}  // namespace tarvella::timing::openf1
