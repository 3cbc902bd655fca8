#pragma once
// A terminal in raw mode for single-key menus: keys are read one at a time
// without echo, and the terminal is put back as it was on every way out:
// destruction, std::exit, and the signals that end a process (INT, TERM, HUP,
// QUIT, ABRT), which are then re-raised with their earlier handling.
//
// Threads: one RawTerminal at a time per process, used from one thread.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvella::cli {

enum class Key {
    Up,
    Down,
    Enter,
    Escape,
    Quit,       // q
    Interrupt,  // Ctrl-C, or the end of input
    Other,
};

// How a byte sequence read from the terminal is understood. `bytes` is one
// key's worth: a single byte, or an escape sequence such as "\x1b[A".
Key key_from_bytes(std::string_view bytes);

class RawTerminal {
  public:
    // Throws std::runtime_error when `in_fd` is not a terminal or its mode
    // cannot be changed.
    RawTerminal(int in_fd, int out_fd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Blocks for the next key. An Escape on its own is told from the start of
    // an arrow key's sequence by waiting 50 ms for more bytes.
    Key read_key();
    // Writes all of `text`, retrying short writes.
    void write(std::string_view text);
    // Rows and columns; 24 x 80 when the terminal does not say.
    int rows() const;
    int columns() const;

  private:
    int in_fd_;
    int out_fd_;
};

// Whole rows and columns of the terminal on `fd`, absent when it is none.
std::optional<std::pair<int, int>> terminal_size(int fd);

}  // namespace tarvella::cli
