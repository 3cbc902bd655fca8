/*
 * Fits one tyre model on a laps table (the copy given at construction, else the session's) and
 * then serves tyre-health queries from it, keyed by driver, lap and condition in a string cache.
 * initialize_from_session must return true before get_tyre_health or get_health_for_frame can
 * return a record; until then both return nothing. Failures are written to the reporters rather
 * than thrown, so callers only see true/false or an absent record.
 */
#include "tyre_model/tyre_degradation_integrator.h"

#include <cstdio>
#include <exception>
#include <typeinfo>
#include <utility>

#include "lib/reporter.h"
#include "lib/text_format.h"

namespace tarvella {

TyreDegradationIntegrator::TyreDegradationIntegrator(
    std::shared_ptr<const timing::Session> session_, std::optional<timing::LapsTable> laps_df,
    Reporter report, Reporter error_report)
    : session(std::move(session_)),
      _laps_df(std::move(laps_df)),
      _report(std::move(report)),
      _error_report(std::move(error_report)) {
    // The model's fit warnings then go to the same reporter as the integrator's progress lines.
    _model.report = _report;
}

// A laps copy given at construction wins over the session's table; nullptr when neither exists.
const timing::LapsTable* TyreDegradationIntegrator::laps() const {
    if (_laps_df)
        return &*_laps_df;
    return session ? &session->laps : nullptr;
}

bool TyreDegradationIntegrator::initialize_from_session() {
    try {
        if (!_laps_df && !session) {
            report_line(_report, "BayesianModel: No session or laps data provided");
            return false;
        }
        const timing::LapsTable* table = laps();
        if (!table || table->empty()) {
            report_line(_report, "BayesianModel: Empty laps dataframe");
            return false;
        }
        report_line(_report, "BayesianModel: Fitting state-space model on " +
                                 std::to_string(table->size()) + " laps...");
        _model.fit(*table);
        // Set whenever fit returns without throwing. A table with no usable lap leaves the model
        // as it was, so it can still be unfitted here; later queries then raise
        // ModelNotFittedError, which get_tyre_health reports.
        _initialized = true;
        report_line(
            _report,
            "BayesianModel: Degradation rates (seconds/lap) (If a set of tyres were not used in "
            "the race, the deg value denoted is the prior assumed in the model):");
        // Printed in the profiles' own order; a rate is the fitted value or, for an unused
        // compound, still the prior.
        for (const TyreProfile& profile : _model.tyre_profiles) {
            if (!_model.shows_profile(profile))
                continue;
            report_line(_report, "  " + profile.name + " (" +
                                     std::string(to_string(profile.category)) +
                                     "): " + format_fixed(profile.degradation_rate, 4));
        }
        return true;
    } catch (const std::exception& e) {
        // One line goes to the progress reporter and a second, carrying the error's type name,
        // goes to the error reporter.
        report_line(_report, std::string("BayesianModel initialization error: ") + e.what());
        // No stack trace in this toolchain; the error's type is the best pointer.
        report_error_line(_error_report, std::string("BayesianModel initialization error (") +
                                             typeid(e).name() + "): " + e.what());
        return false;
    }
}

std::optional<TyreHealthRecord> TyreDegradationIntegrator::get_tyre_health(
    std::string_view driver_code, int current_lap, std::optional<std::string_view> track_condition,
    bool force_refresh) {
    if (!_initialized)
        return std::nullopt;
    // For example, driver VER on lap 12 with no condition gives the key "VER_12_NONE".
    std::string key = std::string(driver_code) + "_" + std::to_string(current_lap) + "_" +
                      std::string(track_condition ? *track_condition : no_condition_key);
    // force_refresh only skips the lookup; a fresh record still overwrites the cached one.
    if (!force_refresh) {
        const auto it = _cache.find(key);
        if (it != _cache.end())
            return it->second;
    }
    try {
        std::optional<TyreHealthRecord> record =
            _model.get_health(driver_code, current_lap, *laps(), track_condition);
        // Absent results are not cached, so the model is asked again on the next call.
        if (record)
            _cache.insert_or_assign(std::move(key), *record);
        return record;
    } catch (const std::exception& e) {
        report_line(_report, "BayesianModel query error for " + std::string(driver_code) + " lap " +
                                 std::to_string(current_lap) + ": " + e.what());
        return std::nullopt;
    }
}

std::optional<TyreHealthRecord> TyreDegradationIntegrator::get_health_for_frame(
    std::string_view driver_code, const Frame& frame_data) {
    if (frame_data.drivers.empty())
        return std::nullopt;
    const DriverEntry* entry = frame_data.driver(driver_code);
    if (!entry)
        return std::nullopt;
    // Replay frames carry no track condition: the model reads it from the laps table.
    return get_tyre_health(driver_code, entry->lap);
}

}  // namespace tarvella
