/*
 * Implements the two Prompter kinds and the text pieces of the terminal menu. TerminalMenus
 * renders each question with render_menu and redraws it in place after every key by moving the
 * cursor up over the lines it last drew, so each rendered line must end in a newline and never
 * wrap; answering or cancelling leaves one line behind. NumberedPrompts prints a numbered list on
 * streams and reads answers a line at a time. make_prompter_for_stdio picks between them.
 */
#include "terminal_picker/menus.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "terminal_picker/terminal.h"

namespace tarvella::cli {

namespace {

constexpr std::string_view kPointer = "»";

// Cuts `text` to at most `max_chars` characters (UTF-8 code points), so a line
// never wraps and the redraw can count its lines.
std::string fit(std::string_view text, int max_chars) {
    // Counts only lead bytes, skipping continuation bytes of the form 10xxxxxx, and cuts at the
    // lead byte of the first code point past the limit so no sequence is split. Example: "aéb"
    // with max_chars 2 is bytes a, C3, A9, b; the count reaches 2 at C3, and at b the check 2 == 2
    // returns the first three bytes, "aé".
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80 && chars++ == max_chars)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string question_line(const Question& question) {
    return question.icon + " " + std::string(kBoldStyle) + question.text + std::string(kResetStyle);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

class TerminalMenus final : public Prompter {
  public:
    TerminalMenus(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

    void heading(std::string_view title) override {
        const auto size = terminal_size(out_fd_);
        // The size's second member is taken as the width, 80 when the size is unknown, clamped to
        // 20 through 100.
        const int width = std::clamp(size ? size->second : 80, 20, 100);
        std::string rule;
        for (int i = 0; i < width; ++i)
            rule += "━";
        // Centre on the title's character count; the emoji may take one more cell.
        int chars = 0;
        for (unsigned char byte : title)
            chars += (byte & 0xC0) != 0x80 ? 1 : 0;
        // Example: width 80 and an 11-code-point title give (80 - 11) / 2 = 34 spaces; a title
        // wider than the rule gets no padding.
        const std::string pad(static_cast<std::size_t>(std::max(0, (width - chars) / 2)), ' ');
        write(std::string(kBoldStyle) + rule + "\n" + pad + std::string(title) + "\n" + rule +
              std::string(kResetStyle) + "\n\n");
    }

    std::optional<std::size_t> choose(const Question& question) override {
        RawTerminal terminal(in_fd_, out_fd_);
        std::size_t highlighted = 0;
        std::size_t first_visible = 0;
        std::size_t drawn_lines = 0;
        // Moves the cursor up by the count of newlines last written, back to the first drawn line,
        // erases to the end of the screen and writes the new lines.
        auto draw = [&](const std::string& lines) {
            std::string out;
            if (drawn_lines > 0)
                out += "\x1b[" + std::to_string(drawn_lines) + "A";
            out += "\r\x1b[J" + lines;
            drawn_lines = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
            terminal.write(out);
        };
        for (;;) {
            draw(render_menu(question, highlighted, first_visible, terminal.rows(),
                             terminal.columns()));
            switch (terminal.read_key()) {
                case Key::Up:
                    // Both directions wrap around: with three choices Up from 0 goes to 2 and Down
                    // from 2 goes to 0.
                    highlighted = highlighted == 0 ? question.choices.size() - 1 : highlighted - 1;
                    break;
                case Key::Down:
                    highlighted = (highlighted + 1) % question.choices.size();
                    break;
                case Key::Enter:
                    // The menu collapses to the one answer line; a cancel below leaves only the
                    // question.
                    draw(render_answer(question, highlighted));
                    return highlighted;
                case Key::Escape:
                case Key::Quit:
                case Key::Interrupt:
                    draw(question_line(question) + "\n");
                    return std::nullopt;
                // Unknown keys still loop, and each redraw calls rows() and columns() again.
                case Key::Other:
                    break;
            }
        }
    }

    void with_spinner(std::string_view text, const std::function<void()>& work) override {
        static constexpr std::string_view kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                       "⠴", "⠦", "⠧", "⠇", "⠏"};
        // The spinner thread checks this flag between frames, so stopping can wait up to one 80 ms
        // sleep.
        std::atomic<bool> done = false;
        const std::string label =
            std::string(kBoldStyle) + std::string(text) + std::string(kResetStyle);
        std::thread spinner([&] {
            for (std::size_t frame = 0; !done.load(); ++frame) {
                // The cursor stays visible: Ctrl-C here ends the process at once.
                write("\r" + std::string(kHighlightStyle) +
                      std::string(kFrames[frame % std::size(kFrames)]) + std::string(kResetStyle) +
                      " " + label);
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
        });
        // Joining before clearing keeps a last frame from being drawn after the line is erased;
        // stop also runs on the exception path, since destroying a still-joinable std::thread
        // calls std::terminate.
        auto stop = [&] {
            done = true;
            spinner.join();
            write("\r\x1b[2K");  // the spinner leaves no trace
        };
        try {
            work();
        } catch (...) {
            stop();
            throw;
        }
        stop();
    }

  private:
    // Loops over partial writes; any write that returns zero or fails, interruptions included,
    // drops the rest of the text without an error.
    void write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(out_fd_, text.data(), text.size());
            if (n <= 0)
                return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int in_fd_;
    int out_fd_;
};

class NumberedPrompts final : public Prompter {
  public:
    NumberedPrompts(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

    void heading(std::string_view title) override { out_ << title << "\n\n"; }

    std::optional<std::size_t> choose(const Question& question) override {
        out_ << question.icon << " " << question.text << "\n";
        for (std::size_t i = 0; i < question.choices.size(); ++i)
            out_ << "  " << i + 1 << ") " << question.choices[i] << "\n";
        for (;;) {
            out_ << "Choice [1-" << question.choices.size() << "]: " << std::flush;
            std::string line;
            // End of input cancels, after ending the prompt's line.
            if (!std::getline(in_, line)) {
                out_ << "\n";
                return std::nullopt;
            }
            const std::string answer = trimmed(line);
            // Input from a pipe is not echoed: end the prompt's line here.
            out_ << "\n";
            if (auto index = parse_choice(question, answer)) {
                out_ << question.text << ": " << question.choices[*index] << "\n";
                return index;
            }
            out_ << "Please enter a number from 1 to " << question.choices.size() << ".\n";
        }
    }

    void with_spinner(std::string_view text, const std::function<void()>& work) override {
        out_ << text << std::endl;
        work();
    }

  private:
    // A whole-string number in 1..size wins; otherwise an exact choice text. Example: with choices
    // {"2024", "2023"}, "2" gives index 1 by number, while "2023" parses but is out of range and
    // then matches the second choice's text, also index 1. The empty check keeps a blank line from
    // matching an empty choice.
    static std::optional<std::size_t> parse_choice(const Question& question,
                                                   const std::string& answer) {
        std::size_t number = 0;
        const auto [end, error] =
            std::from_chars(answer.data(), answer.data() + answer.size(), number);
        if (error == std::errc{} && end == answer.data() + answer.size() && number >= 1 &&
            number <= question.choices.size()) {
            return number - 1;
        }
        const auto it = std::find(question.choices.begin(), question.choices.end(), answer);
        if (!answer.empty() && it != question.choices.end())
            return static_cast<std::size_t>(it - question.choices.begin());
        return std::nullopt;
    }

    std::istream& in_;
    std::ostream& out_;
};

}  // namespace

std::string render_menu(const Question& question, std::size_t highlighted,
                        std::size_t& first_visible, int rows, int columns) {
    const std::size_t count = question.choices.size();
    // Leave room for the question and one spare line, so the menu never scrolls the screen.
    const std::size_t window =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(3, rows - 2)));
    // Example: 20 choices on a 10-row terminal give a window of 8; moving highlighted to 12 with
    // first_visible 0 sets first_visible to 5, showing 5 through 12. The final min keeps the
    // window full near the end of the list.
    if (highlighted < first_visible)
        first_visible = highlighted;
    if (highlighted >= first_visible + window)
        first_visible = highlighted + 1 - window;
    first_visible = std::min(first_visible, count - window);

    std::string lines = question_line(question) + "\n";
    for (std::size_t i = first_visible; i < first_visible + window; ++i) {
        // Four columns go to the three-cell prefix (" » " or three spaces) plus one spare; at
        // least one character is always kept.
        const std::string text = fit(question.choices[i], std::max(1, columns - 4));
        if (i == highlighted) {
            lines += " " + std::string(kHighlightStyle) + std::string(kPointer) + " " + text +
                     std::string(kResetStyle) + "\n";
        } else {
            lines += "   " + text + "\n";
        }
    }
    return lines;
}

std::string render_answer(const Question& question, std::size_t answer) {
    return question_line(question) + " " + std::string(kAnswerStyle) + question.choices.at(answer) +
           std::string(kResetStyle) + "\n";
}

std::unique_ptr<Prompter> make_terminal_menus(int in_fd, int out_fd) {
    return std::make_unique<TerminalMenus>(in_fd, out_fd);
}

std::unique_ptr<Prompter> make_numbered_prompts(std::istream& in, std::ostream& out) {
    return std::make_unique<NumberedPrompts>(in, out);
}

std::unique_ptr<Prompter> make_prompter_for_stdio() {
    // Both must be terminals: with either redirected, the numbered prompts on std::cin and
    // std::cout are used.
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))
        return make_terminal_menus(STDIN_FILENO, STDOUT_FILENO);
    return make_numbered_prompts(std::cin, std::cout);
}

}  // namespace tarvella::cli
