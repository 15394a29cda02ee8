// The command line's notes and refusals, one line each on standard error:
// an enumeration and its templates in one table, one formatter, and the
// program's name put before a line in one place (note_line).  A "{}" in a
// template stands for a value, filled in order.  The reasons a checkpoint is
// refused are the ending of kCheckpointRefused, not lines of their own.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cutbox {

enum class Note : std::uint8_t {
  kLineFeedsOnly,         // the problem file, the option that reads it as it is, the file twice
  kLineFeedsOnlyInput,    // the option that reads it as it is
  kTabInNumber,           // the problem file, the line
  kWordsAfterCount,       // the problem file, the line
  kConvexityCheckUndone,  // the stop's reason and module
  kCannotOpenProblem,     // path, the system's reason
  kCannotReadProblem,     // path, the system's reason
  kFixedLayoutHint,       // after either, when the fixed problem file was not found
  kCannotOpenResult,      // path, the system's reason
  kCannotWriteResult,     // path, the system's reason
  kResultInUse,           // path
  kSameFile,              // output kind, its path, the other file's kind, its path
  kStreamSameFile,        // the standard stream, the file's kind, its path
  kNoDevNull,
  kCannotUseObjective,      // path, the loader's reason
  kCannotCreateJson,        // path, the system's reason
  kCannotWriteJson,         // path (or "(standard output)"), the system's reason
  kResultIsStandardOutput,  // path, named with --json -
  kObjectiveThrew,          // the library's path, the exception's text
  kObjectiveCalledExit,     // the library's path
  kExitCalled,              // without a library
  kOptionError,             // what is wrong with the arguments
  kTermNotConvex,           // the term twice, three points, the term's three values there; then one of the two below
  kTermsDoNotSum,           // the point, the objective's value, the sum of the terms; then one of the two below
  kEnumerationInstead,
  kNoEnumerationPast,  // the plain enumeration's most variables
  kOffBalance,         // the balance residual before the repair
  kOutsideBound,       // the excess, the bound, the variable
  kExactHint,          // the search's seconds, the exact mode's time
  kCheckpointRefused,  // path, one of the reasons below
  kCheckpointCutShort,
  kCheckpointDamaged,
  kCheckpointForeign,
  kCheckpointOtherFormat,   // the file's format, this program's
  kCheckpointOtherVersion,  // the file's version, this program's
  kCheckpointUnreadable,    // the system's reason
  kCheckpointOtherProblem,
  kCheckpointOtherObjective,
  kCannotWriteCheckpoint,  // path, the system's reason
  kCheckpointWriteFailed,  // path, the system's reason; the run goes on
  kCannotDigestObjective,  // the library's path, the system's reason
  kCheckpointNotKept,      // path, the plain enumeration's most variables
};

inline constexpr std::array<std::string_view, 42> kNoteTemplates{{
    "the problem file '{}' has line feeds but no carriage return: its lines must end with CR LF (read it as it is "
    "with {}, or convert it with unix2dos '{}' or sed -i 's/$/\\r/' '{}')",
    "standard input has line feeds but no carriage return: its lines must end with CR LF (read it as it is with "
    "{}, or convert it on the way with sed 's/$/\\r/')",
    "the problem file '{}' has a tab inside a number on line {}: a tab separates nothing and is ignored there, so "
    "1<TAB>0 reads 10 (separate numbers with blanks or commas)",
    "the problem file '{}' has more than the count on line {}: the rest of the line is read as the heading below "
    "it, and that heading as numbers (give the count a line of its own)",
    "the convexity check was left undone: {} in module {} at a sampled point",
    "cannot open problem file '{}': {}",
    "cannot read problem file '{}': {}",
    " (run in a folder beside DATA/, or give the problem file as an argument)",
    "cannot open result file '{}': {}",
    "cannot write result file '{}': {}",
    "the result file '{}' is in use by another run",
    "the {} file '{}' is the same file as the {} '{}'",
    "{} is the same file as the {} '{}'",
    "cannot open /dev/null in place of a closed standard stream",
    "cannot use the objective library '{}': {}",
    "cannot create the JSON file '{}': {}",
    "cannot write the JSON file '{}': {}",
    "the result file '{}' is standard output, which --json - writes the JSON to",
    "the objective library '{}' threw an exception: {}",
    "the objective library '{}' called exit() during the run: the run ends without its report",
    "exit() was called during the run: the run ends without its report",
    "{} (cutbox --help lists the options)",
    "term {} of the objective is not convex: at x({}) = {}, {}, {} its values {}, {}, {} lie above their chord; ",
    "the terms do not sum to the objective: at x = ({}) the objective is {} and its terms sum to {}; ",
    "every vertex is evaluated instead of the bounded search",
    "the plain enumeration takes at most {} variables, so the exact mode has no answer",
    "the answer may not be optimal: the search credited a point {} off the balance, beyond rounding, before the "
    "repair closed it (check it with --verify, or solve with --exact)",
    "the answer may not be optimal: the repair left it {} beyond the bound {} of variable {} (check it with "
    "--verify, or solve with --exact)",
    "the search has run for {} s; if the objective is convex, --exact gives the global maximum of this problem "
    "within {} (stop with Ctrl-C for the best point so far)",
    "the checkpoint '{}' {}",
    "is cut short or damaged",
    "is damaged",
    "is not a checkpoint of cutbox",
    "is of format {}; this cutbox reads format {}",
    "was written by cutbox {}; this is cutbox {}",
    "cannot be read: {}",
    "is of another problem",
    "is of another objective",
    "cannot write the checkpoint '{}': {}",
    "cannot write the checkpoint '{}': {} (it keeps the last whole checkpoint)",
    "cannot read the objective library '{}' for the checkpoint: {}",
    "the checkpoint '{}' is not kept: past {} variables the exact mode runs the bounded search, which needs none",
}};

// The note's template with each "{}" replaced by the next value; a mark
// without a value is left out.
inline std::string note_text(Note note, std::initializer_list<std::string_view> values = {}) {
  const std::string_view pattern = kNoteTemplates[static_cast<std::size_t>(note)];
  std::string out;
  const std::string_view* value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0) {
      if (value != values.end()) out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The line as standard error shows it: the program's name first.
inline std::string note_line(std::string_view text) { return "cutbox: " + std::string(text); }

}  // namespace cutbox
