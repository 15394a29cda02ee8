// A tiny JSON reader for the tests of the machine-readable result: enough of
// the grammar to read back what the program writes (objects, arrays, strings
// without \u escapes beyond ASCII, numbers, true, false, null), and strict
// about everything else, so that a malformed file fails the test.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cutbox::testing {

// Turns a JSON text into a tree of values by recursive descent: parse() starts at value(), which
// picks the rule from the next character that is not blank and calls itself for the contents of
// objects and arrays. The rules share one position in the text, which only moves forward. A text
// that breaks a rule ends in a std::runtime_error naming the offset reached. The tree owns copies
// of its strings, so it outlives the reader and the text.
struct JsonMember;

// kind tells which fields carry the value; the others keep their defaults, so a
// default-constructed value is a null.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's value, or a number's text as written
  std::vector<JsonValue> items;
  // In the order written.  (A vector of a type still incomplete here; a
  // std::pair would need JsonValue complete, which clang's library checks.)
  std::vector<JsonMember> members;

  bool is_null() const { return kind == Kind::kNull; }
  // Gives the first member of that name if a key is repeated, while keys() lists every repetition.
  // A value that is no object has no members, so the lookup throws.
  const JsonValue& operator[](const std::string& key) const;
  std::vector<std::string> keys() const;
  // The number read back as a single, the way a reader of the file would.
  float single_value() const {
    if (kind != Kind::kNumber) throw std::runtime_error("not a number: " + text);
    // Converting the text straight to float rounds once; going through double could round twice
    // and miss the nearest single.
    return std::strtof(text.c_str(), nullptr);
  }
};

struct JsonMember {
  JsonMember(std::string key, JsonValue value) : first(std::move(key)), second(std::move(value)) {}
  std::string first;
  JsonValue second;
};

inline const JsonValue& JsonValue::operator[](const std::string& key) const {
  for (const auto& m : members)
    if (m.first == key) return m.second;
  throw std::runtime_error("no member " + key);
}

inline std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> k;
  for (const auto& m : members) k.push_back(m.first);
  return k;
}

class JsonReader {
 public:
  static JsonValue parse(const std::string& text) {
    JsonReader r(text);
    JsonValue v = r.value();
    r.blanks();
    // Only blanks may follow the value: "1 2" fails at offset 2.
    if (r.pos_ != text.size()) r.fail("text after the value");
    return v;
  }

 private:
  explicit JsonReader(const std::string& text) : s_(text) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }
  void blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  // Skips blanks for good but leaves the character itself untaken, so a caller can look again
  // before it decides.
  char peek() {
    blanks();
    if (pos_ >= s_.size()) fail("unexpected end");
    return s_[pos_];
  }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected ") + c);
    ++pos_;
  }
  // Moves the position only on a match, so value() can try one word after another from the same
  // place.
  bool literal(const char* word) {
    const std::string w(word);
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }

  JsonValue value() {
    const char c = peek();
    JsonValue v;
    if (c == '{') {
      v.kind = JsonValue::Kind::kObject;
      ++pos_;
      if (peek() == '}') {
        ++pos_;
        return v;
      }
      for (;;) {
        // This check also refuses a comma before the closing brace, since a key must follow each
        // comma.
        if (peek() != '"') fail("expected a key");
        std::string key = string();
        expect(':');
        v.members.emplace_back(key, value());
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Kind::kArray;
      ++pos_;
      if (peek() == ']') {
        ++pos_;
        return v;
      }
      for (;;) {
        // After a trailing comma, as in "[1,]", value() meets the bracket and number() refuses it.
        v.items.push_back(value());
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      v.text = string();
      return v;
    }
    // v is still a null here, its default kind, so it goes back as it is.
    if (literal("null")) return v;
    if (literal("true")) {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = true;
      return v;
    }
    if (literal("false")) {
      v.kind = JsonValue::Kind::kBool;
      return v;
    }
    return number();
  }

  std::string string() {
    expect('"');
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
      // signed and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c == '\\') {
        if (pos_ >= s_.size()) fail("unexpected end");
        c = s_[pos_++];
        switch (c) {
          case '"':
          case '\\':
          case '/': out += c; break;
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'u': {
            if (pos_ + 4 > s_.size()) fail("short \\u escape");
            const long code = std::strtol(s_.substr(pos_, 4).c_str(), nullptr, 16);
            if (code > 0x7f) fail("\\u escape beyond ASCII");
            out += static_cast<char>(code);
            pos_ += 4;
            break;
          }
          default: fail("unknown escape");
        }
      } else {
        out += c;
      }
    }
    expect('"');
    return out;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  JsonValue number() {
    const std::size_t start = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      // A leading zero stands alone: in "01" the number ends after the 0, and the 1 left over
      // makes the caller fail.
      ++pos_;
    } else if (digits() == 0) {
      fail("expected a value");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) fail("digits after the point");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) fail("digits in the exponent");
    }
    JsonValue v;
    v.kind = JsonValue::Kind::kNumber;
    v.text = s_.substr(start, pos_ - start);
    return v;
  }

  // A reference, not a copy: the text must live as long as the reader, which parse() keeps within
  // one call.
  const std::string& s_;
  // Never passes the end of the text, which compare() in literal() relies on, as it throws for a
  // start beyond the end.
  std::size_t pos_ = 0;
};

}  // namespace cutbox::testing
