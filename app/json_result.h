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

// The file the JSON text goes to.  A regular file (or a name not taken yet)
// is written whole beside its target, in a hidden file of the same folder,
// and renamed over it: an earlier JSON stays until a whole new one replaces
// it, and two runs that name one file never mix their bytes.  A named pipe
// or a device is opened when the program starts and written directly.
class JsonFile {
 public:
  JsonFile() = default;
  JsonFile(const JsonFile&) = delete;
  JsonFile& operator=(const JsonFile&) = delete;

  // Makes sure the file can be written, when the program starts (so that a
  // bad name is an error of the arguments, found before anything runs):
  // a file beside a regular target is created and removed again, a pipe or
  // a device is opened (a pipe without a reader fails with ENXIO).  False
  // with the system's reason.
  bool create(const std::string& path, std::string& reason);
  // Writes to standard output instead, which is left open.
  void use_standard_output() { fd_ = 1; }
  // Writes the text, and renames it into place when it went beside the
  // target; false with the system's reason, the target then left as it was.
  bool write_and_close(const std::string& text, std::string& reason);

 private:
  FileDescriptor file_;  // the pipe or the device opened; none for standard output
  int fd_ = -1;          // where the text goes, when written directly
  std::string target_;   // the regular file replaced, its links followed
};

}  // namespace cutbox
