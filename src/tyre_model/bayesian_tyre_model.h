#pragma once
// State-space model of lap-time loss per tyre compound, fitted once on a
// session's laps table.
//
// Per driver a latent pace alpha (seconds: lap time on the current tyres with
// no fuel and no tyre/track mismatch) moves from lap to lap as
//   alpha' = alpha + rate * abrasion + eta      (same stint)
//   alpha' = reset_pace + eta                    (first lap of a new stint)
// and a lap time is y = alpha + fuel_effect * fuel_kg + mismatch + eps.
// Fitting estimates the track abrasion from long dry slick stints, each
// compound's rate from robust per-stint slopes shrunk toward its prior, and
// per driver the variance of alpha (scalar Kalman variance recursion).
//
// Units: seconds, seconds per lap, kilograms. Progress lines and warnings go
// to standard output. Not thread-safe: one model per race window, used from
// the window's thread only.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/reporter.h"
#include "timing/session.h"
#include "tyre_model/tyre_health.h"

namespace tarvella {

enum class TyreCategory { SLICK, INTER, WET };
enum class TrackCondition { DRY, DAMP, WET };

std::string_view to_string(TyreCategory category);
std::string_view to_string(TrackCondition condition);
// "DRY", "DAMP" and "WET" read as themselves; any other text counts as DRY.
TrackCondition parse_track_condition(std::string_view text);
// The class used for pace resets: DRY for DRY, WET for DAMP and WET.
TrackCondition condition_class(TrackCondition condition);

// Raised by queries on a model that has not been fitted yet.
class ModelNotFittedError : public std::runtime_error {
  public:
    ModelNotFittedError() : std::runtime_error("Model must be fitted before prediction") {}
};

struct TyreProfile {
    // Throws std::invalid_argument for a negative rate or warm-up count.
    TyreProfile(std::string name, TyreCategory category, double degradation_rate, double reset_pace,
                int warmup_laps, std::optional<int> max_analysis_laps, double max_degradation);

    std::string name;  // as written in the laps table's Compound column
    TyreCategory category;
    double degradation_rate;  // s/lap: the prior until a fit, the fitted value after it
    double reset_pace;        // s, latent pace on a fresh tyre
    int warmup_laps;          // laps at the start of a stint that suffer from warm-up
    std::optional<int> max_analysis_laps;  // last LapOnTyre used for the rate; absent = no limit
    double max_degradation;                // s of pace loss at which health reaches 0
};

// HARD, MEDIUM, SOFT, INTERMEDIATE, WET: the order of fitting and printing.
std::vector<TyreProfile> default_tyre_profiles();

// Mismatch penalty in seconds per (tyre category, track condition).
using MismatchTable = std::map<std::pair<TyreCategory, TrackCondition>, double>;
MismatchTable default_mismatch_penalties();

struct StateSpaceConfig {
    double sigma_epsilon = 0.3;        // s, observation noise
    double sigma_eta = 0.1;            // s, latent pace disturbance
    double fuel_effect_prior = 0.032;  // s per kg
    double starting_fuel = 110.0;      // kg at the start of lap 1
    double fuel_burn_rate = 1.6;       // kg per lap
    bool enable_warmup = true;
    bool enable_track_abrasion = true;
    bool debug_logging = false;
    MismatchTable mismatch_penalties = default_mismatch_penalties();
};

// One row of the model's own, prepared copy of the laps table: lap 1, pit
// laps and laps without a time or compound are gone, every condition is one
// of DRY/DAMP/WET, rows are sorted by driver then lap.
struct PreparedLap {
    std::string Driver;
    int LapNumber = 0;
    double LapTimeSeconds = 0.0;
    std::string Compound;
    std::optional<int> Stint;
    tarvella::TrackCondition TrackCondition = tarvella::TrackCondition::DRY;
    double FuelMass = 0.0;  // kg on board during the lap
};
using PreparedLaps = std::vector<PreparedLap>;

// Detail of a next-lap prediction.
struct PredictionDetail {
    double latent_pace = 0.0;     // s, warm-up penalty included
    double predicted_time = 0.0;  // s
    double std_dev = 0.0;         // s
    int health = 0;               // 0..100
    int laps_on_tyre = 0;
    std::string compound;
    std::string category;                // "SLICK", "INTER", "WET"
    double degradation_rate = 0.0;       // s/lap, the profile's
    double effective_degradation = 0.0;  // s/lap, after the abrasion factor
    double track_abrasion = 1.0;
    double mismatch_penalty = 0.0;            // s
    std::string track_condition;              // the condition used
    std::pair<double, double> confidence_95;  // s
};

// All three are absent when no prediction can be made.
struct NextLapPrediction {
    std::optional<double> predicted_time;  // s
    std::optional<double> std_dev;         // s
    std::optional<PredictionDetail> detail;
};

class BayesianTyreDegradationModel {
  public:
    explicit BayesianTyreDegradationModel(std::optional<StateSpaceConfig> config = std::nullopt);

