// The three standard streams, made safe before the program opens anything:
// a stream the program was started without would otherwise lend its number
// to the next file opened, and the transcript, the stop text or a message
// would land in the JSON file or the result file.
#pragma once

#include <string>

namespace cutbox {

// Opens /dev/null on every one of descriptors 0 to 2 that is closed (read on
// 0, write on 1 and 2).  False when /dev/null cannot be opened.
bool fill_closed_standard_streams();

// Whether `path` names the very pipe, socket or terminal that descriptor `fd`
// (a standard stream) has open, as /dev/stdout and /proc/self/fd/1 do, or the
// terminal's own name: writing both would mix their bytes.  A regular file
// is the same-file guard's to judge; a device such as /dev/null never
// counts, since nothing is lost there.
bool names_stream(const std::string& path, int fd);

}  // namespace cutbox
