/*
 * Works out where the program's files live and where relative folder settings point, depending on
 * whether the running copy sits in an install layout. The rule functions take every input as an
 * argument. The this_process_* functions supply them with the executable's path from
 * /proc/self/exe and with the XDG_CACHE_HOME and HOME variables. The run place is fixed once per
 * process, but the cache folder is read again on each call.
 */
#include "lib/install_paths.h"

#include <climits>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "lib/environment.h"

namespace tarvella {

namespace fs = std::filesystem;

RunPlace run_place(const fs::path& executable, bool data_folder_exists) {
    const fs::path folder = executable.parent_path();
    // Anything other than an executable directly inside a folder named bin, beside an existing
    // data folder, counts as the build tree. For example, /usr/local/bin/tarvella gives the prefix
    // /usr/local.
    if (!data_folder_exists || folder.filename() != kInstalledBinFolder)
        return {};
    return RunPlace{.installed = true, .prefix = folder.parent_path()};
}

fs::path installed_data_folder(const RunPlace& place) {
    return place.installed ? place.prefix / kInstalledDataFolder : fs::path();
}

fs::path installed_module_folder(const RunPlace& place) {
    return place.installed ? place.prefix / kInstalledModuleFolder : fs::path();
}

fs::path user_cache_folder(const std::optional<std::string>& xdg_cache_home,
                           const std::optional<fs::path>& home) {
    // A relative XDG_CACHE_HOME is skipped, and the home folder is tried instead.
    if (xdg_cache_home && fs::path(*xdg_cache_home).is_absolute())
        return fs::path(*xdg_cache_home) / "tarvella";
    if (home && !home->empty())
        return *home / ".cache" / "tarvella";
    return {};
}

fs::path resolve_folder(const fs::path& setting, const RunPlace& place,
                        const fs::path& cache_folder) {
    // Example: the setting "cache" with the cache folder /home/u/.cache/tarvella becomes
    // /home/u/.cache/tarvella/cache. lexically_normal folds any ".." without touching the disk.
    if (setting.is_absolute() || !place.installed || cache_folder.empty())
        return setting;
    return (cache_folder / setting).lexically_normal();
}

bool path_fits(const fs::path& path, std::size_t path_max, std::size_t name_max) {
    // Greater-or-equal, because the limit counts the terminating NUL: with path_max 4096, a path
    // of 4096 bytes does not fit.
    if (path.native().size() >= path_max)
        return false;
    for (const fs::path& name : path) {
        if (name.native().size() > name_max)
            return false;
    }
    return true;
}

bool path_fits_the_system(const fs::path& path) {
#ifdef _WIN32
    return path_fits(path, 32767, 255);
#else
    return path_fits(path, PATH_MAX, NAME_MAX);
#endif
}

namespace {

std::optional<fs::path> home_folder() {
    // env_value treats an empty HOME as unset, so the user database is consulted in that case too.
    if (auto home = env_value("HOME"))
        return fs::path(*home);
#ifndef _WIN32
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return fs::path(entry->pw_dir);
#endif
    return std::nullopt;
}

}  // namespace

const RunPlace& this_process_run_place() {
    // A function-local static, so the lookup runs only once and every later call shares its
    // result.
    static const RunPlace place = [] {
        std::error_code error;
        const fs::path executable = fs::read_symlink("/proc/self/exe", error);
        // Without a readable /proc/self/exe, the process is treated as run from the build tree.
        if (error)
            return RunPlace{};
        const fs::path data = executable.parent_path().parent_path() / kInstalledDataFolder;
        return run_place(executable, fs::is_directory(data, error));
    }();
    return place;
}

fs::path this_process_cache_folder() {
    return user_cache_folder(env_value("XDG_CACHE_HOME"), home_folder());
}

fs::path resolve_folder_setting(const fs::path& setting) {
    return resolve_folder(setting, this_process_run_place(), this_process_cache_folder());
}

}  // namespace tarvella
