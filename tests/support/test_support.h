// Shared fixtures of the tests of every layer: a scratch directory and files,
// 1-based vectors, the reason of a fatal stop.
#pragma once

#include <string>

#include <initializer_list>
#include <optional>
#include <vector>

#include "base/messages.h"
#include "base/vectors.h"

namespace cutbox::testing {

// A fresh directory under the build tree, removed when the fixture ends.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// 1-based vectors from their first elements: singles({1, 2, 3}).
SingleVector singles(std::initializer_list<single> values);
DoubleVector doubles(std::initializer_list<double> values);

// The reason of the fatal stop that body ends with, if it ends with one.
template <class Body>
std::optional<StopReason> stop_of(Body body) {
  try {
    body();
  } catch (const FatalStop& stop) {
    return stop.reason;
  }
  return std::nullopt;
}

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The lines of a CR LF file, without their line ends; a last line without
// one is left out.
std::vector<std::string> file_lines(const std::string& bytes);

// A result file without its two time lines, which differ from run to run,
// and without the line a resumed exact run adds: what a stopped and resumed
// run must share with one that ran whole.
std::string without_run_times(const std::string& result);

// The worked example problem, lines ended by CR LF.
std::string worked_example_problem();

}  // namespace cutbox::testing
