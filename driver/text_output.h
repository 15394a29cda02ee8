// The output layer: item lists written to the screen or the result file.
//
// A list is items (texts, 16-bit integers, single-precision numbers and the
// progress screen's templated number), each followed by a zone separator
// (14-column zones), a join separator (nothing), or none; a last item without
// a separator ends the line, otherwise the line stays open for the next list.
// The screen has 80 columns and applies the fit rule; the result file has no
// width.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/numerics.h"

namespace cutbox {

// What an item list can be written to: the screen or the result file.
class OutputDestination {
 public:
  virtual ~OutputDestination() = default;
  // The column the rules use, counted from 0: screen cursor column - 1, or
  // the file's count of bytes >= 32 since the last carriage return.
  virtual int column() const = 0;
  // True for the 80-column screen (fit rule, zone line ends); false for the file.
  virtual bool has_width() const = 0;
  // Writes the bytes as they are, without the fit rule.
  virtual void put_text(std::string_view bytes) = 0;
  virtual void line_end() = 0;
  // A line end that the fit rule or the zone rule inserted; only the screen's
  // views tell it from an ordinary one.
  virtual void forced_line_end() { line_end(); }
};

enum class Sep : std::uint8_t { kNone, kZone, kJoin };

class Item {
 public:
  enum class Kind : std::uint8_t { kText, kInteger, kNumber, kTemplated };
  static Item text(std::string_view t, Sep sep = Sep::kNone) { return Item(Kind::kText, t, 0, 0, sep); }
  static Item integer(std::int16_t i, Sep sep = Sep::kNone) { return Item(Kind::kInteger, {}, i, 0, sep); }
  static Item number(single v, Sep sep = Sep::kNone) { return Item(Kind::kNumber, {}, 0, v, sep); }
  // The template "_ #.#####_ " of the progress screen (no fit rule).
  static Item templated(single v, Sep sep = Sep::kNone) { return Item(Kind::kTemplated, {}, 0, v, sep); }

  Kind kind;
  std::string_view text_value;
  std::int16_t integer_value;
  single number_value;
  Sep sep;

 private:
  Item(Kind k, std::string_view t, std::int16_t i, single v, Sep s)
      : kind(k), text_value(t), integer_value(i), number_value(v), sep(s) {}
};

// Writes one item list to a destination.  An empty list is an empty line
// (a line end alone).
void print(OutputDestination& out, std::initializer_list<Item> items);

// Writes a text as a line of its own at the cursor (fit rule, then line end);
// an empty text writes an empty line.
void print_line(OutputDestination& out, std::string_view text);

// Renderings of single items, sign position and trailing blank included.
std::string integer_text(std::int16_t value);  // 3 -> " 3 ", -12 -> "-12 "
std::string number_text(single value);         // 90.71336364746094 -> " 90.71336 "
std::string templated_text(single value);      // 0.05 -> " 0.05000 "

}  // namespace cutbox
