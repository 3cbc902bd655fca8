#pragma once
// A live session written down as it plays, in the archive's own form: one
// `<Topic>.jsonStream` per topic (a BOM, then "HH:MM:SS.mmm<json>" lines
// with CRLF, offsets from the start of the recording) in the archive's folder
// layout under the download cache, `<cache>/<SessionInfo.Path>`. The archive
// source therefore reopens a recording offline like any downloaded session.
//
// Files are appended to, not replaced: a recording is a journal that grows
// for hours, and rewriting it whole every second would cost more than the
// session. A crash can leave at most a torn last line, which stream readers
// skip. Lines wait in memory until the session's folder is known and until
// flush(), which the caller runs at least once a second. The folder gets the
// archive source's live-recording marker, so topics the feed never sent are
// not looked for online when the recording is opened.
//
// The whole text of every topic is kept in memory as well (texts()): the
// growing session is rebuilt from it. One thread writes; texts() may be
// called from others only under the owner's lock.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "timing/archive/session_builder.h"

namespace tarvella::timing::live {

// "01:02:03.456" for 3723.456 s (hours unbounded; negative as 0).
std::string format_offset(double seconds);

// Whether `path` (e.g. "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/")
// is a relative folder of plain names that stays inside the cache.
bool safe_archive_path(std::string_view path);

class LiveRecording {
  public:
    explicit LiveRecording(std::filesystem::path cache_dir);

    // The folder below the cache (SessionInfo.Path). False, and nothing
    // changes, when it is not a safe path or a folder is already set.
    bool set_session_path(std::string_view archive_path);
    std::optional<std::filesystem::path> folder() const { return folder_; }

    // One line of `topic`; `payload` is the JSON text.
    void append(const std::string& topic, double offset, std::string_view payload);
    // Writes what waits to the files (once the folder is known). Throws
    // std::runtime_error naming the file when writing fails.
    void flush();

    const archive::TopicTexts& texts() const { return texts_; }

  private:
    std::filesystem::path cache_dir_;
    std::optional<std::filesystem::path> folder_;
    archive::TopicTexts texts_;                     // BOM + every line so far
    std::map<std::string, std::string> unwritten_;  // per topic, not yet in its file
    std::set<std::string> started_;                 // topics whose file this object began
    bool marked_ = false;                           // the live-recording marker is written
};

}  // namespace tarvella::timing::live
