// The text flow of the screen as lines of plain text.
#include "app/transcript_view.h"

namespace cutbox {

// Gathers the flow's text in one buffer and hands it to the writer at a line end, a note or a
// flush; positioned text is dropped.
TranscriptView::TranscriptView(ByteWriter writer) : writer_(std::move(writer)) {}

void TranscriptView::on_text(std::string_view bytes, bool positioned) {
  if (positioned || bytes.empty()) return;
  pending_.append(bytes);
  line_has_text_ = true;
}

void TranscriptView::on_line_end(bool positioned, bool forced) {
  if (positioned || (forced && !line_has_text_)) return;
  pending_ += '\n';
  line_has_text_ = false;
  writer_(pending_);
  pending_.clear();
}

void TranscriptView::on_note(std::string_view text) {
  if (line_has_text_) pending_ += '\n';
  line_has_text_ = false;
  pending_.append(text);
  pending_ += '\n';
  writer_(pending_);
  pending_.clear();
}

// line_has_text_ stays set here, so a line end or note after the flush still ends the half-written
// line.
void TranscriptView::on_flush() {
  if (pending_.empty()) return;
  writer_(pending_);
  pending_.clear();
}

}  // namespace cutbox