    // Where the fit's progress and warnings go; empty: standard output.
    Reporter report;

    // Fits on the laps table (left unchanged); with a driver code only that
    // driver's rows are used. A table without a usable lap leaves the model
    // as it was, after a warning. Rows without a Stint are left out of the
    // per-stint fits (their tyre set is unknown).
    void fit(const timing::LapsTable& laps_df,
             std::optional<std::string_view> driver = std::nullopt);

    // Whether reports list the profile: the current range (codes 0-4) always,
    // the 2018 range only when the last fit's laps used it.
    bool shows_profile(const TyreProfile& profile) const;

    // Abrasion factor A from dry slick stints of at least 8 laps of a
    // prepared table; 1.0 with fewer than 3 samples, else clamped to 0.7..1.4.
    double estimate_track_abrasion(const PreparedLaps& laps_df) const;

    // Queries; throw ModelNotFittedError on an unfitted model. laps_df is
    // taken as given (lap 1, pit laps and laps without a time count).
    NextLapPrediction predict_next_lap(
        std::string_view driver, int current_lap, const timing::LapsTable& laps_df,
        std::optional<std::string_view> track_condition = std::nullopt) const;
    std::optional<TyreHealthRecord> get_health(
        std::string_view driver, int current_lap, const timing::LapsTable& laps_df,
        std::optional<std::string_view> track_condition = std::nullopt) const;
    // The profile's current rate; 0.05 for a compound without a profile.
    double get_degradation_rate(std::string_view compound) const;

    double _compute_mismatch_penalty(std::string_view compound,
                                     std::string_view track_condition) const;
    double _compute_warmup_penalty(const TyreProfile& profile, int lap_on_tyre) const;

    // Fitting steps, public so that each can be checked on its own.
    PreparedLaps _prepare_data(const timing::LapsTable& laps_df) const;
    static bool _should_use_lap_for_fitting(const TyreProfile& profile, TrackCondition condition);
    void _estimate_parameters(const PreparedLaps& laps_df);
    void _compute_latent_states(const PreparedLaps& laps_df);

    bool is_fitted() const { return _fitted; }
    const TyreProfile* profile(std::string_view compound) const;
    // Variances of alpha per fitted lap of the driver; empty when none.
    const std::vector<double>& latent_uncertainty(std::string_view driver) const;

    StateSpaceConfig config;
    std::vector<TyreProfile> tyre_profiles;  // rates change in place when fitting
    double fuel_effect;                      // s per kg, never re-estimated
    double sigma_epsilon;
    double sigma_eta;
    double track_abrasion = 1.0;

  private:
    std::map<std::string, double, std::less<>> _abrasion_baseline;  // s/lap per slick compound
    std::set<std::string, std::less<>> _fitted_compounds;  // compounds of the last fit's laps
    std::map<std::string, std::vector<double>, std::less<>> _latent_uncertainty;
    bool _fitted = false;
};

}  // namespace tarvella
