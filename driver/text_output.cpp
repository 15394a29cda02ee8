// Rendering of items and the zone, join and fit rules of an item list.
#include "driver/text_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cutbox {
namespace {

// Zones are 14 columns wide; the screen is 80 columns wide.
constexpr int kZoneWidth = 14;
constexpr int kScreenWidth = 80;
// Significant digits of a rendered single.
constexpr int kSignificantDigits = 7;
// Decimals of the progress screen's template "_ #.#####_ ".
constexpr int kTemplateDecimals = 5;

// A float's exact decimal expansion has at most 112 significant digits (the
// smallest normal, 2^-126) and at most 149 decimals (2^-149); printf with more
// digits than that prints it exactly, padded with zeros, without rounding.
constexpr int kExactSignificant = 120;
constexpr int kExactDecimals = 150;

// Adds one unit in the last place of a string of decimal digits; true when
// the carry runs out of the leftmost digit (the digits are then all zeros).
bool increment_digits(std::string& digits) {
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// The magnitude of v rounded to 7 significant digits, an exact half away from
// zero, trailing zeros dropped: digits d1...dn and e with |v| = d1...dn * 10^e.
struct RoundedDigits {
  std::string digits;
  int e = 0;
};

RoundedDigits round_significant(single v) {
  if (v == 0) return {"0", 0};
  char exact[kExactSignificant + 16];
  std::snprintf(exact, sizeof exact, "%.*e", kExactSignificant - 1, std::fabs(static_cast<double>(v)));
  // exact = "d.ddd...de+XX"
  std::string all(1, exact[0]);
  const char* p = exact + 2;
  while (*p >= '0' && *p <= '9') all += *p++;
  const int exponent10 = std::atoi(p + 1);  // after the 'e'

  std::string kept = all.substr(0, kSignificantDigits);
  int e = exponent10 - (kSignificantDigits - 1);
  // The rest is at least one half of the last kept unit exactly when its first
  // digit is 5 or more; a half rounds away from zero, so that is the whole test.
  if (all[kSignificantDigits] >= '5' && increment_digits(kept)) {
    kept = "1" + kept.substr(0, kSignificantDigits - 1);
    ++e;
  }
  while (kept.size() > 1 && kept.back() == '0') {
    kept.pop_back();
    ++e;
  }
  return {kept, e};
}

std::string two_digit_exponent(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d", value < 0 ? '-' : '+', std::abs(value));
  return text;
}

// v rounded to 5 decimals, an exact half away from zero, as its integer-part
// digits and its five decimals.
void round_decimals(single v, std::string& integer_part, std::string& decimals) {
  char exact[kExactDecimals + 64];
  std::snprintf(exact, sizeof exact, "%.*f", kExactDecimals, std::fabs(static_cast<double>(v)));
  const std::string all(exact);
  const auto point = all.find('.');
  std::string kept = all.substr(0, point) + all.substr(point + 1, kTemplateDecimals);
  if (all[point + 1 + kTemplateDecimals] >= '5' && increment_digits(kept)) kept = "1" + kept;
  integer_part = kept.substr(0, kept.size() - kTemplateDecimals);
  decimals = kept.substr(kept.size() - kTemplateDecimals);
}

// The stores fault before a value leaves the single range, so these never
// reach the output; they are rendered rather than parsed as digits.
std::string non_finite_text(single value) {
  if (std::isnan(value)) return " NAN ";
  return value < 0 ? "-INF " : " INF ";
}

std::string render(const Item& item) {
  switch (item.kind) {
    case Item::Kind::kText: return std::string(item.text_value);
    case Item::Kind::kInteger: return integer_text(item.integer_value);
    case Item::Kind::kNumber: return number_text(item.number_value);
    case Item::Kind::kTemplated: return templated_text(item.number_value);
  }
  return {};
}

void write_item(OutputDestination& out, const Item& item) {
  const std::string rendered = render(item);
  // Fit rule: what does not fit in the rest of the screen line starts a new one;
  // the templated number is exempt.
  const int length = static_cast<int>(rendered.size());
  if (out.has_width() && item.kind != Item::Kind::kTemplated && out.column() != 0 &&
      length > kScreenWidth - out.column())
    out.forced_line_end();
  out.put_text(rendered);

  switch (item.sep) {
    case Sep::kJoin: break;
    case Sep::kNone: out.line_end(); break;
    case Sep::kZone: {
      const int column = out.column();
      const int blanks = kZoneWidth - column % kZoneWidth;
      // On the screen a zone must leave room for a whole zone after it.
      if (out.has_width() && blanks + kZoneWidth > kScreenWidth - column)
        out.forced_line_end();
      else
        out.put_text(std::string(static_cast<std::size_t>(blanks), ' '));
      break;
    }
  }
}

}  // namespace

void print(OutputDestination& out, std::initializer_list<Item> items) {
  if (items.size() == 0) {
    out.line_end();
    return;
  }
  for (const Item& item : items) write_item(out, item);
}

void print_line(OutputDestination& out, std::string_view text) { write_item(out, Item::text(text)); }

std::string integer_text(std::int16_t value) {
  const int v = value;
  return (v < 0 ? "-" : " ") + std::to_string(std::abs(v)) + " ";
}

std::string number_text(single value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const RoundedDigits r = round_significant(value);
  const std::string& d = r.digits;
  const int n = static_cast<int>(d.size());
  const int e = r.e;
  std::string body;
  if (std::abs(e) <= 7 && n + e <= 7) {
    if (n + e >= 1) {
      if (e >= 0) {
        body = d + std::string(static_cast<std::size_t>(e), '0');
      } else {
        // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): 1 <= n + e <= 7
        body = d.substr(0, static_cast<std::size_t>(n + e)) + "." + d.substr(static_cast<std::size_t>(n + e));
      }
    } else {
      body = "." + std::string(static_cast<std::size_t>(-(n + e)), '0') + d;
    }
  } else {
    body = d.substr(0, 1);
    if (n > 1) body += "." + d.substr(1);
    body += "E" + two_digit_exponent(e + n - 1);
  }
  // A negative zero has no sign: its magnitude is zero.
  return (value < 0 ? "-" : " ") + body + " ";
}

std::string templated_text(single value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  std::string integer_part, decimals;
  round_decimals(value, integer_part, decimals);
  const bool negative = value < 0 && (integer_part != "0" || decimals != "00000");
  std::string field;
  if (!negative && integer_part.size() == 1) {
    field = integer_part + "." + decimals;
  } else if (negative && integer_part == "0") {
    field = "-." + decimals;
  } else {
    // The value needs more than the one position before the point.
    field = "%" + std::string(negative ? "-" : "") + integer_part + "." + decimals;
  }
  return " " + field + " ";
}

}  // namespace cutbox
