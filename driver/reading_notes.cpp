/*
 * Turns the three conditions a problem file's reading recorded into note texts, one for each that
 * was met.
 */
#include "driver/reading_notes.h"

#include "base/notes.h"

namespace cutbox {

std::vector<std::string> reading_notes(const ProblemFile& file, const std::string& path, std::string_view lf_option) {
  std::vector<std::string> notes;
  // Standard input has no path to quote, so its text takes only the option's name.
  if (file.line_feeds_only())
    notes.push_back(path == "-" ? note_text(Note::kLineFeedsOnlyInput, {lf_option})
                                : note_text(Note::kLineFeedsOnly, {path, lf_option, path, path}));
  if (file.tab_in_number_line() != 0)
    notes.push_back(note_text(Note::kTabInNumber, {path, std::to_string(file.tab_in_number_line())}));
  if (file.words_after_number_line() != 0)
    notes.push_back(note_text(Note::kWordsAfterCount, {path, std::to_string(file.words_after_number_line())}));
  return notes;
}

}  // namespace cutbox
