// What main reads from the settings store and the environment for the timing
// source and the start-up path, on a store of the test's own.
#include "app/source_setup.h"
#include "timing/archive/archive_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvella {
namespace {

namespace fs = std::filesystem;

// Each test gets a settings folder of its own, named after the test. The three variables are
// cleared before and after each test, so neither the shell nor an earlier test can change what
// source_choice sees.
class SourceSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("source_setup_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers from an earlier, interrupted run are removed so the store starts with no file.
        fs::remove_all(folder_);
        for (const char* name :
             {"TARVELLA_TIMING_SOURCE", "TARVELLA_ARCHIVE_TOKEN", "TARVELLA_OPENF1_TOKEN"})
            ::unsetenv(name);
    }
    void TearDown() override {
        for (const char* name :
             {"TARVELLA_TIMING_SOURCE", "TARVELLA_ARCHIVE_TOKEN", "TARVELLA_OPENF1_TOKEN"})
            ::unsetenv(name);
        fs::remove_all(folder_);
    }
    // Each call builds a fresh SettingsManager on the same file. A later call therefore sees what
    // earlier ones stored, once it has been written there.
    SettingsManager store() { return SettingsManager(folder_ / "settings.json"); }

    fs::path folder_;
};

// With nothing stored, the choice falls to the demo source with the default cache folder and
// service addresses.
TEST_F(SourceSetup, DefaultsGiveTheDemoSourceWithNoTokensAndTheDefaultFolders) {
    const SettingsManager settings = store();
    const timing::SourceChoice choice = source_choice(settings);
    EXPECT_EQ(choice.name, "demo");
    EXPECT_EQ(choice.options.cache_folder, fs::path(".tarvella_cache"));
    EXPECT_EQ(choice.options.archive_url, "https://livetiming.formula1.com/static/");
    EXPECT_EQ(choice.options.live_url, "https://livetiming.formula1.com/signalrcore");
    // The stored "" is handed on as given; the source treats a blank token as none.
    ASSERT_TRUE(choice.options.archive_token);
    EXPECT_EQ(choice.options.archive_token->text, "");
    EXPECT_EQ(choice.options.circuit_info_url, "");
    EXPECT_EQ(choice.options.openf1_url, "https://api.openf1.org/v1/");
    // Unlike the archive token, the openf1 token reaches the options as absent when nothing is
    // stored.
    EXPECT_EQ(choice.options.openf1_token, std::nullopt);
    const ConfiguredFolders folders = configured_folders(settings);
    EXPECT_EQ(folders.cache, fs::path(".tarvella_cache"));
    EXPECT_EQ(folders.computed_data, fs::path("computed_data"));
}

// A key read by the sources must have a default, so adding such a read means adding the key to
// this list and to DEFAULTS.
TEST_F(SourceSetup, EveryKeyTheSourcesReadIsAmongTheDefaults) {
    for (const char* key : {"cache_location", "computed_data_location", "timing_source",
                            "archive_url", "archive_token", "live_url", "circuit_info_url",
                            "openf1_url", "openf1_token", "spoiler_safe"})
        EXPECT_TRUE(SettingsManager::DEFAULTS().contains(key)) << key;
}

// Each stored value reaches its option unchanged. The archive token also carries its origin, the
// setting's own name, which the archive warning quotes.
TEST_F(SourceSetup, SettingsAndTheEnvironmentReachTheOptions) {
    SettingsManager settings = store();
    settings.set("timing_source", "archive");
    settings.set("archive_url", "file:///archive");
    settings.set("live_url", "http://127.0.0.1:8123/signalrcore");
    settings.set("archive_token", "stored archive token");
    settings.set("circuit_info_url", "https://circuits.test/{circuit}/{year}");
    settings.set("openf1_url", "https://openf1.test/v1/");
    settings.set("openf1_token", "stored openf1 token");
    settings.set_cache_location("downloads");
    timing::SourceChoice choice = source_choice(settings);
    EXPECT_EQ(choice.name, "archive");
    EXPECT_EQ(choice.options.cache_folder, fs::path("downloads"));
    EXPECT_EQ(choice.options.archive_url, "file:///archive");
    EXPECT_EQ(choice.options.live_url, "http://127.0.0.1:8123/signalrcore");
    ASSERT_TRUE(choice.options.archive_token);
    EXPECT_EQ(choice.options.archive_token->text, "stored archive token");
    EXPECT_EQ(choice.options.archive_token->origin, "the archive_token setting");
    EXPECT_EQ(choice.options.circuit_info_url, "https://circuits.test/{circuit}/{year}");
    EXPECT_EQ(choice.options.openf1_url, "https://openf1.test/v1/");
    EXPECT_EQ(choice.options.openf1_token, "stored openf1 token");

    // The environment wins over the settings file.
    ::setenv("TARVELLA_TIMING_SOURCE", "openf1", 1);
    ::setenv("TARVELLA_ARCHIVE_TOKEN", "env archive token", 1);
    ::setenv("TARVELLA_OPENF1_TOKEN", "env openf1 token", 1);
    // The origin now names the variable instead of the setting, while the URLs still come from the
    // store.
    choice = source_choice(settings);
    EXPECT_EQ(choice.name, "openf1");
    ASSERT_TRUE(choice.options.archive_token);
    EXPECT_EQ(choice.options.archive_token->text, "env archive token");
    EXPECT_EQ(choice.options.archive_token->origin, "TARVELLA_ARCHIVE_TOKEN");
    EXPECT_EQ(choice.options.openf1_token, "env openf1 token");

    // An empty variable counts as unset.
    ::setenv("TARVELLA_OPENF1_TOKEN", "", 1);
    // The stored token comes back rather than an empty one.
    EXPECT_EQ(source_choice(settings).options.openf1_token, "stored openf1 token");
}

