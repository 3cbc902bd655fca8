/*
 * Runs at most one qualifying-lap load at a time on a detached thread and hands its result to the
 * UI thread through a mutex-guarded mailbox. start() claims the slot under the lock; the thread
 * fills a Result, turning any exception into error text, then posts it and clears loading.
 * take_finished() empties the mailbox once.
 */
#include "windows/quali_lap_loader.h"

#include <chrono>
#include <exception>
#include <thread>

#include "lib/reporter.h"

namespace tarvella {

QualiLapLoader::QualiLapLoader(LapSource source)
    : shared_(std::make_shared<Shared>()), source_(std::move(source)) {}

QualiLapLoader::~QualiLapLoader() = default;

bool QualiLapLoader::start(const std::string& driver_code, const std::string& segment) {
    {
        const std::lock_guard lock(shared_->mutex);
        // A result still waiting to be taken also blocks a new load, so a finished lap is never
        // overwritten before the UI takes it.
        if (shared_->loading.load() || shared_->finished)
            return false;
        shared_->loading.store(true);
    }
    // Detached: a load still running when the window closes must not keep
    // the program alive. The thread owns copies of all it touches.
    std::thread([shared = shared_, source = source_, driver_code, segment] {
        Result result{driver_code, segment, std::nullopt, std::nullopt};
        try {
            if (source) {
                result.lap = source(driver_code, segment);
            } else {
                // With no source the result ends with neither a lap nor an error.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        } catch (const std::exception& e) {
            result.lap.reset();
            result.error = e.what();
            print_line(std::string("Telemetry load failed: ") + e.what());
        } catch (...) {
            result.lap.reset();
            result.error = "unknown error";
            print_line("Telemetry load failed: unknown error");
        }
        // Posting the result and clearing loading under one lock means start() always sees either
        // a running load or a waiting result.
        const std::lock_guard lock(shared->mutex);
        shared->finished = std::move(result);
        shared->loading.store(false);
    }).detach();
    return true;
}

std::optional<QualiLapLoader::Result> QualiLapLoader::take_finished() {
    const std::lock_guard lock(shared_->mutex);
    std::optional<Result> result = std::move(shared_->finished);
    // Moving from an optional leaves it engaged, so the reset is what makes a result come out only
    // once.
    shared_->finished.reset();
    return result;
}

}  // namespace tarvella
