/*
 * Fits per-compound tyre degradation rates from lap timing and predicts the next lap's time and
 * tyre health. fit() prepares rows, estimates track abrasion, blends per-stint Theil–Sen slopes
 * into each profile's prior rate, and runs a per-driver variance recursion. These steps share the
 * prepared rows and must run in that order, because the slopes are divided by the abrasion found
 * first. predict_next_lap() and get_health() read the fitted profiles, abrasion and variances, and
 * throw ModelNotFittedError until a fit() call has found valid laps.
 */
#include "tyre_model/bayesian_tyre_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>

#include "lib/numeric.h"
#include "lib/reporter.h"
#include "lib/text_format.h"
#include "lib/tyre_compounds.h"

namespace tarvella {

namespace {

// Shortest text that reads back as the same number, always with a decimal
// point for finite values ("-0.01", "-1.0").
std::string shortest(double value) {
    // to_chars without a precision gives the shortest round-trip form, and 64 bytes holds any
    // double. For example, 0.01 gives "0.01" and 1.0 gives "1", which the next step turns into
    // "1.0".
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, result.ptr);
    // Exponent forms such as "1e+20" already read back as doubles, and non-finite values are left
    // without the added ".0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The match is exact and case-sensitive, so "dry" is reported as invalid, although parsing still
// turns it into DRY.
bool is_condition_text(std::string_view text) {
    return text == "DRY" || text == "DAMP" || text == "WET";
}

// Stints of one driver among some prepared rows, in stint order; rows keep
// their lap order. Rows without a stint are left out.
using StintGroups = std::map<std::pair<std::string, int>, std::vector<const PreparedLap*>>;

// Keys sort by driver and then stint number, so a driver's stints come out in stint order. The
// vectors hold pointers into laps, which must outlive the groups.
template <class Keep>
StintGroups group_by_stint(const PreparedLaps& laps, Keep keep) {
    StintGroups groups;
    for (const PreparedLap& lap : laps) {
        if (!lap.Stint || !keep(lap))
            continue;
        groups[{lap.Driver, *lap.Stint}].push_back(&lap);
    }
    return groups;
}

// All-equal values give false; a flat series yields no meaningful slope, so callers skip it.
bool not_constant(const std::vector<double>& values) {
    return numeric::stddev(values) > 0.0;
}

}  // namespace

std::string_view to_string(TyreCategory category) {
    switch (category) {
        case TyreCategory::SLICK:
            return "SLICK";
        case TyreCategory::INTER:
            return "INTER";
        case TyreCategory::WET:
            return "WET";
    }
    // Reached only for a value outside the listed enumerators.
    return "SLICK";
}

std::string_view to_string(TrackCondition condition) {
    switch (condition) {
        case TrackCondition::DRY:
            return "DRY";
        case TrackCondition::DAMP:
            return "DAMP";
        case TrackCondition::WET:
            return "WET";
    }
    return "DRY";
}

// Anything other than exactly "DAMP" or "WET", including lower-case or empty text, maps to DRY.
TrackCondition parse_track_condition(std::string_view text) {
    if (text == "DAMP")
        return TrackCondition::DAMP;
    if (text == "WET")
        return TrackCondition::WET;
    return TrackCondition::DRY;
}

// Collapses DAMP into WET, so the latent-state pass treats DAMP to WET as no change but DRY to
// DAMP as a track transition.
TrackCondition condition_class(TrackCondition condition) {
    return condition == TrackCondition::DRY ? TrackCondition::DRY : TrackCondition::WET;
}

TyreProfile::TyreProfile(std::string name_, TyreCategory category_, double degradation_rate_,
                         double reset_pace_, int warmup_laps_,
                         std::optional<int> max_analysis_laps_, double max_degradation_)
    : name(std::move(name_)),
      category(category_),
      degradation_rate(degradation_rate_),
      reset_pace(reset_pace_),
      warmup_laps(warmup_laps_),
      max_analysis_laps(max_analysis_laps_),
      max_degradation(max_degradation_) {
    // Only the rate and the warm-up count are checked; reset pace, the analysis cap and
    // max_degradation are taken as given.
    if (degradation_rate < 0.0) {
        throw std::invalid_argument("Degradation rate must be non-negative: " +
                                    shortest(degradation_rate));
    }
    if (warmup_laps < 0) {
        throw std::invalid_argument("Warmup laps must be non-negative: " +
                                    std::to_string(warmup_laps));
    }
}

// Positional arguments are: name, category, prior rate in s/lap, reset pace, warm-up laps,
// optional analysis-lap cap, and maximum degradation.
std::vector<TyreProfile> default_tyre_profiles() {
    return {
        TyreProfile("HARD", TyreCategory::SLICK, 0.01, 69.5, 3, std::nullopt, 2.0),
        TyreProfile("MEDIUM", TyreCategory::SLICK, 0.03, 69.0, 3, std::nullopt, 2.0),
        TyreProfile("SOFT", TyreCategory::SLICK, 0.05, 68.5, 1, 10, 2.0),
        TyreProfile("INTERMEDIATE", TyreCategory::INTER, 0.04, 75.0, 2, std::nullopt, 3.0),
        TyreProfile("WET", TyreCategory::WET, 0.02, 80.0, 2, std::nullopt, 2.5),
        // The 2018 range, softest first: the softer, the faster and the sooner worn.
        TyreProfile("HYPERSOFT", TyreCategory::SLICK, 0.08, 67.9, 1, 8, 2.0),
        TyreProfile("ULTRASOFT", TyreCategory::SLICK, 0.07, 68.1, 1, 10, 2.0),
        TyreProfile("SUPERSOFT", TyreCategory::SLICK, 0.06, 68.3, 1, 12, 2.0),
        TyreProfile("SUPERHARD", TyreCategory::SLICK, 0.005, 70.0, 3, std::nullopt, 2.0),
    };
}

// Every (category, condition) pair has an entry, and each condition has exactly one zero: slick on
// DRY, inter on DAMP, wet on WET.
MismatchTable default_mismatch_penalties() {
    using C = TyreCategory;
    using T = TrackCondition;
    return {
        {{C::SLICK, T::DRY}, 0.0}, {{C::SLICK, T::DAMP}, 2.0}, {{C::SLICK, T::WET}, 8.0},
        {{C::INTER, T::DRY}, 1.5}, {{C::INTER, T::DAMP}, 0.0}, {{C::INTER, T::WET}, 0.5},
        {{C::WET, T::DRY}, 4.0},   {{C::WET, T::DAMP}, 1.0},   {{C::WET, T::WET}, 0.0},
    };
}

// fuel_effect and the sigmas read from config, so config must be declared before them in the
// class. The abrasion baseline lists exactly the three compounds that estimate_track_abrasion()
// looks up.
BayesianTyreDegradationModel::BayesianTyreDegradationModel(std::optional<StateSpaceConfig> cfg)
    : config(cfg ? std::move(*cfg) : StateSpaceConfig{}),
      tyre_profiles(default_tyre_profiles()),
      fuel_effect(config.fuel_effect_prior),
      sigma_epsilon(config.sigma_epsilon),
      sigma_eta(config.sigma_eta),
      _abrasion_baseline{{"HARD", 0.003}, {"MEDIUM", 0.009}, {"SOFT", 0.015}} {}

// Linear search by exact name. It returns a pointer into tyre_profiles, or nullptr, which callers
// treat as an unknown tyre.
const TyreProfile* BayesianTyreDegradationModel::profile(std::string_view compound) const {
    for (const TyreProfile& p : tyre_profiles) {
        if (p.name == compound)
            return &p;
    }
    return nullptr;
}

const std::vector<double>& BayesianTyreDegradationModel::latent_uncertainty(
    std::string_view driver) const {
    // A driver with no fitted variances gets this shared empty vector, so the returned reference
    // always stays valid.
    static const std::vector<double> none;
    const auto it = _latent_uncertainty.find(driver);
    return it == _latent_uncertainty.end() ? none : it->second;
}

// ---- fitting ----

PreparedLaps BayesianTyreDegradationModel::_prepare_data(const timing::LapsTable& laps_df) const {
    // The column counts as present when any row carries a condition.
    const bool has_condition_column = std::any_of(
        laps_df.begin(), laps_df.end(), [](const timing::Lap& lap) { return lap.TrackCondition; });
    // At most one warning is reported per call. It is either the missing column, or the distinct
    // bad texts in sorted order with nan appended once. For example, rows "Wet", "X" and one
    // without a value give {'Wet', 'X', nan}.
    if (!has_condition_column) {
        report_line(report, "Warning: TrackCondition column missing, assuming DRY conditions");
    } else {
        // Distinct bad values, before any row is dropped; a missing value shows as nan.
        std::set<std::string> invalid_texts;
        bool missing = false;
        for (const timing::Lap& lap : laps_df) {
            if (!lap.TrackCondition) {
                missing = true;
            } else if (!is_condition_text(*lap.TrackCondition)) {
                invalid_texts.insert(*lap.TrackCondition);
            }
        }
        if (!invalid_texts.empty() || missing) {
            std::string listed;
            for (const std::string& text : invalid_texts) {
                if (!listed.empty())
                    listed += ", ";
                listed += "'" + text + "'";
            }
            if (missing)
                listed += listed.empty() ? "nan" : ", nan";
            report_line(report, "Warning: Invalid track conditions found: {" + listed +
                                    "}, setting to DRY");
        }
    }

    PreparedLaps rows;
    rows.reserve(laps_df.size());
    for (const timing::Lap& lap : laps_df) {
        // Lap 1, in-laps, out-laps and rows without a time or compound never reach fitting. Rows
        // without a stint are kept here but skipped by the stint grouping.
        if (lap.LapNumber <= 1 || lap.PitInTime || lap.PitOutTime || !lap.LapTime ||
            !lap.Compound) {
            continue;
        }
        PreparedLap row;
        row.Driver = lap.Driver;
        row.LapNumber = lap.LapNumber;
        row.LapTimeSeconds = *lap.LapTime;
        row.Compound = *lap.Compound;
        row.Stint = lap.Stint;
        // Anything but DRY/DAMP/WET (missing included) has become DRY above.
        row.TrackCondition =
            lap.TrackCondition ? parse_track_condition(*lap.TrackCondition) : TrackCondition::DRY;
        // Fuel mass is starting_fuel less (lap − 1) burns, floored at 0. For example, starting
        // fuel 100 with burn 1.5 on lap 5 gives 100 − 4 × 1.5 = 94.
        row.FuelMass =
            std::max(0.0, config.starting_fuel - (lap.LapNumber - 1) * config.fuel_burn_rate);
        rows.push_back(std::move(row));
    }
    // Each driver's rows must be contiguous for _compute_latent_states(). The sort is stable, so
    // rows with the same driver and lap keep their table order.
    std::stable_sort(rows.begin(), rows.end(), [](const PreparedLap& a, const PreparedLap& b) {
        if (a.Driver != b.Driver)
            return a.Driver < b.Driver;
        return a.LapNumber < b.LapNumber;
    });
    return rows;
}

// Decides which track conditions a compound's laps may teach its rate from: slicks learn only from
// dry laps, wets only from wet laps (DAMP excluded), and inters from any.
bool BayesianTyreDegradationModel::_should_use_lap_for_fitting(const TyreProfile& profile,
                                                               TrackCondition condition) {
    switch (profile.category) {
        case TyreCategory::SLICK:
            return condition == TrackCondition::DRY;
        case TyreCategory::INTER:
            return true;
        case TyreCategory::WET:
            return condition == TrackCondition::WET;
    }
    return false;
}

// Each sample is a dry stint's fuel-corrected slope divided by its compound's baseline, so 1 means
// wear exactly as expected. Stints under 8 rows, flat stints and stints with a non-positive slope
// add no sample.
double BayesianTyreDegradationModel::estimate_track_abrasion(const PreparedLaps& laps_df) const {
    std::vector<double> samples;
    for (const char* compound : {"HARD", "MEDIUM", "SOFT"}) {
        // The constructor's map holds all three names, so this lookup finds an entry.
        const double baseline = _abrasion_baseline.find(compound)->second;
        const StintGroups stints = group_by_stint(laps_df, [&](const PreparedLap& lap) {
            return lap.Compound == compound && lap.TrackCondition == TrackCondition::DRY;
        });
        for (const auto& [key, rows] : stints) {
            if (rows.size() < 8)
                continue;
            std::vector<double> lap_on_tyre, delta;
            // Lap index counts every row of the stint, and each delta is the fuel-corrected time
            // minus that of the first row.
            const double first =
                rows.front()->LapTimeSeconds - fuel_effect * rows.front()->FuelMass;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                lap_on_tyre.push_back(static_cast<double>(i + 1));
                delta.push_back(rows[i]->LapTimeSeconds - fuel_effect * rows[i]->FuelMass - first);
            }
            if (!not_constant(delta))
                continue;
            const double slope = numeric::theil_sen_slope(lap_on_tyre, delta);
            if (slope > 0.0)
                samples.push_back(slope / baseline);
        }
    }

