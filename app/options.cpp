// A small hand-written parser: long options with their values, two file
// arguments, and a message that names the first thing wrong.
#include "app/options.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "base/notes.h"
#include "driver/problem_file.h"
#include "func/objective.h"

namespace cutbox {
namespace {

// Turns the argument list into a ParsedOptions and supplies the help and version texts. An
// argument is either an option, looked up in kOptionSpecs and passed by its Name to flag or
// valued, or a file name that ends in set_path. The first message kept in result_.error stops the
// walk. Checks across options, and the result path derived from the problem path, wait until the
// arguments are read, since they depend on what was given anywhere on the line. Only that
// derivation asks the file system anything.
enum class Name : unsigned char {
  kProblem,
  kResult,
  kLfLines,
  kJson,
  kObjective,
  kTimeLimit,
  kThreads,
  kQuiet,
  kProgress,
  kExact,
  kPlainEnumeration,
  kVerify,
  kCheckObjective,
  kExitStatus,
  kHelp,
  kVersion,
  kCheckpoint
};

// takes_value decides the route: false goes to flag, true to valued. A Name sent to the wrong one
// of the two falls into its default case and is ignored without a message, so this field and the
// switches must agree.
struct OptionSpec {
  std::string_view long_name;  // without the leading "--"
  char short_name;             // 0: none
  Name name;
  bool takes_value;
};

// A new option needs a Name, a row here, a case in flag or valued, and its lines in usage_text.
// The order of rows does not matter while the names are distinct, since the lookup runs through
// the whole table.
constexpr OptionSpec kOptionSpecs[] = {
    {"problem", 0, Name::kProblem, true},
    {"result", 0, Name::kResult, true},
    {"lf-lines", 0, Name::kLfLines, false},
    {"json", 0, Name::kJson, true},
    {"time-limit", 0, Name::kTimeLimit, true},
    {"threads", 0, Name::kThreads, true},
    {"quiet", 'q', Name::kQuiet, false},
    {"exact", 0, Name::kExact, false},
    {"verify", 0, Name::kVerify, false},
    {"exit-status", 0, Name::kExitStatus, false},
    {"help", 'h', Name::kHelp, false},
    {"version", 0, Name::kVersion, false},
    {"objective", 0, Name::kObjective, true},
    {"progress", 0, Name::kProgress, false},
    {"check-objective", 0, Name::kCheckObjective, false},
    {"plain-enumeration", 0, Name::kPlainEnumeration, false},
    {"checkpoint", 0, Name::kCheckpoint, true},
};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A whole number without sign or blanks, 0..kMostThreads; 0 is one per core,
// as with no option, and as the library and the Python package take it.
std::optional<unsigned> thread_count(std::string_view text) {
  // Four characters bound the value by 9999, so the sum below cannot overflow before it is
  // compared with kMostThreads. Leading zeros count towards the length: "0008" gives 8, "00008" is
  // refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > kMostThreads) return std::nullopt;
  return value;
}

// Seconds as plain decimal digits with at most one point ("30", "0.5", ".25"),
// greater than 0 and at most kLongestTimeLimit.
std::optional<double> seconds(std::string_view text) {
  double value = 0;
  // The weight of the latest digit after the point. "0.25" goes 0, then 0 + 2 * 0.1 = 0.2, then
  // 0.2 + 5 * 0.01 = 0.25.
  double scale = 1;
  bool point = false;
  bool digits = false;
  for (const char c : text) {
    // A second point fails this test and the digit test too, so "1.2.3" ends in the refusal below.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
      // Tested after each digit, so a long row of digits ends here before the double can grow to
      // infinity. The limit itself passes.
      if (value > kLongestTimeLimit) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // `digits` refuses an empty text and a lone "."; the value test refuses "0" and "0.0".
  if (!digits || !(value > 0)) return std::nullopt;
  return value;
}

// The folder of `path`, links resolved, is /dev, /proc or /sys or lies in
// /proc or /sys: the system's names of devices, streams and processes.
bool in_system_folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "p.qpl" gives ".", "/p.qpl" gives "/" and "/dev/fd/3" gives "/dev/fd". The root needs its own
  // case because the cut before its slash would leave an empty name.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Given a null buffer, realpath allocates the answer with malloc, hence free as the deleter.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  // A folder that cannot be resolved counts as an ordinary one.
  if (!real) return false;
  const std::string_view name = real.get();
  // /proc and /sys match at any depth, /dev only as the folder itself, so a file in a real
  // subfolder of /dev is not caught. The slash that ends the prefixes keeps a folder such as
  // "/process" out.
  return name == "/dev" || name == "/proc" || name == "/sys" || name.rfind("/proc/", 0) == 0 ||
         name.rfind("/sys/", 0) == 0;
}

// Good for one run: the given flags and result_ are not reset, so parse_options makes a new Parser
// for each call.
class Parser {
 public:
  ParsedOptions run(const std::vector<std::string_view>& args) {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size() && result_.error.empty(); ++i) {
      const std::string_view arg = args[i];
      // A lone "-" is a file name here, standing for standard input. An empty argument also goes
      // this way, which keeps arg[0] within bounds, and set_path then refuses it for having no
      // name.
      if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
        file_argument(arg);
      } else if (arg == "--") {
        options_end = true;
      } else {
        // May advance i past the option's value, so the loop does not read that value as an
        // argument of its own.
        option(args, i);
      }
    }
    // With help or version asked for, clashing options are not reported, but an error met while
    // reading the arguments still is.
    if (result_.error.empty() && !o().show_help && !o().show_version) {
      combinations();
      // Has to come before derive_result, which would otherwise build a result name out of "-".
      standard_input();
      if (problem_given_ && !result_given_ && result_.error.empty()) derive_result();
    }
    return result_;
  }

