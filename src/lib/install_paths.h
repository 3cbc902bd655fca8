#pragma once
// Where the program's files are, by how it was started.
//
// From the build tree (or any copy that is not laid out as installed) the
// program behaves as it always has: relative folder settings such as
// `cache_location` are relative to the working directory.
//
// An installed copy is <prefix>/bin/tarvella beside <prefix>/share/tarvella
// (pictures and resources) and <prefix>/lib/tarvella (the video module). A
// program started from the desktop menu must not litter whatever folder it
// was started in, so there relative folder settings resolve under the user's
// cache folder: $XDG_CACHE_HOME/tarvella, or ~/.cache/tarvella. Absolute
// settings are used as they stand in both cases.
//
// The rules are pure functions of their inputs (tested as tables); the
// `this_process_*` functions feed them the running process's executable and
// environment.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvella {

// The install layout below a prefix, as CMake's install rules lay it out.
inline constexpr const char* kInstalledBinFolder = "bin";
inline constexpr const char* kInstalledDataFolder = "share/tarvella";
inline constexpr const char* kInstalledModuleFolder = "lib/tarvella";

struct RunPlace {
    bool installed = false;
    std::filesystem::path prefix;  // installed: the folder above bin/; else empty
};

// Installed when the executable's folder is named "bin" and the data folder
// <that folder>/../share/tarvella exists (`data_folder_exists` is that check,
// made by the caller).
RunPlace run_place(const std::filesystem::path& executable, bool data_folder_exists);

// <prefix>/share/tarvella, <prefix>/lib/tarvella; empty when not installed.
std::filesystem::path installed_data_folder(const RunPlace& place);
std::filesystem::path installed_module_folder(const RunPlace& place);

// The user's cache folder for this program: $XDG_CACHE_HOME/tarvella when that
// variable holds an absolute path (a relative one is ignored, as the XDG base
// directory rules say), else <home>/.cache/tarvella; empty when neither is known.
std::filesystem::path user_cache_folder(const std::optional<std::string>& xdg_cache_home,
                                        const std::optional<std::filesystem::path>& home);

// A folder setting as the program uses it: absolute settings unchanged;
// relative ones unchanged from the build tree, under `cache_folder` when
// installed (unchanged if `cache_folder` is empty).
std::filesystem::path resolve_folder(const std::filesystem::path& setting, const RunPlace& place,
                                     const std::filesystem::path& cache_folder);

// Whether the system can open a path: at most `path_max` bytes in all (the
// terminating NUL included) and `name_max` in each of its names. A longer
// folder setting would end every mode with a file-system error.
bool path_fits(const std::filesystem::path& path, std::size_t path_max, std::size_t name_max);
// path_fits() with this system's limits (PATH_MAX, NAME_MAX).
bool path_fits_the_system(const std::filesystem::path& path);

// The running process's place, from /proc/self/exe (worked out once).
const RunPlace& this_process_run_place();
// user_cache_folder() from this process's XDG_CACHE_HOME and HOME (the user
// database when HOME is unset), read on every call.
std::filesystem::path this_process_cache_folder();
// resolve_folder() for this process: where a folder setting really points.
std::filesystem::path resolve_folder_setting(const std::filesystem::path& setting);

}  // namespace tarvella
