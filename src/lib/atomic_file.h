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

// A file written in pieces (a stream, an encoder that opens the path itself)
// and put in place at once: the writer writes temporary(), then commit()
// renames it over the target (a link's final target, keeping an existing
// file's permissions). Destroyed before commit() (an error, an exception),
// it removes the temporary file, so no partial output is ever left and the
// target is untouched. Not copyable; one thread.
class PendingFile {
  public:
    explicit PendingFile(const std::filesystem::path& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }

    // Throws std::runtime_error naming the target and the reason; the
    // temporary file is removed then.
    void commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

}  // namespace tarvella
