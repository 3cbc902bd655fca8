#pragma once
// Writing a file so that readers (and a crash) see either the old content or
// the new, never half of it: write a temporary file beside it, then rename.

#include <filesystem>
#include <string_view>

namespace tarvella {

// Who may read the written file.
enum class FileAccess {
    usual,       // an existing file keeps its permissions; a new one gets the umask's
    owner_only,  // 0600 from the first byte on (the file holds a secret)
};

// Replaces `path` with `bytes`. When `path` is a symbolic link, the file it
// finally points to is replaced and the link stays. Permissions as `access`
// says. Throws std::runtime_error naming the file and the reason; the
// temporary file is removed on failure and `path` is untouched.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           FileAccess access = FileAccess::usual);

// A name beside `file` that no other write of this or another process uses at
// the same time.
std::filesystem::path temporary_path_beside(const std::filesystem::path& file);

}  // namespace tarvella
