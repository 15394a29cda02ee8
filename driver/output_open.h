// How every output file of the program is opened: without waiting for a
// reader of a pipe, held against other runs, and emptied only once held.
#pragma once

#include <string>

namespace cutbox {

struct OutputOpening {
  int fd = -1;                  // open for writing (blocking, close-on-exec) on success
  int error = 0;                // the system's error when fd < 0 and not held_elsewhere
  bool held_elsewhere = false;  // another process holds the file: nothing was changed
};

// Opens `path` for writing, creating it when it does not exist.  A regular
// file is locked against other runs (an exclusive POSIX record lock on the
// whole file, held until the descriptor is closed) and only then emptied, so
// a run that finds the file held leaves it as it is.  Devices and pipes are
// neither locked nor emptied; a pipe without a reader fails with ENXIO
// instead of blocking.  Where the file system keeps no locks, the file is
// opened without one.
OutputOpening open_output(const std::string& path);

}  // namespace cutbox
