/*
 * Gives the tests scratch directories, 1-based vectors, whole-file reading and writing, and the
 * text of a small problem. Files pass through as raw bytes, so the CR LF ends that the line
 * splitting looks for survive the round trip.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cutbox::testing {

ScratchDir::ScratchDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/cutbox-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern holds the real directory name only after
  // this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

SingleVector singles(std::initializer_list<single> values) {
  SingleVector v;
  int i = 1;
  for (single x : values) v(i++) = x;
  return v;
}

DoubleVector doubles(std::initializer_list<double> values) {
  DoubleVector v;
  int i = 1;
  for (double x : values) v(i++) = x;
  return v;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> file_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "A\r\n\r\nB" gives "A" and "", and B is dropped.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

std::string without_run_times(const std::string& result) {
  std::string kept;
  // RESUMED counts only at the start of a line, the time texts anywhere in it.
  for (const std::string& line : file_lines(result))
    if (line.find("PROGRAM STARTED AT") == std::string::npos && line.find("...FINISHED AT") == std::string::npos &&
        line.rfind("RESUMED: ", 0) != 0)
      kept += line + "\r\n";
  return kept;
}

// worked_example_with_balance() searches for the exact balance lines here; if they change, its
// replace throws.
std::string worked_example_problem() {
  return "TEST PROBLEM WITH THREE VARIABLES\r\n"
         "3\r\n"
         "No.   XMINi   XMAXi\r\n"
         "1     0       10\r\n"
         "2     0       10\r\n"
         "3    -5       5\r\n"
         "No.   Ki\r\n"
         "1     1\r\n"
         "2     2\r\n"
         "3    -1\r\n"
         "BALANCE A\r\n"
         "10\r\n"
         "RESOLUTION DELTA1\r\n"
         ".01\r\n"
         "FUNCTION TOLERANCE DELTA_FUNC\r\n"
         ".001\r\n"
         "BAND DELTA2\r\n"
         ".05\r\n";
}

}  // namespace cutbox::testing
