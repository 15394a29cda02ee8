// Standard output as the screen's way out: once it is gone, it stays gone.
#include "app/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace cutbox {
namespace {

// Sets the variables of a case for the life of the object, unsetting the
// others it names, and puts them all back after.
class Environment {
 public:
  explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ConsoleEnvironment, LocaleIsUtf8AsLcAllThenLcCtypeThenLangName) {
  struct Case {
    std::optional<std::string> lc_all, lc_ctype, lang;
    bool utf8;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false},  // the C locale
      {std::nullopt, std::nullopt, "C.UTF-8", true},
      {std::nullopt, std::nullopt, "C", false},
      {std::nullopt, std::nullopt, "POSIX", false},
      {"C", std::nullopt, "C.UTF-8", false},             // LC_ALL wins
      {std::nullopt, "C.UTF-8", "C", true},              // then LC_CTYPE
      {"", "", "C.UTF-8", true},                         // empty counts as unset
      {std::nullopt, std::nullopt, "xx_YY.utf8", true},  // not installed: the name decides
      {std::nullopt, std::nullopt, "xx_YY.UTF-8@euro", true},
      {std::nullopt, std::nullopt, "xx_YY.ISO-8859-1", false},
      {std::nullopt, std::nullopt, "xx_YY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lc_all.value_or("-") + " " + c.lc_ctype.value_or("-") + " " + c.lang.value_or("-"));
    const Environment env({{"LC_ALL", c.lc_all}, {"LC_CTYPE", c.lc_ctype}, {"LANG", c.lang}});
    EXPECT_EQ(locale_is_utf8(), c.utf8);
  }
}

TEST(ConsoleEnvironment, TerminalTakesSequencesUnlessTermIsUnsetEmptyOrDumb) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false}, {"dumb", false}, {"xterm", true}, {"tmux-256color", true}, {"vt100", true}};
  for (const auto& [term, takes] : cases) {
    SCOPED_TRACE(term.value_or("(unset)"));
    const Environment env({{"TERM", term}});
    EXPECT_EQ(terminal_takes_sequences(), takes);
  }
}

// A pipe whose reader takes what is there without waiting.
struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  std::string take() const {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  void close_reader() {
    ::close(fds[0]);
    fds[0] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(StandardOutput, WriteToAPipeWithoutReaderDropsThatWriteAndEveryLaterOne) {
  // As in the program, the failing write must not end the process.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved);
  Pipe first, second;
  const int fd = ::dup(first.fds[1]);
  StandardOutput out(fd);
  out.write("echo\n");
  EXPECT_FALSE(out.gone());
  EXPECT_EQ(first.take(), "echo\n");
  first.close_reader();
  out.write("report\n");
  EXPECT_TRUE(out.gone());
  // The same descriptor on a live pipe again: nothing more is written.
  ::dup2(second.fds[1], fd);
  out.writer()("bells\n");
  EXPECT_EQ(second.take(), "");
  ::close(fd);
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace cutbox