 private:
  ProgramOptions& o() { return result_.options; }

  // Keeps the first message and ignores later ones. It does not end the caller, which is why
  // callers write `return fail(...)` wherever more code follows.
  void fail(std::string message) {
    if (result_.error.empty()) result_.error = note_line(note_text(Note::kOptionError, {message}));
  }

  // The place is chosen by what is still lacking, not by position: in `--result r p` the lone
  // argument p is the problem file, and in `--problem p r` the argument r is the result file.
  void file_argument(std::string_view arg) {
    if (!problem_given_) {
      set_path(Name::kProblem, arg, "the problem file");
    } else if (!result_given_) {
      set_path(Name::kResult, arg, "the result file");
    } else {
      fail("unexpected argument " + quoted(arg) + ": only the problem file and the result file are taken");
    }
  }

  // Shared by the file arguments and the path options, so a file named once in each way is caught
  // as given twice. Names other than the four tested fall through to the objective library, so a
  // new path option needs a branch in both chains below.
  void set_path(Name name, std::string_view path, std::string_view what) {
    bool& given = name == Name::kProblem      ? problem_given_
                  : name == Name::kResult     ? result_given_
                  : name == Name::kJson       ? json_given_
                  : name == Name::kCheckpoint ? checkpoint_given_
                                              : objective_given_;
    if (given) return fail(std::string(what) + " is given twice");
    if (path.empty()) return fail(std::string(what) + " needs a name");
    given = true;
    // Naming an objective library does not count as naming files; a JSON or checkpoint file does,
    // even without a problem file.
    if (name != Name::kObjective) o().files_named = true;
    std::string& target = name == Name::kProblem      ? o().problem_path
                          : name == Name::kResult     ? o().result_path
                          : name == Name::kJson       ? o().json_path
                          : name == Name::kCheckpoint ? o().checkpoint_path
                                                      : o().objective_path;
    target = std::string(path);
  }

