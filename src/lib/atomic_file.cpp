#include "lib/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tarvella {

namespace fs = std::filesystem;

fs::path temporary_path_beside(const fs::path& file) {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const long pid = 0;
#else
    const long pid = static_cast<long>(::getpid());
#endif
    fs::path tmp = file;
    tmp += ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter++);
    return tmp;
}

fs::path final_link_target(const fs::path& path) {
    // Bounded like the system's own lookup, so a loop of links ends in an error.
    constexpr int kMaxHops = 40;
    fs::path target = path;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)))
            return target;
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            throw std::runtime_error("cannot follow link '" + target.string() +
                                     "': " + error.message());
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    throw std::runtime_error("too many levels of links at '" + path.string() + "'");
}

namespace {

// Renames a finished temporary file over `target`. With keep_old_mode the new
// file first takes the old one's permissions (a private file stays private).
// Returns why it failed, or nothing.
std::optional<std::string> move_into_place(const fs::path& temporary, const fs::path& target,
                                           bool keep_old_mode) {
    std::error_code error;
    if (const auto old = fs::status(target, error); keep_old_mode && fs::exists(old)) {
        fs::permissions(temporary, old.permissions(), fs::perm_options::replace, error);
        if (error)
            return error.message();
    }
    error.clear();
    fs::rename(temporary, target, error);
    if (error)
        return error.message();
    return std::nullopt;
}

}  // namespace

void write_file_atomically(const fs::path& requested_path, std::string_view bytes,
                           FileAccess access) {
    // A link (a dotfile kept elsewhere, say) stays a link: its target is replaced.
    const fs::path path = final_link_target(requested_path);
    const fs::path tmp = temporary_path_beside(path);
    const auto fail = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw std::runtime_error("cannot write '" + path.string() + "': " + why);
    };
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            fail(errno != 0 ? std::strerror(errno) : "cannot create a file there");
        if (access == FileAccess::owner_only) {
            // Before any byte is written, so the secret is never readable by others.
            std::error_code error;
            fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, error);
            if (error)
                fail(error.message());
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            fail(errno != 0 ? std::strerror(errno) : "write error");
    }
    if (const auto why = move_into_place(tmp, path, access == FileAccess::usual))
        fail(*why);
}

PendingFile::PendingFile(const fs::path& target)
    : target_(final_link_target(target)), temporary_(temporary_path_beside(target_)) {}

PendingFile::~PendingFile() {
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void PendingFile::commit() {
    const auto fail = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        committed_ = true;  // nothing left to clean up
        throw std::runtime_error("cannot write '" + target_.string() + "': " + why);
    };
    if (const auto why = move_into_place(temporary_, target_, true))
        fail(*why);
    committed_ = true;
}

}  // namespace tarvella
