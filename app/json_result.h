// The machine-readable result (--json FILE): one JSON object per run, its
// fields described in docs/json-result.md.  Numbers are written in the
// shortest form that reads back as the same single; no value can be infinite
// or not a number.
#pragma once

#include <string>

#include "base/file_descriptor.h"
#include "driver/run_summary.h"

namespace cutbox {

// The JSON text of a run, ending with a line feed.
std::string json_result(const RunSummary& summary);

// The file the JSON text goes to, created when the program starts (so that a
// bad name is an error of the arguments, found before anything runs) and
// written at the end.
class JsonFile {
 public:
  JsonFile() = default;
  JsonFile(const JsonFile&) = delete;
  JsonFile& operator=(const JsonFile&) = delete;

  enum class Creation : unsigned char { kCreated, kFailed, kHeldElsewhere };
  // Creates or empties the file, held against other runs until it is closed
  // (driver/output_open.h); kFailed with the system's reason, kHeldElsewhere
  // with the file left as it was.
  Creation create(const std::string& path, std::string& reason);
  // Writes to standard output instead, which is left open.
  void use_standard_output() { fd_ = 1; }
  // Writes the text and closes the file; false with the reason on failure.
  bool write_and_close(const std::string& text, std::string& reason);

 private:
  FileDescriptor file_;  // the file created; none for standard output
  int fd_ = -1;          // where the text goes
};

}  // namespace cutbox