// A number, a null or false each drop the option to the source's own default, and an empty
// openf1_url stays empty. Only the cache folder's fallback is reported, as the one-line said
// vector shows.
TEST_F(SourceSetup, ValuesThatAreNotTextFallBackToTheDefaults) {
    SettingsManager settings = store();
    settings.set("archive_url", 7);
    settings.set("archive_token", nullptr);
    settings.set("openf1_url", "");
    settings.set("openf1_token", false);
    settings.set_cache_location(42);
    std::vector<std::string> said;
    const timing::SourceChoice choice =
        source_choice(settings, [&](std::string_view line) { said.emplace_back(line); });
    EXPECT_EQ(choice.options.archive_url, "");  // the source's own default
    EXPECT_EQ(choice.options.archive_token, std::nullopt);
    EXPECT_EQ(choice.options.openf1_url, "");
    EXPECT_EQ(choice.options.openf1_token, std::nullopt);
    EXPECT_EQ(choice.options.cache_folder, fs::path(".tarvella_cache"));
    EXPECT_EQ(said,
              std::vector<std::string>{
                  "Setting cache_location is not a folder path (42); using .tarvella_cache."});
}

// A path the system cannot open is no folder either: the usual warning,
// its value cut to a readable length, and the default.
TEST_F(SourceSetup, FoldersLongerThanTheSystemAllowsFallBackToTheDefault) {
    struct Case {
        std::string value;
        std::string shown;
    };
    // The shown value is the quoted text cut to 60 characters plus an ellipsis, and the count
    // includes both quotes. For example, 300 x's give 302 characters, and "cache/"+300
    // x's+"/downloads" gives 6+300+10+2 = 318, shown as a quote, "cache/" and 53 x's. The third
    // case has 50<<20 = 52428800 characters, so 52428802 with quotes.
    const std::string long_name(300, 'x');
    const std::vector<Case> cases = {
        {long_name, '"' + std::string(59, 'x') + "… (302 characters)"},
        {"cache/" + long_name + "/downloads",
         "\"cache/" + std::string(53, 'x') + "… (318 characters)"},
        {std::string(50 << 20, 'a'), '"' + std::string(59, 'a') + "… (52428802 characters)"},
    };
    for (const Case& c : cases) {
        SettingsManager settings = store();
        settings.set_cache_location(c.value);
        std::vector<std::string> said;
        const Reporter report = [&](std::string_view line) { said.emplace_back(line); };
        EXPECT_EQ(source_choice(settings, report).options.cache_folder,
                  fs::path(".tarvella_cache"));
        // configured_folders falls back the same way but gets no reporter, so the single warning
        // comes from source_choice alone.
        EXPECT_EQ(configured_folders(settings).cache, fs::path(".tarvella_cache"));
        ASSERT_EQ(said.size(), 1U);
        EXPECT_EQ(said[0], "Setting cache_location is not a folder path (" + c.shown +
                               "); using .tarvella_cache.");
    }
}

TEST_F(SourceSetup, ServiceOptionsTakeTheFoldersAndSayAFallbackOnce) {
    SettingsManager settings = store();
    settings.set_computed_data_location("elsewhere/prepared");
    settings.set_cache_location("downloads");
    // The second argument becomes preparation.refresh_data.
    SessionServiceOptions options = session_service_options(settings, true);
    EXPECT_EQ(options.cache_folder, fs::path("downloads"));
    EXPECT_EQ(options.preparation.computed_data_folder, fs::path("elsewhere/prepared"));
    EXPECT_TRUE(options.preparation.refresh_data);

    // A value that is not a folder path: the default, said once.
    settings.set_computed_data_location(42);
    std::vector<std::string> said;
    options = session_service_options(settings, false,
                                      [&](std::string_view line) { said.emplace_back(line); });
    EXPECT_EQ(options.preparation.computed_data_folder, fs::path("computed_data"));
    EXPECT_FALSE(options.preparation.refresh_data);
    EXPECT_EQ(said, std::vector<std::string>{
                        "Setting computed_data_location is not a folder path (42); using "
                        "computed_data."});
    // The service's reporter is the one given.
    options.preparation.report("line");
    EXPECT_EQ(said.back(), "line");
}

// given_token yields no token in each case here. Absent, empty and whitespace-only tokens are
// dropped silently. An unrecognised token is dropped with a warning that names where it came from.
TEST_F(SourceSetup, TheArchiveSourceWarnsOfATokenItCannotUseNamingWhereItCameFrom) {
    struct Case {
        std::optional<timing::GivenToken> given;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {timing::GivenToken{"", "the archive_token setting"}, {}},
        {timing::GivenToken{" \t\n", "the archive_token setting"}, {}},
        {timing::GivenToken{"not a token", "TARVELLA_ARCHIVE_TOKEN"},
         {"Warning: the token in TARVELLA_ARCHIVE_TOKEN is not recognised (expected a JWT, "
          "\"Bearer <token>\" or the loginSession cookie's value); downloading without it."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> said;
        EXPECT_EQ(timing::archive::given_token(
                      c.given, [&](std::string_view line) { said.emplace_back(line); }),
                  std::nullopt);
        EXPECT_EQ(said, c.said);
    }
}

}  // namespace
}  // namespace tarvella