    // Fewer than 3 samples give a neutral 1.0 instead of a median.
    if (samples.size() < 3) {
        if (config.debug_logging) {
            report_line(report, "  Track abrasion: 1.000 (insufficient data, using neutral)");
        }
        return 1.0;
    }
    // The median is clamped to [0.7, 1.4]. For example, samples 0.9, 1.2 and 2.0 give 1.2,
    // reported as abrasive; samples 0.5, 0.6 and 0.6 give 0.6, raised to 0.7.
    const double abrasion = std::clamp(numeric::median(samples), 0.7, 1.4);
    if (config.debug_logging) {
        const char* type = abrasion > 1.05 ? "abrasive" : abrasion < 0.95 ? "smooth" : "neutral";
        report_line(report, "  Track abrasion: " + format_fixed(abrasion, 3) + " (" + type +
                                ", from " + std::to_string(samples.size()) + " stints)");
    }
    return abrasion;
}

// Compounds whose code is at most 4 are always reported; the others only when they appear in the
// fitted data.
bool BayesianTyreDegradationModel::shows_profile(const TyreProfile& profile) const {
    return tyre_compound_code(profile.name) <= 4 || _fitted_compounds.contains(profile.name);
}

void BayesianTyreDegradationModel::_estimate_parameters(const PreparedLaps& laps_df) {
    // Rebuilt on every fit, so reporting follows the latest data only.
    _fitted_compounds.clear();
    for (const PreparedLap& lap : laps_df)
        _fitted_compounds.insert(lap.Compound);
    std::vector<std::vector<double>> slopes(tyre_profiles.size());
    for (std::size_t p = 0; p < tyre_profiles.size(); ++p) {
        const TyreProfile& profile = tyre_profiles[p];
        const auto compound_rows =
            std::count_if(laps_df.begin(), laps_df.end(),
                          [&](const PreparedLap& lap) { return lap.Compound == profile.name; });
        // Fewer than 5 rows of this compound in total leave the prior rate unchanged.
        if (compound_rows < 5)
            continue;

        const StintGroups stints = group_by_stint(
            laps_df, [&](const PreparedLap& lap) { return lap.Compound == profile.name; });
        for (const auto& [key, rows] : stints) {
            if (rows.size() < 5)
                continue;
            std::vector<const PreparedLap*> valid;
            for (const PreparedLap* row : rows) {
                // Condition filtering comes after the 5-row stint check, so a stint can pass that
                // check and still end up with fewer than 3 valid rows.
                if (_should_use_lap_for_fitting(profile, row->TrackCondition))
                    valid.push_back(row);
            }
            if (valid.size() < 3)
                continue;

            // LapOnTyre numbers the valid rows; DeltaFromFirst is fuel-corrected.
            const double first =
                valid.front()->LapTimeSeconds - fuel_effect * valid.front()->FuelMass;
            std::vector<double> lap_on_tyre, delta_from_first;
            for (std::size_t i = 0; i < valid.size(); ++i) {
                const int index = static_cast<int>(i + 1);
                // Warm-up laps and laps past the cap are dropped, but indices stay those of the
                // valid rows. For example, SOFT (warm-up 1, cap 10) fits valid laps 2 to 10 only.
                if (config.enable_warmup && index <= profile.warmup_laps)
                    continue;
                if (profile.max_analysis_laps && index > *profile.max_analysis_laps)
                    continue;
                lap_on_tyre.push_back(index);
                delta_from_first.push_back(valid[i]->LapTimeSeconds -
                                           fuel_effect * valid[i]->FuelMass - first);
            }
            // A fit needs at least 3 remaining points and some variation in the deltas.
            if (lap_on_tyre.size() <= 2 || !not_constant(delta_from_first))
                continue;

            // Negative slopes count as 0. Dividing by the abrasion makes the rate track-neutral;
            // predict_next_lap() multiplies the abrasion back in.
            double slope = std::max(0.0, numeric::theil_sen_slope(lap_on_tyre, delta_from_first));
            if (config.enable_track_abrasion && track_abrasion > 0.0)
                slope /= track_abrasion;
            // For example, 4 dry rows out of 10 valid gives 0.4 > 0.3, so a slope of 0.12 is
            // capped to 0.08.
            if (profile.category == TyreCategory::INTER) {
                const auto dry = std::count_if(
                    valid.begin(), valid.end(),
                    [](const PreparedLap* r) { return r->TrackCondition == TrackCondition::DRY; });
                // Inters worn on a drying track overheat; keep such stints from dominating.
                if (static_cast<double>(dry) / static_cast<double>(valid.size()) > 0.3) {
                    slope = std::min(slope, 0.08);
                }
            }
            slopes[p].push_back(slope);
        }
    }

    for (std::size_t p = 0; p < tyre_profiles.size(); ++p) {
        TyreProfile& profile = tyre_profiles[p];
        if (slopes[p].empty()) {
            if (!shows_profile(profile))
                continue;
            report_line(report, "  " + profile.name + ": " +
                                    format_fixed(profile.degradation_rate, 4) +
                                    " s/lap (using prior - insufficient valid stints)");
            continue;
        }
        // Shrinks toward the current rate: slicks keep 30%, inters 40% and wets 50%. For example,
        // MEDIUM 0.03 with a median slope of 0.05 gives 0.3 × 0.03 + 0.7 × 0.05 = 0.044. The rate
        // is overwritten, so a later fit() blends with this value rather than the default.
        const double prior_weight = profile.category == TyreCategory::SLICK   ? 0.3
                                    : profile.category == TyreCategory::INTER ? 0.4
                                                                              : 0.5;
        profile.degradation_rate = prior_weight * profile.degradation_rate +
                                   (1.0 - prior_weight) * numeric::median(slopes[p]);
        report_line(report, "  " + profile.name + ": " + format_fixed(profile.degradation_rate, 4) +
                                " s/lap (from " + std::to_string(slopes[p].size()) + " stints)");
    }
}

