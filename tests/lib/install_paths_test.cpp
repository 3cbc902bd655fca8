/*
 * Table-driven tests of the path helpers. They check when an executable counts as installed and
 * under which prefix, where installed data, modules and the user cache go, how folder settings
 * resolve, and whether a path fits length limits. Each helper takes its inputs as arguments
 * (executable path, data-folder existence, environment values, limits), so the cases need no real
 * files or environment. Only the last test asks about the running process itself.
 */
#include "lib/install_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarvella::RunPlace;

namespace {

// executable and data_folder_exists are what run_place is given. installed and prefix are what it
// must answer, with the prefix empty whenever the run is not installed.
struct PlaceCase {
    std::string executable;
    bool data_folder_exists;
    bool installed;
    std::string prefix;
};

// An executable counts as installed only from a bin folder whose data folder exists. The prefix is
// the parent of bin, so /opt/t/bin/tarvella gives /opt/t. An empty path gives no prefix.
TEST(InstallPathsTest, RunPlaceIsInstalledOnlyFromBinBesideItsData) {
    const std::vector<PlaceCase> cases = {
        {"/usr/bin/tarvella", true, true, "/usr"},
        {"/opt/t/bin/tarvella", true, true, "/opt/t"},
        {"/usr/bin/tarvella", false, false, ""},                   // data missing: a stray copy
        {"/home/u/tarvella/build/app/tarvella", true, false, ""},  // build tree
        {"/home/u/tarvella/build/tests/lib/lib_test", false, false, ""},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        const RunPlace place = tarvella::run_place(c.executable, c.data_folder_exists);
        EXPECT_EQ(place.installed, c.installed) << c.executable;
        EXPECT_EQ(place.prefix, fs::path(c.prefix)) << c.executable;
    }
    // Installed folders are prefix/share/tarvella and prefix/lib/tarvella. A default,
    // not-installed RunPlace gives empty paths.
    const RunPlace installed{.installed = true, .prefix = "/opt/t"};
    EXPECT_EQ(tarvella::installed_data_folder(installed), fs::path("/opt/t/share/tarvella"));
    EXPECT_EQ(tarvella::installed_module_folder(installed), fs::path("/opt/t/lib/tarvella"));
    EXPECT_EQ(tarvella::installed_data_folder(RunPlace{}), fs::path());
    EXPECT_EQ(tarvella::installed_module_folder(RunPlace{}), fs::path());
}

struct CacheCase {
    std::optional<std::string> xdg_cache_home;
    std::optional<fs::path> home;
    std::string expected;
};

// An absolute XDG cache folder wins over HOME, and a relative one is treated as unset. With
// neither a usable XDG value nor a non-empty home, the result is an empty path.
TEST(InstallPathsTest, UserCacheFolderFollowsXdgThenHome) {
    const std::vector<CacheCase> cases = {
        {"/x/cache", "/home/u", "/x/cache/tarvella"},
        {std::nullopt, "/home/u", "/home/u/.cache/tarvella"},
        {"relative/cache", "/home/u", "/home/u/.cache/tarvella"},  // relative XDG is ignored
        {"/x/cache", std::nullopt, "/x/cache/tarvella"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, fs::path(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarvella::user_cache_folder(c.xdg_cache_home, c.home), fs::path(c.expected))
            << c.xdg_cache_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

struct FolderCase {
    std::string setting;
    bool installed;
    std::string cache_folder;
    std::string expected;
};

// Only an installed run moves a relative setting under the cache folder, normalised on the way:
// "./a/../b" becomes b. Absolute settings, build-tree runs and an empty cache folder leave the
// setting unchanged.
TEST(InstallPathsTest, RelativeFoldersGoUnderTheCacheFolderOnlyWhenInstalled) {
    const std::vector<FolderCase> cases = {
        {"computed_data", true, "/home/u/.cache/tarvella", "/home/u/.cache/tarvella/computed_data"},
        {".tarvella_cache", true, "/x/tarvella", "/x/tarvella/.tarvella_cache"},
        {"./a/../b", true, "/x/tarvella", "/x/tarvella/b"},
        {"/data/f1", true, "/x/tarvella", "/data/f1"},             // absolute: as it stands
        {"computed_data", false, "/x/tarvella", "computed_data"},  // build tree: as today
        {".tarvella_cache", false, "/x/tarvella", ".tarvella_cache"},
        {"/data/f1", false, "/x/tarvella", "/data/f1"},
        {"computed_data", true, "", "computed_data"},  // no home at all: as today
    };
    for (const auto& c : cases) {
        const RunPlace place{.installed = c.installed, .prefix = c.installed ? "/usr" : ""};
        EXPECT_EQ(tarvella::resolve_folder(c.setting, place, c.cache_folder), fs::path(c.expected))
            << c.setting << (c.installed ? " installed" : " build tree");
    }
}

TEST(InstallPathsTest, APathFitsWhenItAndEachOfItsNamesAreShortEnough) {
    struct Case {
        std::string path;
        bool fits;
    };
    // Limits of 16 bytes in all (the NUL included) and 5 in a name.
    const std::vector<Case> cases = {
        {"", true},
        {"abcde/fghij", true},
        {"/abcde/fghij/kl", true},    // 15 bytes and the NUL
        {"/abcde/fghij/klm", false},  // 16 bytes and the NUL
        {"abcdef", false},            // one name too long
        {"a/abcdef/b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvella::path_fits(c.path, 16, 5), c.fits) << c.path;
    // The system variant applies the platform's own limits. A 300-byte name is too long as a
    // single name. 50 MiB of slashes contains no name at all but is far past the total length.
    EXPECT_TRUE(tarvella::path_fits_the_system("computed_data"));
    EXPECT_FALSE(tarvella::path_fits_the_system(std::string(300, 'x')));
    EXPECT_FALSE(tarvella::path_fits_the_system(std::string(50 << 20, '/')));
}

// Test programs run from the build tree: folder settings keep today's meaning.
TEST(InstallPathsTest, ThisProcessRunsFromTheBuildTree) {
    // Test binaries are not in a bin folder beside installed data, so a relative setting resolves
    // to itself.
    EXPECT_FALSE(tarvella::this_process_run_place().installed);
    EXPECT_EQ(tarvella::resolve_folder_setting("computed_data"), fs::path("computed_data"));
}

}  // namespace
