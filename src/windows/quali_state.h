#pragma once
// Everything the qualifying window knows between events, with one owner: the
// lap on show and its clock, the driver selection, the two display switches
// and the loader of laps the record lacks. Panels and the scene read it
// through const references and ask for changes through the commands below.
// Qt-free, so a test drives it tick by tick.
//
// States: Empty (no lap) -> Loading (the loader runs) -> Playing / Paused /
// Seeking -> Complete (last frame, paused). A lap the record holds is
// installed within the request; a request during Loading is ignored.
//
// Thread: the UI thread only; the loader hands its lap over whole (see
// quali_lap_loader.h), installed by update().

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/quali_record.h"
#include "replay/lap_playback_clock.h"
#include "windows/quali_lap_loader.h"

namespace tarvella {

// The lap on show.
struct LoadedLap {
    std::shared_ptr<const SegmentRecord> record;
    std::string driver_code;
    std::string segment;     // "Q1", "Q2" or "Q3"
    double min_speed = 0.0;  // km/h over the lap's frames; 0 when it has none
    double max_speed = 0.0;
};

class QualifyingState {
  public:
    enum class Phase { Empty, Loading, Playing, Paused, Seeking, Complete };

    QualifyingState(std::shared_ptr<const QualifyingRecord> data,
                    QualiLapLoader::LapSource lap_source);

    // --- commands
    // Shows a driver's lap of a segment. Returns false when ignored (a load
    // runs). A lap the record holds with frames is installed at once;
    // otherwise the previous lap goes and the loader starts.
    bool request_lap(const std::string& driver_code, const std::string& segment);
    // Takes a finished background load, then advances the clock. Returns the
    // controls-bar button a hold lights, if any.
    std::optional<const char*> update(double dt);
    void set_selection(std::vector<std::string> drivers);
    // Closing the segment chooser: nothing selected.
    void clear_selection() { set_selection({}); }
    void toggle_comparison() { show_comparison_telemetry_ = !show_comparison_telemetry_; }
    void toggle_drs_zones() { toggle_drs_zones_ = !toggle_drs_zones_; }
    LapPlaybackClock& clock() { return clock_; }

    // --- views
    Phase phase() const;
    const QualifyingRecord& data() const { return *data_; }
    // The lap on show; absent in Empty and Loading.
    const LoadedLap* loaded() const { return loaded_ ? &*loaded_ : nullptr; }
    const LapPlaybackClock& clock() const { return clock_; }
    bool loading_telemetry() const { return loader_.loading(); }
    // The driver whose segment chooser is open.
    const std::optional<std::string>& selected_driver() const { return selected_driver_; }
    const std::vector<std::string>& selected_drivers() const { return selected_drivers_; }
    bool show_comparison_telemetry() const { return show_comparison_telemetry_; }
    bool drs_zones_shown() const { return toggle_drs_zones_; }
    // "Loading telemetry {driver_code} {segment_name}..." while the loader
    // runs; empty otherwise.
    std::string loading_text() const;
    // The message of the last failed background load, until the next request.
    const std::optional<std::string>& load_error() const { return load_error_; }

  private:
    void install(std::shared_ptr<const SegmentRecord> record, const std::string& driver_code,
                 const std::string& segment);
    void take_finished_load();

    std::shared_ptr<const QualifyingRecord> data_;
    QualiLapLoader loader_;
    LapPlaybackClock clock_;
    std::optional<LoadedLap> loaded_;
    std::optional<std::string> selected_driver_;
    std::vector<std::string> selected_drivers_;
    bool show_comparison_telemetry_ = true;
    bool toggle_drs_zones_ = true;
    std::optional<std::string> load_error_;
    std::string loading_request_;  // "CODE Qn" of the running load
};

}  // namespace tarvella
