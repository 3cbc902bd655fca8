/*
 * Tests SettingsManager, a JSON settings store. The tests cover loading from missing, malformed,
 * unreadable and non-object files, merging with DEFAULTS() in key order, the typed getters and
 * their fallbacks, saving with private permissions once a token is set, and use from several
 * threads. A global test environment points HOME at a throw-away folder before any test runs. Each
 * SettingsStoreTest gets its own random folder and loads stores with stdout captured, because
 * warnings go there. Permission cases run in a forked child that first gives up root, so that
 * access is really denied.
 */
#include "lib/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tarvella::SettingsManager;
using Json = SettingsManager::Json;

namespace {

fs::path make_temp_folder(const std::string& prefix) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

// Every test process gets a throw-away HOME before anything asks for the
// process's store, so the user's real settings are never read or written.
class TemporaryHome : public ::testing::Environment {
  public:
    void SetUp() override {
        // APPDATA and TARVELLA_TIMING_SOURCE are cleared as well, so neither can leak into results
        // from the environment that started the tests.
        home_ = make_temp_folder("tarvella_home_");
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("APPDATA");
        ::unsetenv("TARVELLA_TIMING_SOURCE");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

  private:
    fs::path home_;
};

// Registering at static initialisation puts SetUp before every test. Google Test takes ownership
// of the environment object.
const auto* const temporary_home = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode and truncation make the file hold exactly the given bytes, which the invalid UTF-8
// and empty-file cases depend on.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Runs `body` in a child process that has no right to search folders it does
// not own (root gives that right up first) and returns what it printed.
std::string printed_by_unprivileged_child(const std::function<void()>& body) {
    int out[2];
    if (::pipe(out) != 0)
        return "pipe failed";
    // Buffered output must be flushed before fork, or both processes would print it.
    std::fflush(stdout);
    const pid_t child = ::fork();
    // In the child, stdout is redirected into the pipe's write end, so everything the body prints
    // reaches the parent.
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        constexpr uid_t kNobody = 65534;
        // The ids are dropped only when running as root. setgid must come first, because once
        // setuid has given up root, changing the group is no longer allowed. Exit code 3 marks a
        // failed drop.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        body();
        // Both C stdio and C++ streams are flushed, because _exit skips atexit handlers and static
        // destructors and so would lose buffered output. Skipping them also keeps the child from
        // running the parent's test teardown.
        std::fflush(stdout);
        std::cout.flush();
        ::_exit(0);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[512];
    // The parent has closed its copy of the write end, so read reaches end-of-file when the child
    // exits instead of blocking.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or failed to drop root leaves a marker in the output, so the text
    // checks fail visibly.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        printed += "[child failed]";
    return printed;
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = make_temp_folder("tarvella_settings_");
        file_ = folder_ / "settings.json";
    }
    void TearDown() override {
        std::error_code ignored;
        // Some tests strip every permission from the folder. Owner rights are added back first, or
        // remove_all could not enter it. Errors are ignored.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }

    // Loads a store from the file, capturing what it prints.
    SettingsManager load_capturing(std::string& printed) {
        ::testing::internal::CaptureStdout();
        // Stdout is captured only around the constructor, since that is where load warnings are
        // printed.
        SettingsManager store(file_);
        printed = ::testing::internal::GetCapturedStdout();
        return store;
    }

    fs::path folder_;
    fs::path file_;
};

// With no file, loading prints nothing, gives the defaults and creates no file until save is
// called.
TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndWritesNothing) {
    std::string printed;
    SettingsManager store = load_capturing(printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(store.settings(), SettingsManager::DEFAULTS());
    EXPECT_EQ(store.cache_location(), ".tarvella_cache");
    EXPECT_EQ(store.computed_data_location(), "computed_data");
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsStoreTest, CreatesMissingParentFolders) {
    const fs::path nested = folder_ / "a" / "b" / "settings.json";
    // The constructor creates the parent folders even though it writes no settings file.
    SettingsManager store(nested);
    EXPECT_TRUE(fs::is_directory(nested.parent_path()));
}

// Members the defaults do not know are kept in memory and written after all the defaults, so they
// survive a load and save.
TEST_F(SettingsStoreTest, ExtraMemberAndOrderSurviveLoadAndSave) {
    write_file(file_, R"({"zeta_setting": [1, 2], "computed_data_location": "/data/prepared"})");
    SettingsManager store(file_);
    EXPECT_EQ(store.get("zeta_setting"), Json::parse("[1, 2]"));
    EXPECT_EQ(store.computed_data_location(), "/data/prepared");
    store.save();

    const Json saved = Json::parse(read_file(file_));
    std::vector<std::string> keys;
    for (const auto& [key, value] : saved.items())
        keys.push_back(key);
    // Defaults first in their own order; a file member replaces its default in place.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "cache_location", "computed_data_location", "timing_source", "archive_url",
                        "archive_token", "live_url", "circuit_info_url", "openf1_url",
                        "openf1_token", "login_url", "renewal_url", "renewal_api_key",
                        "renewal_system_id", "spoiler_safe", "broadcast_delay_s",
                        "leaderboard_mode", "palette", "ui_scale", "zeta_setting"}));
    EXPECT_EQ(saved["zeta_setting"], Json::parse("[1, 2]"));
    EXPECT_EQ(saved["computed_data_location"], "/data/prepared");
}

