// The formatter of the notes and refusals: the values fill the marks in
// order, and the program's name comes first on the line.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/notes.h"

namespace cutbox {
namespace {

TEST(NoteText, FillsTheMarksInOrder) {
  struct Case {
    Note note;
    std::initializer_list<std::string_view> values;
    std::string text;
  };
  const Case cases[] = {
      {Note::kNoDevNull, {}, "cannot open /dev/null in place of a closed standard stream"},
      {Note::kCannotReadProblem, {"p.qpl", "Is a directory"}, "cannot read problem file 'p.qpl': Is a directory"},
      {Note::kSameFile,
       {"JSON", "out.json", "result file", "out.qpl"},
       "the JSON file 'out.json' is the same file as the result file 'out.qpl'"},
      // A value may itself hold a mark; it is not filled again.
      {Note::kResultInUse, {"{}.qpl"}, "the result file '{}.qpl' is in use by another run"},
      // A mark without its value is left out.
      {Note::kCannotUseObjective, {"./bowl.so"}, "cannot use the objective library './bowl.so': "},
  };
  for (const Case& c : cases) EXPECT_EQ(note_text(c.note, c.values), c.text);
}

TEST(NoteLine, PutsTheProgramsNameFirst) {
  EXPECT_EQ(note_line(note_text(Note::kResultInUse, {"r.qpl"})),
            "cutbox: the result file 'r.qpl' is in use by another run");
}

}  // namespace
}  // namespace cutbox
