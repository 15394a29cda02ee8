// The real console behind the virtual screen: whether the standard streams
// are a terminal, its size, the raw bytes to standard output, the bell and the
// one unechoed key of the fatal stop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace cutbox {

class Screen;
class ScreenView;

// Where a view sends its bytes; the console's is write_stdout.
using ByteWriter = std::function<void(std::string_view)>;

bool stdin_is_terminal();
bool stdout_is_terminal();

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};
// The size of the terminal on standard output, if it is one and reports it.
std::optional<TerminalSize> terminal_size();

// Writes every byte to standard output (a write(2) loop; interrupted writes
// are resumed, a failing stream is given up silently: there is nowhere left to
// report to).
void write_stdout(std::string_view bytes);

// One bell character (7) to standard output, outside the screen.
void write_bell();

// The pause of a fraction of a second before the key wait of a stop.
inline constexpr std::chrono::milliseconds kKeyWaitPause{300};

// Turns echo off, pauses, empties the keyboard buffer, reads one key in raw
// mode and restores the terminal (any further bytes of that key are
// discarded).  Does nothing when standard input is not a terminal.
void wait_for_key(std::chrono::milliseconds pause = kKeyWaitPause);

// The view of the virtual screen that fits standard output: the terminal
// renderer on a terminal of at least 80 x 24, the plain transcript otherwise.
std::unique_ptr<ScreenView> make_console_view(const Screen& screen);

}  // namespace cutbox