TEST_F(SettingsStoreTest, SavedFileIsIndentedByTwoSpaces) {
    SettingsManager store(file_);
    store.save();
    const std::string text = read_file(file_);
    // The saved text must start with the opening brace, a newline, and the first default key
    // indented by two spaces.
    EXPECT_EQ(text.rfind("{\n  \"cache_location\": \".tarvella_cache\",\n", 0), 0u) << text;
}

// reset_to_defaults also writes the file: both the file and memory must equal the defaults, and
// the extra member is gone.
TEST_F(SettingsStoreTest, ResetToDefaultsDropsExtraMembers) {
    write_file(file_, R"({"cache_location": "/tmp/elsewhere", "extra": true})");
    SettingsManager store(file_);
    store.reset_to_defaults();
    const Json expected = Json::parse(R"({"cache_location": ".tarvella_cache",
                                          "computed_data_location": "computed_data",
                                          "timing_source": "demo",
                                          "archive_url": "https://livetiming.formula1.com/static/",
                                          "archive_token": "",
                                          "live_url": "https://livetiming.formula1.com/signalrcore",
                                          "circuit_info_url": "",
                                          "openf1_url": "https://api.openf1.org/v1/",
                                          "openf1_token": "",
                                          "login_url": "https://account.formula1.com/#/en/login",
                                          "renewal_url": "https://api.formula1.com/v1/account/Subscriber/RetrieveSubscriber",
                                          "renewal_api_key": "",
                                          "renewal_system_id": "",
                                          "spoiler_safe": false,
                                          "broadcast_delay_s": 0,
                                          "leaderboard_mode": "standard",
                                          "palette": "standard",
                                          "ui_scale": "auto"})");
    EXPECT_EQ(Json::parse(read_file(file_)), expected);
    EXPECT_EQ(store.settings(), expected);
}

// Only a stored boolean true counts; any other type, such as the string "yes", reads as false.
TEST_F(SettingsStoreTest, SpoilerSafeOnlyWhenStoredAsTrue) {
    for (const auto& [content, expected] :
         std::vector<std::pair<std::string, bool>>{{"{}", false},
                                                   {R"({"spoiler_safe": true})", true},
                                                   {R"({"spoiler_safe": false})", false},
                                                   {R"({"spoiler_safe": "yes"})", false}}) {
        SCOPED_TRACE(content);
        write_file(file_, content);
        EXPECT_EQ(SettingsManager(file_).spoiler_safe(), expected);
    }
}

// Only a positive number is taken. Negative values, strings and null all read as 0.0.
TEST_F(SettingsStoreTest, BroadcastDelayOnlyFromAPositiveNumber) {
    for (const auto& [content, expected] :
         std::vector<std::pair<std::string, double>>{{"{}", 0.0},
                                                     {R"({"broadcast_delay_s": 12.5})", 12.5},
                                                     {R"({"broadcast_delay_s": -3})", 0.0},
                                                     {R"({"broadcast_delay_s": "7"})", 0.0},
                                                     {R"({"broadcast_delay_s": null})", 0.0}}) {
        SCOPED_TRACE(content);
        write_file(file_, content);
        EXPECT_EQ(SettingsManager(file_).broadcast_delay_s(), expected);
    }
}

