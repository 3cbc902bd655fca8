/*
 * Makes the source once, under a mutex, from the first configuration read. Later configuration
 * reads only repoint its cache folder.
 */
#include "timing/lazy_source.h"

#include <utility>

namespace tarvella::timing {

namespace fs = std::filesystem;

LazySource::LazySource(Configure configure) : configure_(std::move(configure)) {}

LazySource::LazySource(std::unique_ptr<Source> source, Configure configure)
    : configure_(std::move(configure)), source_(std::move(source)) {}

Source& LazySource::source_for(const SourceChoice& choice) {
    const std::lock_guard lock(mutex_);
    // Only the first choice makes the source; later names and options are ignored.
    if (!source_)
        source_ = make_source(choice.name, choice.options);
    return *source_;
}

Source& LazySource::source() {
    {
        const std::lock_guard lock(mutex_);
        if (source_)
            return *source_;
    }
    // Lines about the folders are said when the cache is enabled, not here.
    return source_for(configure_([](std::string_view) {}));
}

void LazySource::enable_cache() {
    if (!configure_)
        return;
    const SourceChoice choice = configure_({});
    point_cache_at(source_for(choice), choice.options.cache_folder);
}

void point_cache_at(Source& source, const fs::path& folder) {
    if (!fs::is_directory(folder))
        fs::create_directories(folder);
    source.set_cache_dir(folder);
}

}  // namespace tarvella::timing