  void option(const std::vector<std::string_view>& args, std::size_t& i) {
    const std::string_view arg = args[i];
    const OptionSpec* spec = nullptr;
    // Tells no value from an empty one: `--json` takes the next argument, while `--json=` holds an
    // empty text that set_path refuses.
    std::optional<std::string_view> value;
    std::string shown;  // the option as the message names it
    // Short options are not grouped: "-qh" matches neither branch, leaves `shown` empty and is
    // reported whole as unknown.
    if (arg.size() > 2 && arg[1] == '-') {
      std::string_view body = arg.substr(2);
      // Splits at the first "=" only, so `--json=a=b` names the file "a=b".
      const std::size_t equals = body.find('=');
      if (equals != std::string_view::npos) {
        value = body.substr(equals + 1);
        body = body.substr(0, equals);
      }
      shown = "--" + std::string(body);
      for (const OptionSpec& s : kOptionSpecs)
        if (s.long_name == body) spec = &s;
    } else if (arg.size() == 2) {
      shown = std::string(arg);
      for (const OptionSpec& s : kOptionSpecs)
        if (s.short_name != 0 && s.short_name == arg[1]) spec = &s;
    }
    if (spec == nullptr) return fail("unknown option " + quoted(shown.empty() ? arg : std::string_view(shown)));
    if (!spec->takes_value) {
      if (value) return fail("option " + quoted(shown) + " takes no value");
      flag(spec->name);
      return;
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + quoted(shown) + " needs a value");
      // Taken whatever it looks like, so that `--json -` can mean standard output. In `--threads
      // --quiet` the value is therefore "--quiet", which thread_count refuses.
      value = args[++i];
    }
    valued(spec->name, shown, *value);
  }

  // Repeating a flag is harmless, as it sets the same value again; options with a value are
  // refused the second time.
  void flag(Name name) {
    switch (name) {
      case Name::kQuiet: o().quiet = true; break;
      case Name::kLfLines: o().lf_lines = true; break;
      case Name::kProgress: o().progress = true; break;
      case Name::kExact: o().mode = SearchMode::kExact; break;
      case Name::kPlainEnumeration: o().plain_enumeration = true; break;
      case Name::kVerify: o().verify = true; break;
      case Name::kExitStatus: o().exit_status = true; break;
      case Name::kCheckObjective: o().check_objective = true; break;
      case Name::kHelp: o().show_help = true; break;
      case Name::kVersion: o().show_version = true; break;
      default: break;
    }
  }

  void valued(Name name, const std::string& shown, std::string_view value) {
    switch (name) {
      case Name::kProblem: return set_path(name, value, "the problem file");
      case Name::kResult: return set_path(name, value, "the result file");
      case Name::kJson: return set_path(name, value, "the JSON file");
      case Name::kObjective: return set_path(name, value, "the objective library");
      case Name::kCheckpoint: return set_path(name, value, "the checkpoint file");
      case Name::kTimeLimit: {
        if (time_limit_given_) return fail("option " + quoted(shown) + " is given twice");
        const auto s = seconds(value);
        if (!s)
          return fail("option " + quoted(shown) + " needs a number of seconds above 0 and at most " +
                      std::to_string(static_cast<long long>(kLongestTimeLimit)) +
                      ", in plain decimal digits (e.g. 30 or 0.5), not " + quoted(value));
        time_limit_given_ = true;
        o().time_limit = *s;
        return;
      }
      case Name::kThreads: {
        if (threads_given_) return fail("option " + quoted(shown) + " is given twice");
        const auto n = thread_count(value);
        // The message spells its upper bound out, whereas thread_count tests kMostThreads, so a
        // change of that constant must be carried here by hand.
        if (!n)
          return fail("option " + quoted(shown) + " needs a whole number from 0 (one per core) to 1024, not " +
                      quoted(value));
        threads_given_ = true;
        o().threads = *n;
        return;
      }
      default: return;
    }
  }

  // "-" is standard input, which has no folder to put a result in.
  void standard_input() {
    if (problem_given_ && !result_given_ && o().problem_path == kStandardInputName)
      fail("'-' reads the problem from standard input: name the result file too, as in 'cutbox - RESULT'");
  }

  // Only a regular file in a folder of files has a place for its result
  // beside it: /dev/stdin, /dev/fd/3 or a pipe of the shell would give a file
  // in /dev or /proc (/dev/stdin is the regular file a redirection opened).
  void derive_result() {
    // stat follows links, so a link to a regular file is judged by its target. A path that stat
    // cannot reach is not refused here and still gets a result name.
    struct stat st {};
    if (::stat(o().problem_path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || in_system_folder(o().problem_path)))
      return fail("the problem file " + quoted(o().problem_path) +
                  " is not a regular file in a folder of files, so no result file is named after it: name one too, "
                  "as in 'cutbox " +
                  o().problem_path + " RESULT'");
    o().result_path = result_path_beside(o().problem_path);
  }

  // Runs after the arguments are read, so `--checkpoint f --exact` is as good as the other order.
  // When several rules are broken, the first one listed is reported.
  void combinations() {
    if (o().mode == SearchMode::kExact && o().verify)
      return fail("'--verify' checks the search and cannot be combined with '--exact'");
    if (o().plain_enumeration && o().mode != SearchMode::kExact)
      return fail("'--plain-enumeration' is a way of '--exact' and needs it");
    if (checkpoint_given_ && o().mode != SearchMode::kExact)
      return fail("'--checkpoint' keeps the work of '--exact' and needs it");
  }

  ParsedOptions result_;
  // These record what the user named, which the option values alone cannot show: after `--threads
  // 0` only threads_given_ reveals that a second `--threads` is a repeat. A derived result path
  // leaves result_given_ false.
  bool problem_given_ = false;
  bool result_given_ = false;
  bool json_given_ = false;
  bool objective_given_ = false;
  bool checkpoint_given_ = false;
  bool time_limit_given_ = false;
  bool threads_given_ = false;
};

}  // namespace

