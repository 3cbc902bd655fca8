// The terminal picker's flow with scripted answers: which menus it asks, in
// which order, and the viewer command it ends with.
#include "terminal_picker/cli_picker.h"

#include "terminal_picker/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tarvella::cli {
namespace {

using Strings = std::vector<std::string>;

// Answers questions from a list (absent = cancel) and records what was asked.
class ScriptedPrompter final : public Prompter {
  public:
    // Each answer is used for one question, in order. An absent entry cancels that question, and
    // also every later one, because the index does not move past it.
    explicit ScriptedPrompter(std::vector<std::optional<std::string>> answers)
        : answers_(std::move(answers)) {}

    void heading(std::string_view title) override { heading_ = title; }
    // Records the question before it decides, so even a cancelled question appears in `asked`. The
    // answer is matched to a choice by exact text and the choice's index is returned. An answer
    // the menu does not offer fails the test and returns nullopt, after the index has already
    // advanced.
    std::optional<std::size_t> choose(const Question& question) override {
        asked.push_back(question);
        if (next_ >= answers_.size() || !answers_[next_])
            return std::nullopt;
        const std::string& answer = *answers_[next_++];
        for (std::size_t i = 0; i < question.choices.size(); ++i) {
            if (question.choices[i] == answer)
                return i;
        }
        ADD_FAILURE() << "'" << answer << "' is not offered by " << question.text;
        return std::nullopt;
    }
    // Runs the work at once on the calling thread, so whatever the work loads is ready before the
    // next question. The text is kept so tests can check which waits were shown and in what order.
    void with_spinner(std::string_view text, const std::function<void()>& work) override {
        spinner_texts.emplace_back(text);
        work();
    }

    // Public so that tests read what was asked, which spinners ran and the last heading without
    // going through accessors.
    std::vector<Question> asked;
    Strings spinner_texts;
    std::string heading_;