// A scalar Kalman-style variance recursion, one value per known-compound row. It resets to q at a
// driver's first known row, at each stint change and at each dry/wet class change. Otherwise it
// predicts p = v + q and updates v = (1 − p/(p + r)) × p. For example, q = r = 1 from v = 1 gives
// p = 2, gain 2/3 and v = 2/3.
void BayesianTyreDegradationModel::_compute_latent_states(const PreparedLaps& laps_df) {
    const double q = sigma_eta * sigma_eta;
    const double r = sigma_epsilon * sigma_epsilon;
    _latent_uncertainty.clear();

    // Rows are sorted by driver, then lap: each driver is one run of rows.
    for (std::size_t begin = 0; begin < laps_df.size();) {
        const std::string& driver = laps_df[begin].Driver;
        std::size_t end = begin;
        while (end < laps_df.size() && laps_df[end].Driver == driver)
            ++end;

        std::vector<double> variances;
        std::optional<double> v;
        std::optional<int> reset_stint;
        TrackCondition reset_class = TrackCondition::DRY;
        for (std::size_t i = begin; i < end; ++i) {
            const PreparedLap& row = laps_df[i];
            if (!profile(row.Compound)) {
                report_line(report, "Warning: Unknown compound '" + row.Compound + "' for " +
                                        driver + ", carrying forward state");
                // An unknown compound repeats the last variance. Before any known row it adds
                // nothing, so a driver's list can be shorter than their rows.
                if (v)
                    variances.push_back(*v);
                continue;
            }
            const TrackCondition row_class = condition_class(row.TrackCondition);
            const bool class_changed = v && row_class != reset_class;
            // Optional comparison: two rows without a stint count as the same stint.
            if (!v || row.Stint != reset_stint || class_changed) {
                if (class_changed && config.debug_logging) {
                    report_line(report, "  " + driver + ": Track transition " +
                                            std::string(to_string(reset_class)) + "\u2192" +
                                            std::string(to_string(row_class)) + ", resetting pace");
                }
                v = q;
                reset_stint = row.Stint;
                reset_class = row_class;
            } else {
                const double p = *v + q;
                const double gain = p / (p + r);
                v = (1.0 - gain) * p;
            }
            variances.push_back(*v);
        }
        _latent_uncertainty[driver] = std::move(variances);
        begin = end;
    }
}

