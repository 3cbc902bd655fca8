#include "lib/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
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

void write_file_atomically(const fs::path& path, std::string_view bytes) {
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
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            fail(errno != 0 ? std::strerror(errno) : "write error");
    }
    std::error_code error;
    fs::rename(tmp, path, error);
    if (error)
        fail(error.message());
}

}  // namespace tarvella
