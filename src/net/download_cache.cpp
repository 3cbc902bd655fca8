/*
 * Maps remote paths to files under one folder and reads, stores, ages and removes those files.
 * Every member first goes through file_for, so is_safe_relative_path checks every path before any
 * file is touched. store creates the parent folders and then hands the write to
 * write_file_atomically.
 */
#include "net/download_cache.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "lib/atomic_file.h"

namespace tarvella::net {

namespace fs = std::filesystem;

bool is_safe_relative_path(std::string_view path) {
    // An empty path, a leading "/", any backslash or any NUL byte fails at once, before the
    // segments are examined.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // Splits the path at each "/" and rejects empty, "." and ".." segments. For "a/b/", the
    // segments are "a" and "b", then start reaches the size (4), so the trailing slash passes.
    // "a//b" yields an empty segment and fails.
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

DownloadCache::DownloadCache(fs::path folder) : folder_(std::move(folder)) {}

fs::path DownloadCache::file_for(std::string_view remote_path) const {
    if (!is_safe_relative_path(remote_path))
        throw std::invalid_argument("not a plain relative path: '" + std::string(remote_path) +
                                    "'");
    return folder_ / fs::path(std::string(remote_path));
}

bool DownloadCache::contains(std::string_view remote_path) const {
    std::error_code error;
    // Any filesystem error counts as not cached, but file_for still throws on an unsafe path.
    return fs::is_regular_file(file_for(remote_path), error);
}

std::optional<std::string> DownloadCache::read(std::string_view remote_path) const {
    const fs::path file = file_for(remote_path);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads the whole file. bad() separates a real read error from the normal end of the file.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<std::chrono::seconds> DownloadCache::age(std::string_view remote_path) const {
    std::error_code error;
    const fs::path file = file_for(remote_path);
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    const auto written = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    // Clamped to zero, so a write time ahead of the clock gives an age of 0 s, not a negative age.
    const auto since = fs::file_time_type::clock::now() - written;
    return std::max(std::chrono::seconds(0),
                    std::chrono::duration_cast<std::chrono::seconds>(since));
}

bool DownloadCache::remove(std::string_view remote_path) const {
    std::error_code error;
    // fs::remove sets no error when the file is absent, so a missing file also returns true.
    fs::remove(file_for(remote_path), error);
    return !error;
}

void DownloadCache::store(std::string_view remote_path, std::string_view bytes) const {
    const fs::path file = file_for(remote_path);
    std::error_code error;
    // The folders must exist before the atomic write can place its temporary file beside the
    // target.
    fs::create_directories(file.parent_path(), error);
    if (error)
        throw std::runtime_error("cannot create '" + file.parent_path().string() +
                                 "': " + error.message());
    write_file_atomically(file, bytes);
}

}  // namespace tarvella::net
