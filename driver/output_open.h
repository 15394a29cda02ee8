// How every output file of the program is opened: without waiting for a
// reader of a pipe, held against other runs, and emptied only once held.
#pragma once

#include <string>

#include "base/file_descriptor.h"

namespace cutbox {

struct OutputOpening {
  FileDescriptor fd;            // open for writing (blocking, close-on-exec) on success
  int error = 0;                // the system's error when fd is not open and not held_elsewhere
  bool held_elsewhere = false;  // another run holds the file: nothing was changed
};

// Opens `path` for writing, creating it when it does not exist.  A regular
// file is locked against other runs (an exclusive open-file-description lock
// on the whole file, held until the descriptor is closed) and only then
// emptied, so a run that finds the file held leaves it as it is.  Each call is
// an open of its own: a second run in the same process (another thread's) is
// refused like one in another process, and no other open or close of the
// file in this process releases the lock.  Devices and pipes are
// neither locked nor emptied; a pipe without a reader fails with ENXIO
// instead of blocking.  Where the file system keeps no locks, the file is
// opened without one.
OutputOpening open_output(const std::string& path);

}  // namespace cutbox
