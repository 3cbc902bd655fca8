#pragma once
// Questions with one answer from a list, asked either as a key-driven menu in
// a terminal or, when standard input is not a terminal (a script, a pipe), as
// numbered choices read line by line. Both report a cancelled question as an
// absent answer: Escape, q, Ctrl-C or the end of input.
//
// Threads: one prompter per process, used from one thread; with_spinner runs
// its work on the calling thread and animates from a second one.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvella::cli {

// Menu colours: pointer and highlighted choice in bold red, the given answer
// in bold green.
inline constexpr std::string_view kHighlightStyle = "\x1b[1;38;2;225;6;0m";  // #e10600
inline constexpr std::string_view kAnswerStyle = "\x1b[1;38;2;100;235;52m";  // #64eb34
inline constexpr std::string_view kBoldStyle = "\x1b[1m";
inline constexpr std::string_view kResetStyle = "\x1b[0m";

struct Question {
    std::string icon;  // shown in front of the question
    std::string text;
    std::vector<std::string> choices;  // at least one
};

class Prompter {
  public:
    virtual ~Prompter() = default;
    // A level-one heading at the top of the session.
    virtual void heading(std::string_view title) = 0;
    // The index of the chosen choice; absent when the user cancelled.
    virtual std::optional<std::size_t> choose(const Question& question) = 0;
    // Runs `work`, showing `text` with a spinner meanwhile where the output
    // can show one. Exceptions of `work` pass through once the spinner is gone.
    virtual void with_spinner(std::string_view text, const std::function<void()>& work) = 0;
};

// Menus on the terminal of `in_fd` / `out_fd`: arrow keys (or j/k) move,
// Enter answers, Escape, q and Ctrl-C cancel. The terminal is in raw mode only
// while a menu is up.
std::unique_ptr<Prompter> make_terminal_menus(int in_fd, int out_fd);

// Numbered choices: the question, one "  N) choice" line per choice, then a
// prompt; a line holding a listed number (or a choice's exact text) answers,
// anything else asks again, the end of input cancels. No colours.
std::unique_ptr<Prompter> make_numbered_prompts(std::istream& in, std::ostream& out);

// The terminal menus when standard input and output are terminals, else the
// numbered prompts on std::cin / std::cout.
std::unique_ptr<Prompter> make_prompter_for_stdio();

// --- Pieces of the terminal menu, for tests ---

// The menu's lines for a terminal of `rows` x `columns`, each ending in "\n":
// the question, then the visible window of choices with the highlighted one
// marked by the pointer. `first_visible` is updated so the highlighted choice
// shows.
std::string render_menu(const Question& question, std::size_t highlighted,
                        std::size_t& first_visible, int rows, int columns);

// The line left behind once answered: icon, question, answer in bold green.
std::string render_answer(const Question& question, std::size_t answer);

}  // namespace tarvella::cli
