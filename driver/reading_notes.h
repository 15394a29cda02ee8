// The notes on what a problem file's reading met that its writer most likely
// did not mean: line feeds without carriage returns, a tab that joins a
// number, more than the count on its line.  The reading itself is as the
// format says; these are lines of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/problem_file.h"

namespace cutbox {

// The notes of `file` after its reading, in this order.  `path` names the
// file in them ("-": standard input); `lf_option` is how the caller's
// interface names the reading of lone line feeds ("--lf-lines").
std::vector<std::string> reading_notes(const ProblemFile& file, const std::string& path, std::string_view lf_option);

}  // namespace cutbox
