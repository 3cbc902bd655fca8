/*
 * Keeps the qualifying window's lap state: a request either installs a lap the record already
 * holds, sharing its storage, or drops the current lap and starts the background loader. Each
 * update first takes any finished load, installing its lap or keeping its error, then advances the
 * clock. install() loads the clock with the frames' times and records the lap's speed range, and
 * phase() reads the loader, then the lap, then the clock, in that order of precedence.
 */
#include "windows/quali_state.h"

#include <algorithm>

namespace tarvella {

QualifyingState::QualifyingState(std::shared_ptr<const QualifyingRecord> data,
                                 QualiLapLoader::LapSource lap_source)
    : data_(data ? std::move(data) : std::make_shared<const QualifyingRecord>()),
      loader_(std::move(lap_source)) {}

bool QualifyingState::request_lap(const std::string& driver_code, const std::string& segment) {
    // A load that finished since the last tick is installed first, so this
    // newer request replaces it rather than the other way round.
    take_finished_load();
    if (loader_.loading())
        return false;
    load_error_.reset();
    if (const SegmentRecord* stored = data_->find_segment(driver_code, segment);
        stored && !stored->frames.empty()) {
        // Shares the record's storage: nothing is copied on a click.
        install(std::shared_ptr<const SegmentRecord>(data_, stored), driver_code, segment);
        return true;
    }
    // Dropping the lap and clearing the clock makes the old lap disappear while the new one loads.
    loaded_.reset();
    clock_.clear();
    loading_request_ = driver_code + " " + segment;
    loader_.start(driver_code, segment);
    return true;
}

void QualifyingState::take_finished_load() {
    auto finished = loader_.take_finished();
    if (!finished)
        return;
    if (finished->lap) {
        install(std::make_shared<const SegmentRecord>(std::move(*finished->lap)),
                finished->driver_code, finished->segment);
    } else {
        // A failed load leaves no lap, since request_lap dropped it before starting the loader.
        load_error_ = finished->error;
    }
}

void QualifyingState::install(std::shared_ptr<const SegmentRecord> record,
                              const std::string& driver_code, const std::string& segment) {
    LoadedLap lap;
    lap.driver_code = driver_code;
    lap.segment = segment;
    std::vector<double> times;
    times.reserve(record->frames.size());
    bool any_speed = false;
    for (const auto& frame : record->frames) {
        times.push_back(frame.t);
        const double speed = frame.telemetry.speed;
        // The first frame seeds both bounds: speeds 280, 95, 310 give min 95 and max 310; a lap
        // with no frames keeps 0 for each.
        lap.min_speed = any_speed ? std::min(lap.min_speed, speed) : speed;
        lap.max_speed = any_speed ? std::max(lap.max_speed, speed) : speed;
        any_speed = true;
    }
    lap.record = std::move(record);
    loaded_ = std::move(lap);
    clock_.load(std::move(times));
}

std::optional<const char*> QualifyingState::update(double dt) {
    take_finished_load();
    if (!loaded_)
        return std::nullopt;
    return clock_.advance(dt);
}

std::string QualifyingState::loading_text() const {
    if (!loader_.loading())
        return "";
    return "Loading telemetry " + loading_request_ + "...";
}

void QualifyingState::set_selection(std::vector<std::string> drivers) {
    selected_drivers_ = std::move(drivers);
    if (selected_drivers_.empty()) {
        selected_driver_.reset();
    } else {
        // The last driver in the list is the one whose chooser is open.
        selected_driver_ = selected_drivers_.back();
    }
}

QualifyingState::Phase QualifyingState::phase() const {
    if (loader_.loading())
        return Phase::Loading;
    if (!loaded_)
        return Phase::Empty;
    if (clock_.is_complete())
        return Phase::Complete;
    if (clock_.holding())
        return Phase::Seeking;
    return clock_.paused() ? Phase::Paused : Phase::Playing;
}

}  // namespace tarvella
