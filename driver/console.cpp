// Terminal tests, raw bytes to standard output, the bell and the awaited key.
#include "driver/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "driver/screen.h"
#include "driver/terminal_view.h"
#include "driver/transcript_view.h"

namespace cutbox {

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<TerminalSize> terminal_size() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

void write_stdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_bell() { write_stdout("\a"); }

void wait_for_key(std::chrono::milliseconds pause) {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // No line editing, no echo, and no signal keys: Ctrl-C is a key like any
  // other here, and cannot leave the terminal in raw mode.  Echo goes off
  // before the pause, so that a key typed during it does not show.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  std::this_thread::sleep_for(pause);
  // What was typed before and during the pause is discarded.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // Flushing again drops the rest of a key that sends several bytes.
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

std::unique_ptr<ScreenView> make_console_view(const Screen& screen) {
  if (stdout_is_terminal()) {
    const auto size = terminal_size();
    if (size && size->rows >= Screen::kRows && size->columns >= Screen::kColumns)
      return std::make_unique<TerminalView>(screen);
  }
  return std::make_unique<TranscriptView>();
}

}  // namespace cutbox
