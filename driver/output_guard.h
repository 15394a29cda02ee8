// The guard against writing over a file the run needs: before anything is
// opened for writing, the problem file, the result file, the JSON file and
// the objective library are compared as files, whatever names they are given
// by, and with standard output and standard error.  A problem path "-" is
// standard input, compared as the file or pipe it is.
#pragma once

#include <string>

namespace cutbox {

// Whether two names stand for one file: the same device and inode when both
// exist (links followed), otherwise the same path at which the missing one
// would be created (its directory resolved, a link to nothing followed).  A
// character device (a terminal, /dev/null) is never the same file as
// anything: several writers lose nothing there.
bool same_file(const std::string& a, const std::string& b);

// The one-line refusal (without its line end) when the result file or the
// JSON file (empty: none) is the problem file or the objective library
// (empty: none), or the two outputs are one file; empty when every output is
// a file of its own.
std::string output_conflict(const std::string& problem_path, const std::string& result_path,
                            const std::string& json_path, const std::string& objective_path = "");

// The one-line refusal (without its line end) when the standard stream open
// as `fd` (named `stream`: "standard output") is a regular file that the run
// reads or writes: the problem file, the result file, the JSON file (empty:
// none, or standard output itself) or the objective library (empty: none).
// Empty when it is none of them; a terminal, a pipe or /dev/null never is.
std::string stream_conflict(int fd, const char* stream, const std::string& problem_path, const std::string& result_path,
                            const std::string& json_path, const std::string& objective_path);

// stream_conflict of standard output, then of standard error, and the stream
// the refusal can be written on: standard error, standard output when
// standard error is the file, none (-1) when both are.  Empty text: none.
struct StreamRefusal {
  std::string text;
  int fd = -1;
};
StreamRefusal standard_stream_refusal(const std::string& problem_path, const std::string& result_path,
                                      const std::string& json_path, const std::string& objective_path);

}  // namespace cutbox
