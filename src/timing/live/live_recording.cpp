/*
 * Keeps a live recording two ways at once: append() adds each line to its topic's whole in-memory
 * text and to that topic's pending buffer, and flush() moves the pending buffers into the files.
 * Lines may be appended before set_session_path() is called; they stay pending until a folder is
 * set and flush() runs. A topic's first flush in this object truncates its file and writes the
 * BOM, and later flushes append.
 */
#include "timing/live/live_recording.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "lib/atomic_file.h"
#include "timing/archive/archive_source.h"

namespace tarvella::timing::live {

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
}

std::string format_offset(double seconds) {
    // Rounds to whole milliseconds before splitting: 3723.456 s is 3723456 ms, which gives
    // 01:02:03.456. Zero, negative and NaN (where the comparison is false) all give 00:00:00.000,
    // and hours wider than two digits simply widen the field.
    const long long ms = seconds > 0 ? std::llround(seconds * 1000.0) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000,
                  ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

bool safe_archive_path(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    // Checks each slash-separated name in turn. A trailing slash ends the loop cleanly, because
    // start then equals the size, but a doubled slash yields an empty name and fails.
    std::size_t start = 0;
    while (start < path.size()) {
        const auto end = path.find('/', start);
        const std::string_view name = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        for (char c : name) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
            if (!plain)
                return false;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

LiveRecording::LiveRecording(std::filesystem::path cache_dir) : cache_dir_(std::move(cache_dir)) {}

bool LiveRecording::set_session_path(std::string_view archive_path) {
    // Only the first safe path takes effect, so every flush writes into the same folder.
    if (folder_ || !safe_archive_path(archive_path))
        return false;
    folder_ = cache_dir_ / std::filesystem::path(std::string(archive_path));
    return true;
}

void LiveRecording::append(const std::string& topic, double offset, std::string_view payload) {
    std::string line = format_offset(offset);
    line.append(payload);
    line.append("\r\n");
    std::string& text = texts_[topic];
    // A topic's in-memory text starts with the BOM, as its file does, so texts() has the same form
    // as a downloaded stream.
    if (text.empty())
        text.assign(kBom);
    text.append(line);
    // The pending copy has no BOM; flush() writes it once, when a topic's file is first written.
    unwritten_[topic].append(line);
}

void LiveRecording::flush() {
    if (!folder_ || unwritten_.empty())
        return;
    std::filesystem::create_directories(*folder_);
    // The marker is written once per object, before any stream file, and only when there is
    // something to flush.
    if (!marked_) {
        write_file_atomically(*folder_ / archive::kLiveRecordingMarker,
                              "Recorded live; topics missing here were not sent.\n");
        marked_ = true;
    }
    for (auto it = unwritten_.begin(); it != unwritten_.end();) {
        const auto path = *folder_ / (it->first + ".jsonStream");
        // This recording's first write starts the file anew: lines of an
        // earlier run have another origin and must not mix with these.
        const bool fresh = started_.insert(it->first).second;
        std::ofstream out(path, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
        if (fresh)
            out << kBom;
        out << it->second;
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write the live recording " + path.string());
        // A topic leaves the pending map only after its write has succeeded. When one throws, that
        // topic and every later one stay pending.
        it = unwritten_.erase(it);
    }
}

}  // namespace tarvella::timing::live
