#pragma once
// The timing source of a picker or a listing run: made on first use from a
// configuration that main reads when asked. Before each fetch, enable_cache
// reads the configuration again and points the source's download cache at the
// folder named then, so a folder changed in the settings dialog applies to the
// next fetch; the source's name and its other options stay those of its first
// use, as they were when it was made.
//
// Threads: source() and enable_cache() may be called from several threads
// (the desktop picker's workers); the source itself keeps its own contract.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lib/reporter.h"
#include "timing/source.h"

namespace tarvella::timing {

// A source's name and options, as the configuration gives them now.
struct SourceChoice {
    std::string name = "demo";
    SourceOptions options;
};

class LazySource {
  public:
    // Reads the configuration; lines about settings that fall back to their
    // defaults go to `report`.
    using Configure = std::function<SourceChoice(const Reporter& report)>;

    explicit LazySource(Configure configure);
    // A source made elsewhere (tests and tools feed their own); enable_cache
    // then takes its folders from `configure`, or keeps the source's own
    // folder when `configure` is empty.
    explicit LazySource(std::unique_ptr<Source> source, Configure configure = {});

    // The source, made on first use. Throws TimingError for an unknown name.
    Source& source();

    // Points the source's download cache at the configured cache folder,
    // creating the folder. Throws std::filesystem::filesystem_error when it
    // cannot be created, TimingError when the source cannot be made.
    void enable_cache();

  private:
    Source& source_for(const SourceChoice& choice);

    Configure configure_;
    std::mutex mutex_;  // guards source_
    std::unique_ptr<Source> source_;
};

// Creates `folder` when missing and hands it to the source as its download cache.
void point_cache_at(Source& source, const std::filesystem::path& folder);

}  // namespace tarvella::timing
