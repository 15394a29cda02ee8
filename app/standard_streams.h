// The three standard streams, made safe before the program opens anything:
// a stream the program was started without would otherwise lend its number
// to the next file opened, and the transcript, the stop text or a message
// would land in the JSON file or the result file.
#pragma once

namespace cutbox {

// Opens /dev/null on every one of descriptors 0 to 2 that is closed (read on
// 0, write on 1 and 2).  False when /dev/null cannot be opened.
bool fill_closed_standard_streams();

}  // namespace cutbox