void BayesianTyreDegradationModel::fit(const timing::LapsTable& laps_df,
                                       std::optional<std::string_view> driver) {
    PreparedLaps prepared;
    // With a driver given, only that driver's laps are prepared, and the other drivers' fitted
    // variances are cleared later.
    if (driver) {
        timing::LapsTable own;
        for (const timing::Lap& lap : laps_df) {
            if (lap.Driver == *driver)
                own.push_back(lap);
        }
        prepared = _prepare_data(own);
    } else {
        prepared = _prepare_data(laps_df);
    }
    // An empty preparation returns early, leaving the previous fit's rates, abrasion, variances
    // and _fitted flag as they were.
    if (prepared.empty()) {
        report_line(report, "Warning: No valid laps after data preparation");
        return;
    }
    // Abrasion must be known before _estimate_parameters() divides slopes by it.
    track_abrasion = config.enable_track_abrasion ? estimate_track_abrasion(prepared) : 1.0;
    _estimate_parameters(prepared);
    _compute_latent_states(prepared);
    _fitted = true;
}

// ---- queries ----

double BayesianTyreDegradationModel::get_degradation_rate(std::string_view compound) const {
    const TyreProfile* p = profile(compound);
    // Unknown compounds get 0.05 s/lap.
    return p ? p->degradation_rate : 0.05;
}

