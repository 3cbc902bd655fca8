/*
 * Exercises DownloadCache, which keeps downloaded files in a folder under the same relative paths
 * as their remote paths. The tests check that bytes round-trip exactly and that half-written
 * temporary files are not taken for cached ones. They also check that paths able to escape the
 * folder are refused, and that a file's age comes from its modification time.
 */
#include "net/download_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tarvella::net {
namespace {

namespace fs = std::filesystem;

class DownloadCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder named after the test, so tests never see each other's
        // files.
        folder = fs::path(::testing::TempDir()) /
                 ("cache-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears anything a crashed earlier run left under the same name, so every test starts
        // from an empty folder.
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(DownloadCacheTest, StoresUnderTheRemotePathByteForByte) {
    const DownloadCache cache(folder);
    // The explicit length 20 takes the literal's 19 characters plus its terminating zero byte, so
    // the data holds a CR LF and an embedded NUL that a text-mode or C-string path would lose.
    const std::string bytes(
        "\xEF\xBB\xBF"
        "00:00:01.000{}\r\n",
        20);
    cache.store("2024/Event/Session/TimingData.jsonStream", bytes);
    EXPECT_TRUE(fs::is_regular_file(folder / "2024/Event/Session/TimingData.jsonStream"));
    EXPECT_EQ(cache.read("2024/Event/Session/TimingData.jsonStream"), bytes);
    // A path never stored reads as an empty result rather than throwing.
    EXPECT_FALSE(cache.read("2024/Event/Session/Other.jsonStream"));
}

TEST_F(DownloadCacheTest, LeftoverTemporaryFileIsNotACachedFile) {
    // What an interrupted write leaves behind: only a temporary name.
    fs::create_directories(folder / "2024");
    // The file sits beside where Index.json would be, but only under the temporary suffix, so both
    // contains and read must ignore it.
    std::ofstream(folder / "2024/Index.json.tmp-123-0") << "{\"Year\":20";
    const DownloadCache cache(folder);
    EXPECT_FALSE(cache.contains("2024/Index.json"));
    EXPECT_FALSE(cache.read("2024/Index.json"));
}

TEST_F(DownloadCacheTest, RefusesPathsThatLeaveTheFolder) {
    const DownloadCache cache(folder);
    // In order: parent escape, absolute path, escape after descending, backslash separator, empty
    // path, empty component, and a dot component.
    for (const char* bad : {"../x", "/etc/passwd", "a/../../b", "a\\b", "", "a//b", "./a"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cache.store(bad, "x"), std::invalid_argument);
    }
    // A trailing slash alone does not make a path unsafe.
    EXPECT_TRUE(is_safe_relative_path("2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/"));
}

TEST_F(DownloadCacheTest, TellsTheAgeOfAStoredFileAndRemovesIt) {
    using namespace std::chrono_literals;
    const DownloadCache cache(folder);
    EXPECT_FALSE(cache.age("2024/Index.json"));
    cache.store("2024/Index.json", "{}");
    ASSERT_TRUE(cache.age("2024/Index.json"));
    EXPECT_LT(*cache.age("2024/Index.json"), 60s);
    // Backdates the file by 30 hours; the 60 s margin either side absorbs the time the test itself
    // takes.
    fs::last_write_time(folder / "2024/Index.json", fs::file_time_type::clock::now() - 30h);
    EXPECT_GE(*cache.age("2024/Index.json"), 30h - 60s);
    EXPECT_LE(*cache.age("2024/Index.json"), 30h + 60s);
    // A clock set back: the file counts as just stored.
    fs::last_write_time(folder / "2024/Index.json", fs::file_time_type::clock::now() + 5h);
    EXPECT_EQ(*cache.age("2024/Index.json"), 0s);

    EXPECT_TRUE(cache.remove("2024/Index.json"));
    EXPECT_FALSE(cache.contains("2024/Index.json"));
    EXPECT_TRUE(cache.remove("2024/Index.json"));  // nothing to remove is no failure
}

}  // namespace
}  // namespace tarvella::net
