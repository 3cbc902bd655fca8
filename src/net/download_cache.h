#pragma once
// A byte-for-byte download cache: a folder that mirrors the remote paths
// ("2025/.../TimingData.jsonStream" is stored under that relative path).
//
// A file in the cache is always complete: it is written to a temporary file
// beside its final name and renamed only after the whole body arrived, so a
// crash or a cut connection leaves no file under the final name, and
// temporary files are never read back. Several threads and processes may use
// one folder at once (the last complete write wins; all are identical).
//
// What is kept, and for how long, is the caller's policy: the cache only
// tells a file's age (since it was stored) and removes files on request.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvella::net {

class DownloadCache {
  public:
    explicit DownloadCache(std::filesystem::path folder);

    // The cached bytes of this remote path, or absent when not cached.
    std::optional<std::string> read(std::string_view remote_path) const;
    bool contains(std::string_view remote_path) const;
    // Stores the bytes atomically, creating folders. Throws std::runtime_error
    // when the file cannot be written.
    void store(std::string_view remote_path, std::string_view bytes) const;
    // Time since the file was stored; absent when not cached. A file stored
    // "in the future" (a clock set back) counts as just stored.
    std::optional<std::chrono::seconds> age(std::string_view remote_path) const;
    // Removes the file if cached; false when it was there and cannot be removed.
    bool remove(std::string_view remote_path) const;

    // Where a remote path lives in the cache. Throws std::invalid_argument for
    // a path that would leave the folder (absolute, "..", backslashes, empty).
    std::filesystem::path file_for(std::string_view remote_path) const;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// True when a remote path is a plain relative path: no leading "/", no "." or
// ".." segments, no backslashes, no empty segments (a trailing "/" excepted).
bool is_safe_relative_path(std::string_view remote_path);

}  // namespace tarvella::net