// An unknown compound or a pair missing from the table costs nothing. The condition text goes
// through parse_track_condition(), so unrecognised text counts as DRY.
double BayesianTyreDegradationModel::_compute_mismatch_penalty(
    std::string_view compound, std::string_view track_condition) const {
    const TyreProfile* p = profile(compound);
    if (!p)
        return 0.0;
    const auto it =
        config.mismatch_penalties.find({p->category, parse_track_condition(track_condition)});
    return it == config.mismatch_penalties.end() ? 0.0 : it->second;
}

// Fades linearly from the category's largest penalty on lap 1, and is zero after the warm-up. For
// example, a slick with 3 warm-up laps gets 0.3, 0.2 and 0.1 on laps 1 to 3.
double BayesianTyreDegradationModel::_compute_warmup_penalty(const TyreProfile& profile,
                                                             int lap_on_tyre) const {
    if (!config.enable_warmup || lap_on_tyre > profile.warmup_laps)
        return 0.0;
    const double largest = profile.category == TyreCategory::SLICK   ? 0.3
                           : profile.category == TyreCategory::INTER ? 0.2
                           : profile.category == TyreCategory::WET   ? 0.15
                                                                     : 0.2;
    // Prevents a division by zero when a profile has no warm-up laps.
    if (profile.warmup_laps == 0)
        return 0.0;
    return largest * (1.0 - static_cast<double>(lap_on_tyre - 1) / profile.warmup_laps);
}