// The extension stays last: "d/p.qpl" gives "d/p.result.qpl" and "a.b.qpl" gives "a.b.result.qpl".
// In "d.x/p" the dot lies before the name, so ".result" is appended, as it is for "d/.p".
std::string result_path_beside(const std::string& problem_path) {
  const std::size_t slash = problem_path.find_last_of('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = problem_path.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= name) return problem_path + ".result";
  return problem_path.substr(0, dot) + ".result" + problem_path.substr(dot);
}

ParsedOptions parse_options(const std::vector<std::string_view>& args) { return Parser().run(args); }

// Written by hand apart from kOptionSpecs, so an option, limit or exit status changed elsewhere
// must be changed here too.
std::string usage_text() {
  return "Usage: cutbox [OPTION]... [PROBLEM [RESULT]]\n"
         "Finds the point of greatest objective value in a box of at most 20 variables\n"
         "that meets one linear balance constraint.  Reads the problem file PROBLEM and\n"
         "writes the report to the screen and to the result file RESULT.  Without file\n"
         "arguments they are ../DATA/SYSIN.QPL and ../DATA/RESULT.QPL (relative to the\n"
         "working directory); a PROBLEM given without RESULT has its result beside it,\n"
         "named after it: p.qpl gives p.result.qpl.  PROBLEM '-' is standard input (a\n"
         "file or a pipe), and RESULT is then needed.\n"
         "\n"
         "  --problem FILE        the problem file (the same as the first argument)\n"
         "  --result FILE         the result file, created anew (the same as the second)\n"
         "  --json FILE           also write the outcome as JSON to FILE; '-': to standard\n"
         "                        output, the transcript then to standard error\n"
         "  --objective FILE.so   maximise the objective of this shared library instead\n"
         "                        of the built-in one (see cutbox/objective_plugin.h)\n"
         "  -q, --quiet           no screen drawing and no bells: the plain transcript on\n"
         "                        standard output, even on a terminal\n"
         "  --progress            a progress line on standard error every 5 seconds,\n"
         "                        also when it is not a terminal (for logs)\n"
         "  --time-limit SECONDS  stop the search after SECONDS and report the best point\n"
         "                        found so far\n"
         "  --exact               evaluate every vertex instead of searching (the global\n"
         "                        maximum for a convex objective); an objective that\n"
         "                        declares its convex terms has its best vertex proved\n"
         "                        by a bounded search instead\n"
         "  --plain-enumeration   with --exact: evaluate every vertex all the same\n"
         "  --verify              after the search, compare its answer with the best vertex\n"
         "  --checkpoint FILE     with --exact: keep the work done in FILE every few\n"
         "                        seconds and at a stop, and resume from FILE when it is\n"
         "                        there\n"
         "  --threads N           threads of --exact and --verify, and of the search on an\n"
         "                        objective that takes 2 us or more (default: one per core)\n"
         "  --check-objective     test the objective for convexity on up to 256 sampled\n"
         "                        pairs of points (--exact and --verify always do)\n"
         "  --lf-lines            read a problem file whose lines end in a line feed alone\n"
         "                        (the format's own CR LF is read as before)\n"
         "  --exit-status         an exit status for each outcome (below)\n"
         "  -h, --help            show this help and end\n"
         "  --version             show the version and end\n"
         "\n"
         "Ctrl-C (or SIGTERM) during the search stops it and reports the best point found\n"
         "so far; a second one ends the program at once.\n"
         "Exit status: 0 after every run, also one that stops with a message; 2 when the\n"
         "arguments are wrong.  With --exit-status: 0 solved, 1 a fatal stop (a file or\n"
         "an arithmetic fault), 3 interrupted or the time limit reached, 4 an empty\n"
         "feasible set, 5 the problem refused by a check, 6 the JSON file not written,\n"
         "7 exit() called during the run (by the objective library).\n";
}

std::string version_text() { return "cutbox " + std::string(kVersion) + "\n" + built_in_objective_line() + "\n"; }

// Returns the line without its line feed; version_text adds it.
std::string built_in_objective_line() {
  const LinkedObjective linked = linked_objective();
  return "objective: " + std::string(linked.name) + " (built in, " + std::string(linked.form) + " form)";
}

}  // namespace cutbox
