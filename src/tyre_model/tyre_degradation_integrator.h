#pragma once
// Adapter between the tyre model and the race replay: fits one model on the
// session's laps table while the race window is built, then answers tyre
// health per driver and replay frame, caching one record per driver, lap and
// condition so the model is asked once per lap rather than once per draw.
//
// Not thread-safe: construction, queries and clear_cache all run on the race
// window's thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/reporter.h"
#include "timing/session.h"
#include "tyre_model/bayesian_tyre_model.h"
#include "tyre_model/tyre_health.h"

namespace tarvella {

class TyreDegradationIntegrator : public TyreHealthProvider {
  public:
    // Without laps_df the session's laps table is used; either may be absent.
    // Progress and errors go to `report` (standard output when empty); the
    // type of an error that stops the fit to `error_report` (the error stream
    // when empty).
    explicit TyreDegradationIntegrator(std::shared_ptr<const timing::Session> session,
                                       std::optional<timing::LapsTable> laps_df = std::nullopt,
                                       Reporter report = {}, Reporter error_report = {});

    // Fits the model on all laps of all drivers; false (after a line to the
    // reporter) when there is no table or the fit raised an error.
    bool initialize_from_session();
    bool is_initialized() const { return _initialized; }

    // Absent when not initialised, when the model has no answer, or on a
    // query error (reported, never cached).
    std::optional<TyreHealthRecord> get_tyre_health(
        std::string_view driver_code, int current_lap,
        std::optional<std::string_view> track_condition = std::nullopt, bool force_refresh = false);

    std::optional<TyreHealthRecord> get_health_for_frame(std::string_view driver_code,
                                                         const Frame& frame_data) override;
    void clear_cache() override { _cache.clear(); }

    const BayesianTyreDegradationModel& model() const { return _model; }
    // For tests and tools; cached records are not refreshed by changes made here.
    BayesianTyreDegradationModel& model() { return _model; }
    std::size_t cache_size() const { return _cache.size(); }

    // Stands for an absent condition in cache keys: those queries let the
    // model read the condition from the laps table.
    static constexpr std::string_view no_condition_key = "NONE";

    std::shared_ptr<const timing::Session> session;

  private:
    const timing::LapsTable* laps() const;

    std::optional<timing::LapsTable> _laps_df;
    Reporter _report;
    Reporter _error_report;
    BayesianTyreDegradationModel _model;
    bool _initialized = false;
    std::map<std::string, TyreHealthRecord, std::less<>> _cache;
};

// "N/A" for an absent record.
std::string format_degradation_text(const std::optional<TyreHealthRecord>& health_data);

}  // namespace tarvella