NextLapPrediction BayesianTyreDegradationModel::predict_next_lap(
    std::string_view driver, int current_lap, const timing::LapsTable& laps_df,
    std::optional<std::string_view> track_condition) const {
    if (!_fitted)
        throw ModelNotFittedError();

    std::vector<const timing::Lap*> rows;
    for (const timing::Lap& lap : laps_df) {
        if (lap.Driver == driver && lap.LapNumber <= current_lap)
            rows.push_back(&lap);
    }
    // A driver without laps up to current_lap gets an empty prediction with no detail, which
    // get_health() turns into nullopt.
    if (rows.empty())
        return {};
    std::stable_sort(rows.begin(), rows.end(), [](const timing::Lap* a, const timing::Lap* b) {
        return a->LapNumber < b->LapNumber;
    });

    const timing::Lap& last = *rows.back();
    const TyreProfile* tyre = last.Compound ? profile(*last.Compound) : nullptr;
    if (!tyre) {
        report_line(report,
                    "Warning: Unknown compound '" + (last.Compound ? *last.Compound : "nan") + "'");
        return {};
    }
    // Tyre age counts this driver's rows up to current_lap that share the last row's stint,
    // including the pit laps and lap 1 that fitting dropped. Rows without a stint all match one
    // another.
    const int laps_on_tyre =
        static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const timing::Lap* lap) {
            return lap->Stint == last.Stint;
        }));

    // Wet tyres run on water, so only part of the surface's abrasion reaches them.
    const double abrasion_factor =
        tyre->category == TyreCategory::WET ? 1.0 + 0.3 * (track_abrasion - 1.0) : track_abrasion;
    const double effective_rate = tyre->degradation_rate * abrasion_factor;
    const double latent_pace = tyre->reset_pace + (laps_on_tyre - 1) * effective_rate +
                               _compute_warmup_penalty(*tyre, laps_on_tyre);
    // Fuel for lap current_lap + 1, using the same formula as _prepare_data().
    const double next_lap_fuel =
        std::max(0.0, config.starting_fuel - current_lap * config.fuel_burn_rate);

    // A table without conditions (or a row without one) means a dry track.
    const std::string condition = track_condition       ? std::string(*track_condition)
                                  : last.TrackCondition ? *last.TrackCondition
                                                        : std::string("DRY");
    const double mismatch = _compute_mismatch_penalty(tyre->name, condition);
    const double predicted = latent_pace + fuel_effect * next_lap_fuel + mismatch;

    const std::vector<double>& variances = latent_uncertainty(driver);
    // A driver missing from the fit uses the process variance q. The spread adds the observation
    // noise r on top.
    const double latent_variance = variances.empty() ? sigma_eta * sigma_eta : variances.back();
    const double std_dev = std::sqrt(latent_variance + sigma_epsilon * sigma_epsilon);

    // The 0.001 floor keeps a zero rate from dividing by zero. For example, max_degradation 2.0 at
    // 0.04 s/lap gives 50 laps, and 10 laps with no mismatch gives health 80.
    const double laps_to_exhaustion = tyre->max_degradation / std::max(effective_rate, 0.001);
    // A compound that does not suit the track wears faster than its lap count says.
    const double effective_laps =
        mismatch > 0.5 ? laps_on_tyre * (1.0 + mismatch / 5.0) : laps_on_tyre;
    const double health =
        std::clamp(100.0 * (1.0 - effective_laps / laps_to_exhaustion), 0.0, 100.0);

    PredictionDetail detail;
    detail.latent_pace = latent_pace;
    detail.predicted_time = predicted;
    detail.std_dev = std_dev;
    // The cast truncates, so a health of 79.9 is reported as 79.
    detail.health = static_cast<int>(health);
    detail.laps_on_tyre = laps_on_tyre;
    detail.compound = tyre->name;
    detail.category = std::string(to_string(tyre->category));
    detail.degradation_rate = tyre->degradation_rate;
    detail.effective_degradation = effective_rate;
    detail.track_abrasion = track_abrasion;
    detail.mismatch_penalty = mismatch;
    detail.track_condition = condition;
    // A normal 95% interval, 1.96 standard deviations either side of the prediction.
    detail.confidence_95 = {predicted - 1.96 * std_dev, predicted + 1.96 * std_dev};
    return {predicted, std_dev, std::move(detail)};
}

std::optional<TyreHealthRecord> BayesianTyreDegradationModel::get_health(
    std::string_view driver, int current_lap, const timing::LapsTable& laps_df,
    std::optional<std::string_view> track_condition) const {
    const NextLapPrediction prediction =
        predict_next_lap(driver, current_lap, laps_df, track_condition);
    if (!prediction.detail)
        return std::nullopt;
    const PredictionDetail& d = *prediction.detail;
    TyreHealthRecord record;
    record.compound = d.compound;
    record.category = d.category;
    record.laps_on_tyre = d.laps_on_tyre;
    record.health = d.health;
    // Wear-only slowdown, effective rate × laps, without warm-up or mismatch. actual_delta and
    // overdriving are always set to 0 and false here.
    record.expected_delta = d.effective_degradation * d.laps_on_tyre;
    record.actual_delta = 0.0;
    record.overdriving = false;
    record.uncertainty = d.std_dev;
    record.latent_pace = d.latent_pace;
    record.mismatch_penalty = d.mismatch_penalty;
    record.track_condition = d.track_condition;
    record.track_abrasion = d.track_abrasion;
    return record;
}

}  // namespace tarvella
