// The manual page and the bash completion stay in step with --help: every
// flag the usage text lists is documented in tarvella.1 and offered by the
// completion script.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/command_line.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Flags as whole words: "-h", "--export-frame"; not "x-y" inside a word.
// A flag may open a quoted list (the completion script).
std::set<std::string> flags_in(const std::string& text) {
    std::set<std::string> flags;
    static const std::regex flag(R"((^|[\s\[\](),|"'])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), flag);
         it != std::sregex_iterator(); ++it) {
        flags.insert((*it)[2].str());
    }
    return flags;
}

// roff text as read: "\-" is a minus, font changes ("\fB") are dropped.
std::string plain_roff(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), " ");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return text;
}

const std::set<std::string>& help_flags() {
    static const std::set<std::string> flags = flags_in(tarvella::usage_text("tarvella"));
    return flags;
}

TEST(HelpPagesTest, UsageListsFlags) {
    // Guards the extraction itself: a broken pattern would pass the others.
    EXPECT_GE(help_flags().size(), 20u);
    EXPECT_TRUE(help_flags().count("--export-frame"));
    EXPECT_TRUE(help_flags().count("-h"));
}

TEST(HelpPagesTest, ManualPageDocumentsEveryFlagOfTheHelp) {
    const std::string page = read_file(TARVELLA_PACKAGING_DIR "/tarvella.1");
    ASSERT_FALSE(page.empty()) << "cannot read " TARVELLA_PACKAGING_DIR "/tarvella.1";
    const std::set<std::string> documented = flags_in(plain_roff(page));
    for (const std::string& flag : help_flags())
        EXPECT_TRUE(documented.count(flag)) << flag << " is in --help but not in tarvella.1";
}

TEST(HelpPagesTest, BashCompletionOffersEveryFlagOfTheHelp) {
    const std::string script = read_file(TARVELLA_PACKAGING_DIR "/tarvella.bash-completion");
    ASSERT_FALSE(script.empty());
    const std::set<std::string> offered = flags_in(script);
    for (const std::string& flag : help_flags())
        EXPECT_TRUE(offered.count(flag)) << flag << " is in --help but not in the completion";
}

}  // namespace