// Valid JSON that is not an object falls back to the defaults with no warning, unlike malformed
// text.
TEST_F(SettingsStoreTest, JsonThatIsNotAnObjectIsIgnoredSilently) {
    for (const std::string content : {"[1, 2, 3]", "42", "\"text\"", "null"}) {
        SCOPED_TRACE(content);
        write_file(file_, content);
        std::string printed;
        SettingsManager store = load_capturing(printed);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(store.settings(), SettingsManager::DEFAULTS());
    }
}

// A stored null counts as a stored value: it is returned as it is rather than replaced by the
// default.
TEST_F(SettingsStoreTest, StoredNullIsReturnedNotTheDefault) {
    write_file(file_, R"({"cache_location": null})");
    SettingsManager store(file_);
    const auto value = store.get("cache_location");
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->is_null());
    EXPECT_TRUE(store.cache_location().is_null());
}

// Without a default, an unknown key gives nullopt. With one, the given default is returned, but
// only for keys that are absent.
TEST_F(SettingsStoreTest, GetOfUnknownKey) {
    SettingsManager store(file_);
    EXPECT_EQ(store.get("no_such_setting"), std::nullopt);
    EXPECT_EQ(store.get("no_such_setting", Json(7)), Json(7));
    // A key in the map ignores the given default.
    EXPECT_EQ(store.get("cache_location", Json("x")), Json(".tarvella_cache"));
}

// The truncated text, the trailing second object, the lone 0xE9 byte that is not valid UTF-8, and
// the empty file must all be rejected.
TEST_F(SettingsStoreTest, BadFilesWarnAndKeepDefaults) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"not json", "{\"cache_location\": "},
        {"trailing garbage", "{} {}"},
        {"invalid utf-8", "{\"cache_location\": \"caf\xe9\"}"},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file_, c.content);
        std::string printed;
        SettingsManager store = load_capturing(printed);
        EXPECT_EQ(printed.rfind("Warning: Could not load settings file: ", 0), 0u) << printed;
        // The message must be longer than the prefix plus a newline, so a reason has to follow the
        // prefix.
        EXPECT_GT(printed.size(), std::string("Warning: Could not load settings file: \n").size());
        EXPECT_EQ(store.settings(), SettingsManager::DEFAULTS());
    }
}

TEST_F(SettingsStoreTest, UnreadableFileWarnsAndKeepsDefaults) {
    // A folder where the file should be cannot be read, even by root.
    fs::create_directory(file_);
    std::string printed;
    SettingsManager store = load_capturing(printed);
    EXPECT_EQ(printed.rfind("Warning: Could not load settings file: ", 0), 0u) << printed;
    EXPECT_EQ(store.settings(), SettingsManager::DEFAULTS());
}

TEST_F(SettingsStoreTest, UnsearchableFolderWarnsAndKeepsDefaults) {
    write_file(file_, R"({"cache_location": "/elsewhere"})");
    // With no permissions on the folder, only a process without root is refused entry. Hence the
    // child.
    fs::permissions(folder_, fs::perms::none);
    const std::string printed = printed_by_unprivileged_child([&] {
        SettingsManager store(file_);
        std::cout << (store.settings() == SettingsManager::DEFAULTS() ? "defaults" : "other");
    });
    EXPECT_EQ(printed.rfind("Warning: Could not load settings file: ", 0), 0u) << printed;
    // The operating system's reason must appear in the warning, not only the prefix.
    EXPECT_NE(printed.find("Permission denied"), std::string::npos) << printed;
    EXPECT_NE(printed.find("defaults"), std::string::npos) << printed;
}

