// The virtual screen as a plain transcript, for a standard output that is not
// a terminal (or one too small for the screen): the text flow in order, lines
// ended by line feed, no escape sequences and none of the positioned
// progress-screen updates.
#pragma once

#include <string>

#include "driver/screen.h"

namespace cutbox {

class TranscriptView final : public ScreenView {
 public:
  explicit TranscriptView(ByteWriter writer);

  void on_text(std::string_view bytes, bool positioned) override;
  // A line end of the flow ends the transcript line; one that the fit or
  // zone rule forces onto a transcript line still empty is left out (the
  // screen's cursor stood after a progress update, not after text).
  void on_line_end(bool positioned, bool forced) override;
  void on_clear() override {}
  // A line of its own, after the open part of the current line.
  void on_note(std::string_view text) override;
  // Writes the open part of the current line.
  void on_flush() override;

 private:
  ByteWriter writer_;
  std::string pending_;
  bool line_has_text_ = false;
};

}  // namespace cutbox
