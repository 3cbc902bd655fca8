#include "terminal_picker/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tarvella::cli {

namespace {

// What the signal handler and the exit hook need: plain data, written before
// `g_active` is set and read only while it is.
struct SavedTerminal {
    termios mode{};
    int in_fd = -1;
    int out_fd = -1;
};
SavedTerminal g_saved;
volatile sig_atomic_t g_active = 0;

constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
std::array<struct sigaction, kEndingSignals.size()> g_previous_actions{};

// Cursor shown again, colours reset. Only async-signal-safe calls here.
void restore_terminal() {
    if (!g_active)
        return;
    g_active = 0;
    ::tcsetattr(g_saved.in_fd, TCSAFLUSH, &g_saved.mode);
    static constexpr char kShowCursor[] = "\x1b[0m\x1b[?25h";
    [[maybe_unused]] const ssize_t ignored =
        ::write(g_saved.out_fd, kShowCursor, sizeof kShowCursor - 1);
}

void on_ending_signal(int signal_number) {
    restore_terminal();
    // Hand the signal to whatever handled it before (by default: end the process).
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (kEndingSignals[i] == signal_number)
            ::sigaction(signal_number, &g_previous_actions[i], nullptr);
    }
    ::raise(signal_number);
}

void install_handlers() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(kEndingSignals[i], &action, &g_previous_actions[i]);
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
        ::sigaction(kEndingSignals[i], &g_previous_actions[i], nullptr);
}

bool bytes_waiting(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

Key key_from_bytes(std::string_view bytes) {
    if (bytes.empty())
        return Key::Interrupt;
    if (bytes.size() == 1) {
        switch (bytes[0]) {
            case '\r':
            case '\n':
                return Key::Enter;
            case '\x1b':
                return Key::Escape;
            case '\x03':
                return Key::Interrupt;
            case 'q':
            case 'Q':
                return Key::Quit;
            case 'k':
                return Key::Up;
            case 'j':
                return Key::Down;
            default:
                return Key::Other;
        }
    }
    // CSI ("\x1b[A") and application mode ("\x1bOA") arrow keys.
    if (bytes.size() == 3 && bytes[0] == '\x1b' && (bytes[1] == '[' || bytes[1] == 'O')) {
        if (bytes[2] == 'A')
            return Key::Up;
        if (bytes[2] == 'B')
            return Key::Down;
    }
    return Key::Other;
}

RawTerminal::RawTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    if (g_active)
        throw std::runtime_error("The terminal is already in menu mode");
    termios mode{};
    if (!::isatty(in_fd) || ::tcgetattr(in_fd, &mode) != 0)
        throw std::runtime_error("Standard input is not a terminal");
    g_saved = SavedTerminal{mode, in_fd, out_fd};

    static const bool exit_hook_installed = [] { return std::atexit(restore_terminal) == 0; }();
    (void)exit_hook_installed;
    install_handlers();

    termios raw = mode;
    // Keys one by one, no echo; Ctrl-C and Ctrl-Z arrive as bytes. Output
    // processing stays on so "\n" still starts a new line.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_active = 1;
    // TCSANOW keeps keys typed ahead; leaving flushes what is left unread, so
    // it does not spill into the shell.
    if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
        const std::string reason = std::strerror(errno);
        g_active = 0;
        remove_handlers();
        throw std::runtime_error("Could not switch the terminal to menu mode: " + reason);
    }
    write("\x1b[?25l");  // hide the cursor while a menu is up
}

RawTerminal::~RawTerminal() {
    restore_terminal();
    remove_handlers();
}

Key RawTerminal::read_key() {
    auto read_byte = [this]() -> std::optional<char> {
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(in_fd_, &c, 1);
            if (n == 1)
                return c;
            if (n < 0 && errno == EINTR)
                continue;
            return std::nullopt;  // end of input or a read error
        }
    };
    const std::optional<char> first = read_byte();
    if (!first)
        return Key::Interrupt;
    std::string bytes(1, *first);
    if (*first == '\x1b') {
        // Read the whole escape sequence: a lead-in and one final letter.
        while (bytes_waiting(in_fd_, 50)) {
            const std::optional<char> next = read_byte();
            if (!next)
                break;
            bytes.push_back(*next);
            const bool lead_in = bytes.size() == 2 && (*next == '[' || *next == 'O');
            if (!lead_in && (std::isalpha(static_cast<unsigned char>(*next)) || *next == '~'))
                break;
        }
    }
    return key_from_bytes(bytes);
}

void RawTerminal::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(out_fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::pair<int, int>> terminal_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return std::nullopt;
    return std::pair<int, int>(size.ws_row, size.ws_col);
}

int RawTerminal::rows() const {
    const auto size = terminal_size(out_fd_);
    return size ? size->first : 24;
}

int RawTerminal::columns() const {
    const auto size = terminal_size(out_fd_);
    return size ? size->second : 80;
}

}  // namespace tarvella::cli