// The store's own folder lies under one the user may not search: even asking
// whether the folder exists fails (where the temporary folder itself is not
// searchable by others, every test of the unsearchable kind meets this).
TEST_F(SettingsStoreTest, FolderUnderAnUnsearchableOneWarnsAndKeepsDefaults) {
    const fs::path file = folder_ / "tarvella" / "settings.json";
    fs::create_directories(file.parent_path());
    write_file(file, R"({"cache_location": "/elsewhere"})");
    fs::permissions(folder_, fs::perms::none);
    const std::string printed = printed_by_unprivileged_child([&] {
        SettingsManager store(file);
        std::cout << (store.settings() == SettingsManager::DEFAULTS() ? "defaults" : "other");
    });
    EXPECT_EQ(printed.rfind("Warning: Could not load settings file: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("Permission denied"), std::string::npos) << printed;
    EXPECT_NE(printed.find("defaults"), std::string::npos) << printed;
}

TEST_F(SettingsStoreTest, DeeplyNestedFileWarnsAndKeepsDefaults) {
    // A hundred thousand nested arrays must be refused with a warning. The shallow case that
    // follows shows that ordinary nesting still loads.
    const std::size_t depth = 100'000;
    write_file(file_, "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}");
    std::string printed;
    SettingsManager store = load_capturing(printed);
    EXPECT_EQ(printed.rfind("Warning: Could not load settings file: ", 0), 0u) << printed;
    EXPECT_EQ(store.settings(), SettingsManager::DEFAULTS());
    // Moderate nesting is still a setting like any other.
    write_file(file_, R"({"x": [[[{"y": [1]}]]]})");
    EXPECT_EQ(SettingsManager(file_).get("x"), Json::parse(R"([[[{"y": [1]}]]])"));
}

TEST_F(SettingsStoreTest, SaveThroughALinkReplacesItsTargetAndKeepsItsMode) {
    const fs::path dotfiles = folder_ / "dotfiles";
    fs::create_directory(dotfiles);
    const fs::path target = dotfiles / "settings.json";
    write_file(target, R"({"cache_location": "old"})");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // The link is relative to its own folder. The save must write through it to the target, keep
    // the link and the target's owner-only mode, and leave no other file in dotfiles.
    fs::create_symlink(fs::path("dotfiles") / "settings.json", file_);

    SettingsManager store(file_);
    EXPECT_EQ(store.cache_location(), "old");
    store.set_cache_location("new");
    store.save();

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
    EXPECT_EQ(Json::parse(read_file(target))["cache_location"], "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dotfiles))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, FileHoldingTheArchiveTokenIsPrivate) {
    SettingsManager store(file_);
    store.save();
    // The mode before any token is recorded only to show below that it is a real, non-empty mode.
    const auto usual = fs::status(file_).permissions() & fs::perms::all;
    store.set("archive_token", "eyJhbGciOiJSUzI1NiJ9.eyJleHAiOjF9.c2ln");
    store.save();
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(SettingsManager(file_).get("archive_token"),
              Json("eyJhbGciOiJSUzI1NiJ9.eyJleHAiOjF9.c2ln"));
    // Cleared again, it stays private: the mode is never widened behind the user's back.
    store.set("archive_token", "");
    store.save();
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(usual, fs::perms::none);
}

TEST_F(SettingsStoreTest, FileHoldingTheOpenF1TokenIsPrivate) {
    SettingsManager store(file_);
    store.set("openf1_token", "an-openf1-account-token");
    store.save();
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// set changes only memory; a second store reading the file sees the change only after save.
TEST_F(SettingsStoreTest, SetReachesTheFileOnlyThroughSave) {
    write_file(file_, R"({"computed_data_location": "old"})");
    SettingsManager store(file_);
    store.set_computed_data_location("new");
    EXPECT_EQ(store.computed_data_location(), "new");
    // Another process reading the file now still sees the old value.
    EXPECT_EQ(SettingsManager(file_).computed_data_location(), "old");
    store.save();
    EXPECT_EQ(SettingsManager(file_).computed_data_location(), "new");
}

TEST_F(SettingsStoreTest, SaveLeavesNoTemporaryFile) {
    SettingsManager store(file_);
    store.set_cache_location("/var/cache/tarvella");
    store.save();
    // Two saves in a row must leave the folder holding only settings.json.
    store.save();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, SaveFailureWarnsAndKeepsValuesInMemory) {
    SettingsManager store(file_);
    // Replace the settings folder by a plain file: nothing can be written into it.
    fs::remove_all(folder_);
    write_file(folder_, "not a folder");
    store.set_cache_location("/somewhere");
    ::testing::internal::CaptureStdout();
    // save returns the failure reason, and the same text appears in the printed warning. The value
    // set in memory is kept.
    const std::optional<std::string> error = store.save();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Warning: Could not save settings file: ", 0), 0u) << printed;
    // The caller gets the same reason, so a dialog can show it.
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(printed.find(*error), std::string::npos) << printed;
    EXPECT_EQ(store.cache_location(), "/somewhere");
    // Removes the plain file left in place of the folder.
    fs::remove(folder_);
}

TEST_F(SettingsStoreTest, UnwritableValueWarnsAndLeavesTheFileAlone) {
    write_file(file_, R"({"cache_location": "kept"})");
    SettingsManager store(file_);
    // A value with an invalid UTF-8 byte cannot be written as JSON. save warns and the file keeps
    // its earlier content.
    store.set("cache_location", std::string("bad \xff utf-8"));
    ::testing::internal::CaptureStdout();
    store.save();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Warning: Could not save settings file: ", 0), 0u) << printed;
    EXPECT_EQ(Json::parse(read_file(file_))["cache_location"], "kept");
}

TEST_F(SettingsStoreTest, TimingSourceFromFileThenEnvironment) {
    SettingsManager store(file_);
    // The file's value is used only when it is a string. The environment variable overrides it.
    EXPECT_EQ(store.timing_source(), "demo");
    store.set("timing_source", "archive");
    EXPECT_EQ(store.timing_source(), "archive");
    store.set("timing_source", 5);  // not a name: the built-in source
    EXPECT_EQ(store.timing_source(), "demo");
    ::setenv("TARVELLA_TIMING_SOURCE", "replayfile", 1);
    // The variable is set after the store was built, so timing_source must read it on each call.
    EXPECT_EQ(store.timing_source(), "replayfile");
    ::unsetenv("TARVELLA_TIMING_SOURCE");
}

TEST_F(SettingsStoreTest, SaveReportsSuccessAsAbsent) {
    SettingsManager store(file_);
    // Success is reported as nullopt by both save and reset_to_defaults.
    EXPECT_EQ(store.save(), std::nullopt);
    EXPECT_EQ(store.reset_to_defaults(), std::nullopt);
}

// Readers on worker threads while another thread sets, saves and resets, as
// in the desktop picker. Run under the sanitizer builds, a missing lock shows
// as a race report or heap corruption; here readers must only ever see whole
// values that some writer stored.
TEST_F(SettingsStoreTest, ReadersAndWriterOnSeveralThreads) {
    // Three reader threads loop until the writer finishes. Each checks that the cache location is
    // one of the stored strings, that the whole settings object has computed_data_location, and
    // that timing_source is not empty.
    SettingsManager store(file_);
    // The default value is in the set because reset_to_defaults restores it during the run.
    const std::set<std::string> written = {".tarvella_cache", "/cache/one", "/cache/two"};
    std::atomic<bool> stop = false;
    std::atomic<int> bad_reads = 0;

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const Json cache = store.cache_location();
                if (!cache.is_string() || written.count(cache.get<std::string>()) == 0)
                    ++bad_reads;
                const Json all = store.settings();
                if (!all.is_object() || !all.contains("computed_data_location"))
                    ++bad_reads;
                if (store.timing_source().empty())
                    ++bad_reads;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        store.set_cache_location(i % 2 == 0 ? "/cache/one" : "/cache/two");
        store.set("computed_data_location", "prepared/" + std::to_string(i));
        // Saves come every 10th step and resets every 50th (0, 50, 100, 150), so step 0 both saves
        // and resets.
        if (i % 10 == 0) {
            EXPECT_EQ(store.save(), std::nullopt);
        }
        if (i % 50 == 0) {
            EXPECT_EQ(store.reset_to_defaults(), std::nullopt);
        }
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad_reads.load(), 0);
    // The last save wins in the file.
    EXPECT_EQ(store.save(), std::nullopt);
    // After the threads have joined, a final save must match what a fresh store loads from the
    // file.
    EXPECT_EQ(SettingsManager(file_).settings(), store.settings());
}

TEST(SettingsFolder, FollowsHomeOnThisSystem) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // HOME here is the temporary folder set by the global environment, so the settings folder lies
    // under it.
    EXPECT_EQ(tarvella::settings_folder(), fs::path(home) / ".config" / "tarvella");
}

TEST(ProcessSettings, OneStoreUnderTheTemporaryHome) {
    // get_settings returns the same instance every time. Its folder exists after construction, and
    // it holds the defaults because the temporary home starts empty.
    SettingsManager& first = tarvella::get_settings();
    EXPECT_EQ(&first, &tarvella::get_settings());
    EXPECT_EQ(first.settings_file(),
              fs::path(std::getenv("HOME")) / ".config" / "tarvella" / "settings.json");
    EXPECT_TRUE(fs::is_directory(first.settings_file().parent_path()));
    EXPECT_EQ(first.settings(), SettingsManager::DEFAULTS());
}

}  // namespace
