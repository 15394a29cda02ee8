// Where a procedure below the driver writes its lines at the screen cursor:
// the program's screen, or what a test records.
#pragma once

#include <string_view>

namespace cutbox {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // A one-line message ("degeneration", "RIB FAILURE", ...), shown at once;
  // an empty text is an empty line.
  virtual void message(std::string_view text) = 0;
  // A line of the text flow, shown with the screen's next update.
  virtual void line(std::string_view text) = 0;
};

}  // namespace cutbox
