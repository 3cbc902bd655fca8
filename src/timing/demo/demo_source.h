#pragma once
// The demo timing source: a deterministic simulator of whole seasons. The same
// season, round and session always give identical data. Sessions may be loaded
// from several threads at once (the only shared state, the circuit cache, is
// locked).

#include <filesystem>

#include "timing/source.h"

namespace tarvella::timing::demo {

class DemoSource : public Source {
  public:
    std::string name() const override { return "demo"; }
    std::vector<ScheduleEvent> event_schedule(int year) override;
    std::shared_ptr<const Session> load_session(int year, int round_number,
                                                SessionKind kind) override;
    // Nothing is downloaded; the folder is only remembered.
    void set_cache_dir(const std::filesystem::path& folder) override { cache_dir_ = folder; }
    const std::filesystem::path& cache_dir() const { return cache_dir_; }

  private:
    std::filesystem::path cache_dir_;
};

}  // namespace tarvella::timing::demo
