// Displays that keep what the layers below the driver show, in place of the
// program's screen: a message sink (the service routines) and the search's
// display (the level bar, the failures, the explored share, the messages).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_sink.h"
#include "base/numerics.h"

namespace cutbox::testing {

// One line written to a sink: a message (shown at once) or a line of the flow.
struct Written {
  bool message = true;
  std::string text;
  bool operator==(const Written&) const = default;
};

template <class Sink = MessageSink>
class Recording : public Sink {
 public:
  void message(std::string_view text) override { written.push_back({true, std::string(text)}); }
  void line(std::string_view text) override { written.push_back({false, std::string(text)}); }

  // The messages alone, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const Written& w : written)
      if (w.message) texts.push_back(w.text);
    return texts;
  }

  std::vector<Written> written;
};

using RecordingSink = Recording<>;

}  // namespace cutbox::testing
