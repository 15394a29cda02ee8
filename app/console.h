// The real console behind the virtual screen: whether the standard streams
// are a terminal, its size, the raw bytes to standard output, the bell and the
// one unechoed key of the fatal stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/screen.h"

namespace cutbox {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};
// The size of the terminal on standard output, if it is one and reports it.
std::optional<TerminalSize> terminal_size();
// The same for standard error.
std::optional<TerminalSize> stderr_terminal_size();

// A message about the terminal's size with its two marks (kNumberMark) filled
// in by the columns and the rows.
std::string size_message(std::string_view text, TerminalSize size);

// Writes every byte to standard output (a write(2) loop; interrupted writes
// are resumed, a failing stream is given up silently: there is nowhere left to
// report to).
void write_stdout(std::string_view bytes);
// The same to standard error.
void write_stderr(std::string_view bytes);

// Whether the terminal named by TERM moves its cursor on VT100 sequences:
// not when TERM is unset, empty or "dumb".
bool terminal_takes_sequences();

// Whether the character set of the locale is UTF-8.  The locale is resolved
// as setlocale(LC_CTYPE, "") would (LC_ALL, then LC_CTYPE, then LANG), but
// into a locale object of its own, so that the program's locale stays "C";
// its CODESET decides.  A locale that is named but not installed is judged
// by the character set in its name ("de_DE.UTF-8").
bool locale_is_utf8();

// Standard output as the way out of one run's screen.  Once a write fails for
// good (EPIPE: the reader of the pipe is gone; EIO: the terminal hung up; a
// full disk under a redirected output), the screen is gone: that write and
// every later one are dropped, so that the run goes on quietly and writes its
// files whole.  A full pipe of a non-blocking output (EAGAIN) loses only that
// write.
class StandardOutput {
 public:
  explicit StandardOutput(int fd = 1 /* standard output */) : fd_(fd) {}
  void write(std::string_view bytes);
  bool gone() const { return gone_; }
  // write() as a ByteWriter; the object must outlive it.
  ByteWriter writer() {
    return [this](std::string_view bytes) { write(bytes); };
  }

 private:
  int fd_;
  bool gone_ = false;
};

// One bell character (7) to standard output, outside the screen.
void write_bell();

// The pause of a fraction of a second before the key wait of a stop.
inline constexpr std::chrono::milliseconds kKeyWaitPause{300};

// Turns echo off, pauses, empties the keyboard buffer, reads one key in raw
// mode and restores the terminal (any further bytes of that key are
// discarded).  Does nothing when standard input is not a terminal.  SIGINT,
// SIGTERM or SIGQUIT during the wait restores the terminal too, and then ends
// the program as the signal would.
void wait_for_key(std::chrono::milliseconds pause = kKeyWaitPause);

// What a terminal view learns between frames: the terminal's size when what it
// shows may no longer be the drawn screen (the terminal was resized, or the
// program resumed after a stop), nothing otherwise.
using RepaintCheck = std::function<std::optional<TerminalSize>()>;

// SIGWINCH and SIGCONT while it lives.  Their handler only sets a flag (a
// handler can reach nothing else); repaint_due() reads and clears it in the
// view's own write path.  One at a time: there is one flag.
class TerminalSignals {
 public:
  TerminalSignals();
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The size of the terminal on standard output if either signal came since
  // the last call and the size can be read.
  std::optional<TerminalSize> repaint_due();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// How standard output can show the screen.
enum class ConsoleMode : std::uint8_t {
  kDrawn,        // a terminal of at least 80 x 24 that takes VT100 sequences
  kNotTerminal,  // a file, a pipe, /dev/null
  kDumb,         // a terminal without cursor control (see terminal_takes_sequences)
  kTooSmall,     // a terminal smaller than the screen
};

struct Console {
  ConsoleMode mode = ConsoleMode::kNotTerminal;
  TerminalSize size;  // for kDrawn and kTooSmall
  bool utf8 = true;   // the locale's character set (see locale_is_utf8)
};

// Standard output and the environment as they are now.
Console examine_console();

// The view of the virtual screen that fits the console: the terminal renderer
// when the screen can be drawn (watching for resizes and resumes, its bar and
// ruler in ASCII outside a UTF-8 locale), the plain transcript otherwise.
std::unique_ptr<ScreenView> make_console_view(const Screen& screen, ByteWriter writer, const Console& console);
std::unique_ptr<ScreenView> make_console_view(const Screen& screen, ByteWriter writer = write_stdout);

}  // namespace cutbox
