#pragma once
// Computes a qualifying lap that the stored record lacks on one background
// thread, so the window's UI thread never waits on the timing service.
//
// Hand-over, not a lock: the loader builds the whole lap (its segment record)
// on its own thread and posts it into a mailbox; the UI thread takes it on
// its next update and installs it there, clock and all, in one step. The UI
// thread therefore never sees a half-installed lap, and the update and draw
// handlers take no lock at all, so a slow load can never stall a frame.
//
// Threads: start(), take_finished() and the destructor on the UI thread; the
// lap source runs on the loader thread and must only read shared, immutable
// data (the session). At most one load runs at a time. Destroying the loader
// abandons a running load: its thread finishes on its own (it holds
// everything it uses) and its result is dropped.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "records/quali_record.h"

namespace tarvella {

class QualiLapLoader {
  public:
    // Computes a driver's lap of a segment ("Q1".."Q3"); may take seconds and
    // may throw. An empty function stands for "no session": the loader waits
    // one second and finds nothing.
    using LapSource =
        std::function<SegmentRecord(const std::string& driver_code, const std::string& segment)>;

    struct Result {
        std::string driver_code;
        std::string segment;
        std::optional<SegmentRecord> lap;  // absent: nothing found, or an error
        std::optional<std::string> error;  // the error's text
    };

    explicit QualiLapLoader(LapSource source);
    ~QualiLapLoader();
    QualiLapLoader(const QualiLapLoader&) = delete;
    QualiLapLoader& operator=(const QualiLapLoader&) = delete;

    // Starts a load; false (nothing started) while one runs or its result
    // waits to be taken.
    bool start(const std::string& driver_code, const std::string& segment);
    // Set from start() until the loader thread's last act (atomic).
    bool loading() const { return shared_->loading.load(); }
    // The finished load, once; absent while running or when idle.
    std::optional<Result> take_finished();

  private:
    struct Shared {
        std::mutex mutex;
        std::optional<Result> finished;  // guarded by mutex
        std::atomic<bool> loading{false};
    };
    std::shared_ptr<Shared> shared_;
    LapSource source_;
};

}  // namespace tarvella