  private:
    std::vector<std::optional<std::string>> answers_;
    std::size_t next_ = 0;
};

// Ignores the year, so every season offers the same two rounds. Round 1 is a conventional weekend.
// Round 2's "sprint_qualifying" format brings up the four-session menu. This is why a row can pick
// 2021 and still see 2024 dates.
std::vector<ScheduleRow> test_schedule(int /*year*/) {
    return {{1, "Harbour Grand Prix", "2024-03-02", "Harbourland", "conventional", {}},
            {2, "Canyon Grand Prix", "2024-03-09", "Canyonland", "sprint_qualifying", {}}};
}

struct FlowRow {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    Strings questions;       // asked, in order
    Strings viewer_command;  // empty: no viewer started
};

// Gives googletest the row's name to print in failure messages instead of a byte dump of the
// struct.
void PrintTo(const FlowRow& row, std::ostream* os) {
    *os << row.name;
}

class TerminalPickerFlow : public ::testing::TestWithParam<FlowRow> {};

// The fake launcher puts the executable in front of the arguments, so one vector comparison checks
// the whole command. Returning true tells the picker the viewer started.
TEST_P(TerminalPickerFlow, AsksThenStartsTheViewer) {
    const FlowRow& row = GetParam();
    ScriptedPrompter prompter(row.answers);
    Strings started;
    CliPickerOptions options;
    options.load_schedule = test_schedule;
    options.executable = "/opt/tarvella/tarvella";
    options.run_viewer = [&](const std::filesystem::path& exe, const Strings& args) {
        started = {exe.string()};
        started.insert(started.end(), args.begin(), args.end());
        return true;
    };
    // Cancelling at any step still counts as success, status 0. Only the viewer command stays
    // empty.
    EXPECT_EQ(cli_load(prompter, options), 0);

    Strings questions;
    for (const Question& q : prompter.asked)
        questions.push_back(q.text);
    EXPECT_EQ(questions, row.questions);
    EXPECT_EQ(started, row.viewer_command);
    // The heading is shown even when the first question is cancelled.
    EXPECT_EQ(prompter.heading_, "Tarvella 🏎️");
}

// Has to equal `options.executable` above, or every viewer_command comparison fails on its first
// element.
const std::string kExe = "/opt/tarvella/tarvella";
const Strings kAllFour = {"Choose a year", "Choose a round", "Choose a session", "HUD?"};
// Qualifying sessions stop after the session menu. Only Race and Sprint go on to the HUD question.
const Strings kNoHud = {"Choose a year", "Choose a round", "Choose a session"};

// A cancelled step is still recorded as asked, so CancelledSession expects three questions and
// CancelledHud all four. The name lambda turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Rows, TerminalPickerFlow,
    ::testing::Values(
        FlowRow{"RaceWithHud",
                {"2024", "Harbour Grand Prix (2024-03-02)", "Race", "Yes"},
                kAllFour,
                {kExe, "--viewer", "--year", "2024", "--round", "1"}},
        FlowRow{"RaceWithoutHud",
                {"2024", "Harbour Grand Prix (2024-03-02)", "Race", "No"},
                kAllFour,
                {kExe, "--viewer", "--year", "2024", "--round", "1", "--no-hud"}},
        FlowRow{"SprintWithoutHud",
                {"2021", "Canyon Grand Prix (2024-03-09)", "Sprint", "No"},
                kAllFour,
                {kExe, "--viewer", "--year", "2021", "--round", "2", "--sprint", "--no-hud"}},
        FlowRow{"QualifyingNeverAsksAboutTheHud",
                {"2010", "Harbour Grand Prix (2024-03-02)", "Qualifying"},
                kNoHud,
                {kExe, "--viewer", "--year", "2010", "--round", "1", "--qualifying"}},
        FlowRow{"SprintQualifyingNeverAsksAboutTheHud",
                {"2025", "Canyon Grand Prix (2024-03-09)", "Sprint Qualifying"},
                kNoHud,
                {kExe, "--viewer", "--year", "2025", "--round", "2", "--sprint-qualifying"}},
        FlowRow{"CancelledSeason", {std::nullopt}, {"Choose a year"}, {}},
        FlowRow{"CancelledRound", {"2024", std::nullopt}, {"Choose a year", "Choose a round"}, {}},
        FlowRow{"CancelledSession",
                {"2024", "Harbour Grand Prix (2024-03-02)", std::nullopt},
                kNoHud,
                {}},
        FlowRow{"CancelledHud",
                {"2024", "Harbour Grand Prix (2024-03-02)", "Race", std::nullopt},
                kAllFour,
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a full sprint-weekend path through to the end so that every one of the four menus can be
// inspected.
TEST(TerminalPickerMenus, ChoicesAndIcons) {
    ScriptedPrompter prompter({"2024", "Canyon Grand Prix (2024-03-09)", "Race", "Yes"});
    CliPickerOptions options;
    options.load_schedule = test_schedule;
    options.run_viewer = [](const std::filesystem::path&, const Strings&) { return true; };
    ASSERT_EQ(cli_load(prompter, options), 0);
    ASSERT_EQ(prompter.asked.size(), 4u);

    const Question& years = prompter.asked[0];
    EXPECT_EQ(years.icon, "🗓️ ");
    // The year menu covers 2010 to 2025 inclusive, which is 16 entries.
    ASSERT_EQ(years.choices.size(), 16u);
    EXPECT_EQ(years.choices.front(), "2025");  // newest first
    EXPECT_EQ(years.choices.back(), "2010");
    // No live_now callback is set here, so the schedule load is the only wait shown.
    EXPECT_EQ(prompter.spinner_texts, Strings{"Loading races…"});
    EXPECT_EQ(prompter.asked[1].icon, "🌏");
    EXPECT_EQ(prompter.asked[1].choices,
              (Strings{"Harbour Grand Prix (2024-03-02)", "Canyon Grand Prix (2024-03-09)"}));
    EXPECT_EQ(prompter.asked[2].icon, "🏁");
    // The terminal picker orders a sprint weekend Sprint Qualifying, Sprint, Qualifying, Race. The
    // desktop order differs; see viewer_command_test.
    EXPECT_EQ(prompter.asked[2].choices,
              (Strings{"Sprint Qualifying", "Sprint", "Qualifying", "Race"}));
    EXPECT_EQ(prompter.asked[3].icon, "🖥️ ");
    EXPECT_EQ(prompter.asked[3].choices, (Strings{"Yes", "No"}));
}

// `spoiler_safe` only appends its flag after the session flag. It asks no question of its own.
TEST(TerminalPickerMenus, SpoilerSafeGoesOnToTheViewer) {
    ScriptedPrompter prompter({"2024", "Harbour Grand Prix (2024-03-02)", "Qualifying"});
    CliPickerOptions options;
    options.load_schedule = test_schedule;
    options.spoiler_safe = true;
    Strings started;
    options.run_viewer = [&](const std::filesystem::path&, const Strings& args) {
        started = args;
        return true;
    };
    ASSERT_EQ(cli_load(prompter, options), 0);
    EXPECT_EQ(started, (Strings{"--viewer", "--year", "2024", "--round", "1", "--qualifying",
                                "--spoiler-safe"}));
}

// A session running now heads the season menu; choosing it starts the live
// viewer for it at once. Without one the menu is as before.
TEST(TerminalPickerMenus, LiveNowEntryStartsTheLiveViewer) {
    // Has to match the label live_now returns exactly, because the prompter picks a choice by its
    // text.
    const std::string label = "Live now: Canyon Grand Prix - Sprint";
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "a session running" : "nothing running");
        // Each pass builds a new prompter and new options, so nothing carries over from the
        // running case.
        ScriptedPrompter prompter(
            {running ? label : "2024", "Harbour Grand Prix (2024-03-02)", "Qualifying"});
        CliPickerOptions options;
        options.load_schedule = test_schedule;
        // When running, returns the entry together with the text the menu shows for it. When not
        // running, returns nullopt and the menu is left as it is.
        options.live_now = [&]() -> std::optional<std::pair<LiveNowEntry, std::string>> {
            if (!running)
                return std::nullopt;
            return std::pair(
                LiveNowEntry{6, "Canyon Grand Prix", SessionKind::Sprint, LiveNowState::Running, 0},
                label);
        };
        Strings started;
        options.run_viewer = [&](const std::filesystem::path&, const Strings& args) {
            started = args;
            return true;
        };
        ASSERT_EQ(cli_load(prompter, options), 0);
        const Strings& years = prompter.asked.at(0).choices;
        EXPECT_EQ(years.front(), running ? label : "2025");
        // With a live session the menu holds the label plus the 16 seasons, which is 17.
        EXPECT_EQ(years.size(), running ? 17u : 16u);
        // The live lookup runs before the season menu in both cases.
        EXPECT_EQ(prompter.spinner_texts.front(), "Looking for a live session…");
        if (running) {
            EXPECT_EQ(prompter.asked.size(), 1u);  // nothing more to ask
            // The command gives year 2025, which the entry does not carry. Round 6 and Sprint come
            // from the entry, and "--live" replaces any HUD question.
            EXPECT_EQ(started, (Strings{"--viewer", "--year", "2025", "--round", "6", "--sprint",
                                        "--live"}));
        } else {
            EXPECT_EQ(started,
                      (Strings{"--viewer", "--year", "2024", "--round", "1", "--qualifying"}));
        }
    }
}

// With run_viewer left unset, cli_load tries to start `options.executable` itself. A path that
// does not exist must give status 1 and a message on stderr.
TEST(TerminalPickerMenus, ViewerThatCannotStartGivesStatusOne) {
    ScriptedPrompter prompter({"2024", "Harbour Grand Prix (2024-03-02)", "Qualifying"});
    CliPickerOptions options;
    options.load_schedule = test_schedule;
    options.executable = "/nonexistent/tarvella-viewer";
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli_load(prompter, options), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Failed to start the viewer"), std::string::npos) << printed;
}

TEST(NumberedPrompts, NumberOrTextAnswersAndEndOfInputCancels) {
    const Question question{"🏁", "Choose a session", {"Qualifying", "Race"}};
    struct Row {
        const char* input;
        std::optional<std::size_t> answer;
    } rows[] = {{"2\n", 1},          {"  1 \n", 0},      {"Race\n", 1},
                {"0\n3\nx\n2\n", 1}, {"", std::nullopt}, {"7\n", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        std::istringstream in(row.input);
        std::ostringstream out;
        // A new prompter on a new stream for each row, so reads never carry over between rows.
        EXPECT_EQ(make_numbered_prompts(in, out)->choose(question), row.answer);
        // The choices are listed as numbered lines. The output must contain no escape byte, so it
        // stays plain text.
        EXPECT_NE(out.str().find("  1) Qualifying\n  2) Race\n"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    }
}

TEST(TerminalMenuDrawing, PointerAndColoursAndScrolling) {
    Question question{"🗓️ ", "Choose a year", {}};
    for (int year = 2025; year >= 2010; --year)
        question.choices.push_back(std::to_string(year));
    std::size_t first = 0;
    // `first` is the top of the visible window and is passed by reference, so the next call
    // continues from where this one left it.
    const std::string top = render_menu(question, 0, first, 40, 80);
    // Only the highlighted choice gets the highlight style and the "» " pointer. Other choices are
    // indented by three spaces.
    EXPECT_NE(top.find(std::string(kHighlightStyle) + "» 2025"), std::string::npos);
    EXPECT_NE(top.find("\n   2024\n"), std::string::npos);

    // A short terminal shows a window that follows the highlighted choice.
    const std::string scrolled = render_menu(question, 15, first, 8, 80);
    // Eight rows of terminal give seven newlines. Highlighting index 15 ("2010") moves the window
    // down until 2025 has scrolled off.
    EXPECT_EQ(std::count(scrolled.begin(), scrolled.end(), '\n'), 7);
    EXPECT_NE(scrolled.find("» 2010"), std::string::npos);
    EXPECT_EQ(scrolled.find("2025"), std::string::npos);

    // The year icon already ends in a space, so two spaces come before the bold question. The
    // chosen text appears in the answer style.
    EXPECT_EQ(render_answer(question, 1),
              "🗓️  " + std::string(kBoldStyle) + "Choose a year" + std::string(kResetStyle) +
                  " " + std::string(kAnswerStyle) + "2024" + std::string(kResetStyle) + "\n");
}

TEST(TerminalKeys, BytesToKeys) {
    // Arrow keys are recognised in both the "\x1b[" and "\x1bO" forms. A lone escape byte is
    // Escape. Any sequence not recognised is Other.
    EXPECT_EQ(key_from_bytes("\x1b[A"), Key::Up);
    EXPECT_EQ(key_from_bytes("\x1bOB"), Key::Down);
    EXPECT_EQ(key_from_bytes("\r"), Key::Enter);
    EXPECT_EQ(key_from_bytes("\x1b"), Key::Escape);
    EXPECT_EQ(key_from_bytes("q"), Key::Quit);
    EXPECT_EQ(key_from_bytes("\x03"), Key::Interrupt);
    // An empty read means the input has ended, and it is treated like Ctrl-C, so the menu quits
    // instead of spinning.
    EXPECT_EQ(key_from_bytes(""), Key::Interrupt);  // end of input
    EXPECT_EQ(key_from_bytes("\x1b[5~"), Key::Other);
}

}  // namespace
}  // namespace tarvella::cli
