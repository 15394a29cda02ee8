// Terminal tests, raw bytes to standard output, the bell and the awaited key.
#include "app/console.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include "base/file_descriptor.h"
#include "base/messages.h"
#include "driver/screen.h"
#include "app/terminal_view.h"
#include "app/transcript_view.h"

namespace cutbox {
namespace {

// Set by the handler of SIGWINCH and SIGCONT, read and cleared by
// TerminalSignals::repaint_due(): the only state a signal handler can reach.
std::atomic<bool> repaint_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_terminal_signal(int) { repaint_flag.store(true); }

// The terminal's modes before the key wait, for the handler of a signal that
// ends the wait: like the flag above, the only state a handler can reach.
// Written before the handler is installed, read only by it.
termios modes_before_key_wait{};
std::atomic<bool> key_wait_modes_saved{false};

// SIGINT, SIGTERM or SIGQUIT during the key wait: the terminal gets its modes
// back, then the signal takes its default course.  tcsetattr, sigaction and
// raise are async-signal-safe.
extern "C" void on_signal_in_key_wait(int signal_number) {
  if (key_wait_modes_saved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &modes_before_key_wait);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);  // delivered when the handler returns, now with the default action
}

constexpr int kKeyWaitSignals[] = {SIGINT, SIGTERM, SIGQUIT};

// The handler above for the key wait's lifetime, on every one of the signals
// that is not ignored (an ignored one cannot end the wait).
class KeyWaitSignals {
 public:
  explicit KeyWaitSignals(const termios& modes) {
    modes_before_key_wait = modes;
    key_wait_modes_saved.store(true);
    struct sigaction action {};
    action.sa_handler = on_signal_in_key_wait;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kKeyWaitSignals); ++i) {
      sigaction(kKeyWaitSignals[i], nullptr, &saved_[i]);
      installed_[i] = saved_[i].sa_handler != SIG_IGN && sigaction(kKeyWaitSignals[i], &action, nullptr) == 0;
    }
  }
  ~KeyWaitSignals() {
    for (std::size_t i = 0; i < std::size(kKeyWaitSignals); ++i)
      if (installed_[i]) sigaction(kKeyWaitSignals[i], &saved_[i], nullptr);
    key_wait_modes_saved.store(false);
  }
  KeyWaitSignals(const KeyWaitSignals&) = delete;
  KeyWaitSignals& operator=(const KeyWaitSignals&) = delete;

 private:
  struct sigaction saved_[std::size(kKeyWaitSignals)]{};
  bool installed_[std::size(kKeyWaitSignals)] = {};
};

}  // namespace

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

namespace {

std::optional<TerminalSize> size_of_terminal(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

}  // namespace

std::optional<TerminalSize> terminal_size() { return size_of_terminal(STDOUT_FILENO); }
std::optional<TerminalSize> stderr_terminal_size() { return size_of_terminal(STDERR_FILENO); }

std::string size_message(std::string_view text, TerminalSize size) {
  const int figures[] = {size.columns, size.rows};
  std::size_t next = 0;
  std::string line;
  for (const char c : text) {
    if (c == kNumberMark && next < std::size(figures))
      line += std::to_string(figures[next++]);
    else
      line += c;
  }
  return line;
}

void write_stdout(std::string_view bytes) { static_cast<void>(write_all(STDOUT_FILENO, bytes)); }
void write_stderr(std::string_view bytes) { static_cast<void>(write_all(STDERR_FILENO, bytes)); }

bool terminal_takes_sequences() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

namespace {

bool names_utf8(std::string_view codeset) {
  std::string plain;
  for (const char c : codeset)
    if (c != '-' && c != '_') plain += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return plain == "UTF8";
}

// The locale name setlocale(LC_CTYPE, "") would take.
std::string_view ctype_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

bool locale_is_utf8() {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale != static_cast<locale_t>(nullptr)) {
    const bool utf8 = names_utf8(::nl_langinfo_l(CODESET, locale));
    ::freelocale(locale);
    return utf8;
  }
  std::string_view name = ctype_locale_name();
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  name.remove_prefix(dot + 1);
  return names_utf8(name.substr(0, name.find('@')));
}

void StandardOutput::write(std::string_view bytes) {
  if (gone_) return;
  const int error = write_all(fd_, bytes).error;
  // A full pipe of a non-blocking output loses this write only.
  if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) gone_ = true;
}

struct TerminalSignals::Saved {
  struct sigaction resize {};
  struct sigaction resume {};
};

TerminalSignals::TerminalSignals() : saved_(std::make_unique<Saved>()) {
  repaint_flag.store(false);
  struct sigaction action {};
  action.sa_handler = on_terminal_signal;
  sigemptyset(&action.sa_mask);
  // The console's writes and the search go on as if nothing had come.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &saved_->resize);
  sigaction(SIGCONT, &action, &saved_->resume);
}

TerminalSignals::~TerminalSignals() {
  sigaction(SIGWINCH, &saved_->resize, nullptr);
  sigaction(SIGCONT, &saved_->resume, nullptr);
}

std::optional<TerminalSize> TerminalSignals::repaint_due() {
  // A plain load first: the view asks at every change of the screen.
  if (!repaint_flag.load(std::memory_order_relaxed) || !repaint_flag.exchange(false)) return std::nullopt;
  return terminal_size();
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
  // Whatever ends the wait, the terminal is left as it was found.
  const KeyWaitSignals signals(saved);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  std::this_thread::sleep_for(pause);
  // What was typed before and during the pause is discarded.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  static_cast<void>(read_some(STDIN_FILENO, &key, 1));
  // Flushing again drops the rest of a key that sends several bytes.
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

Console examine_console() {
  Console console;
  console.utf8 = locale_is_utf8();
  if (!stdout_is_terminal()) return console;
  if (!terminal_takes_sequences()) {
    console.mode = ConsoleMode::kDumb;
    return console;
  }
  // A terminal that does not report its size is taken to be too small: the
  // transcript is safe on any terminal.
  const auto size = terminal_size();
  if (size) console.size = *size;
  const bool fits = size && size->rows >= Screen::kRows && size->columns >= Screen::kColumns;
  console.mode = fits ? ConsoleMode::kDrawn : ConsoleMode::kTooSmall;
  return console;
}

std::unique_ptr<ScreenView> make_console_view(const Screen& screen, ByteWriter writer, const Console& console) {
  if (console.mode != ConsoleMode::kDrawn) return std::make_unique<TranscriptView>(std::move(writer));
  auto signals = std::make_shared<TerminalSignals>();
  auto view = std::make_unique<TerminalView>(
      screen, std::move(writer), std::chrono::steady_clock::now, [signals] { return signals->repaint_due(); },
      console.utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii);
  view->set_terminal_rows(console.size.rows, console.size.columns);
  return view;
}

std::unique_ptr<ScreenView> make_console_view(const Screen& screen, ByteWriter writer) {
  return make_console_view(screen, std::move(writer), examine_console());
}

}  // namespace cutbox
