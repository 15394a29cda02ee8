// The problem file reader: items, separators, number texts, the count
// rounding, whole problems in the driver's reading order, and the file itself.
#include "driver/problem_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "base/messages.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using namespace std::string_literals;

// Comparing bit patterns is stricter than comparing values: 0.0f == -0.0f holds, but their bits
// differ, so a stray minus sign or an error in the last binary digit shows up. std::bit_cast
// compiles only while single is as wide as 32 bits.
std::uint32_t bits(single v) { return std::bit_cast<std::uint32_t>(v); }

// Runs body and checks that it ends in the fatal stop for `reason`.
template <class Body>
void expect_stop(StopReason reason, Body&& body) {
  // Only a FatalStop is caught here. An exception of another type passes through and fails the
  // test by itself, so it cannot be mistaken for the expected stop.
  try {
    body();
    // Reached only when body returns normally. The failure is recorded without ending the test, so
    // the remaining cases of a table still run.
    ADD_FAILURE() << "no fatal stop";
  } catch (const FatalStop& stop) {
    // Both enums are compared as int so that a failure prints the two numbers.
    EXPECT_EQ(static_cast<int>(stop.reason), static_cast<int>(reason));
    EXPECT_EQ(static_cast<int>(stop.module), static_cast<int>(Module::kMain));
  }
}

// Probes with read_text because it accepts whatever is left: even an empty line would come back as
// an empty text item. Hence the stop proves that no item remains, not merely that no number does.
// The probe consumes an item if there is one, so it belongs at the end of a test.
void expect_end_of_data(ProblemFile& file) {
  expect_stop(StopReason::kInputPastEndOfFile, [&] { file.read_text(); });
}

// ---------------------------------------------------------------------------
// Item sequences.

struct Read {
  // Selects which read the test calls. The same bytes can give different items under the two
  // reads, so the expected sequence is also the script of calls.
  bool is_text;
  std::string text;
  single number;
};
// The number is a filler here; the loops look at one of the two values, depending on is_text.
Read text(std::string s) { return {true, std::move(s), 0}; }
Read number(single v) { return {false, {}, v}; }

struct SequenceCase {
  const char* what;
  // A std::string rather than a char pointer, because some cases hold NUL bytes and need their
  // length kept.
  std::string bytes;
  std::vector<Read> reads;  // after these the data has ended
};

TEST(ProblemFileItems, ReadsEachItemWhereThePreviousStopped) {
  // The s suffix keeps the bytes behind a NUL. Literals are split after \x1A and \0 where the next
  // character could be taken into the escape: "\x1A7" would be one hex escape, and "\02" one octal
  // escape. In the heading case "3 variables", the blank ends the 3, the rest of the line is the
  // text "variables", and the number reads then turn "No." and "XMINi" into two zeros.
  const SequenceCase cases[] = {
      {"record separated by commas", "1,0,10\r\nNEXT", {number(1), number(0), number(10), text("NEXT")}},
      {"record separated by blanks", "1     0       10\r\nNEXT", {number(1), number(0), number(10), text("NEXT")}},
      {"record spread over three lines", "1\r\n0\r\n10\r\nNEXT", {number(1), number(0), number(10), text("NEXT")}},
      {"blanks around commas", "1 , 0 ,10  \r\nNEXT", {number(1), number(0), number(10), text("NEXT")}},
      {"a carriage return alone ends a line", "1\r0\r10\rNEXT", {number(1), number(0), number(10), text("NEXT")}},
      {"a word after the count becomes the heading",
       "3 variables\r\nNo.   XMINi\r\n",
       {number(3), text("variables"), number(0), number(0)}},
      {"two commas in a heading make three items",
       "No., XMINi, XMAXi\r\n1 0 10\r\n",
       {text("No."), number(0), number(0), number(1), number(0), number(10)}},
      {"the same heading in quotes is one item",
       "\"No., XMINi, XMAXi\"\r\n1 0 10\r\n",
       {text("No., XMINi, XMAXi"), number(1), number(0), number(10)}},
      {"line ends inside quotes belong to the text", "\"a\r\nb\nc\"\r\n5", {text("a\r\nb\nc"), number(5)}},
      {"a quoted text runs to the end of data", "\"abc", {text("abc")}},
      {"text after the closing quote is the next item", "\"ab\"cd\r\n", {text("ab"), text("cd")}},
      {"blanks before a quote are skipped", "   \"ab\" , 5", {text("ab"), number(5)}},
      {"a tab before a quote is not skipped, the quotes stay", "\t\"ab\"\r\n", {text("\"ab\"")}},
      {"empty lines are empty text items", "\r\n\r\nX\r\n", {text(""), text(""), text("X")}},
      {"a number consumes one line end only", "5\r\n\r\nX", {number(5), text(""), text("X")}},
      {"leading blanks, tabs and line feeds go, trailing blanks go, tabs stay",
       " \t \n ab\tcd \t  \r\n",
       {text("ab\tcd \t")}},
      {"a lone line feed in a text joins the next line", "ab\ncd\r\nX", {text("abcd"), text("X")}},
      {"a carriage return after a lone line feed goes with it", "ab\n\rcd\r\nX", {text("abcd"), text("X")}},
      {"lone line feeds are no line ends", "TITLE\n3\n", {text("TITLE3")}},
      {"a lone line feed joins the digits of a number", "1\n2\r\n", {number(12)}},
      {"a tab inside a number is ignored", "1\t0 5", {number(10), number(5)}},
      {"a blank inside a number ends it", "- 5", {number(0), number(5)}},
      {"a control-Z after the last number ends the data",
       "5\r\n\x1A"
       "7\r\n",
       {number(5)}},
      {"a control-Z inside a number ends it",
       "5\x1A"
       "7",
       {number(5)}},
      {"a control-Z inside a text ends it",
       "ab\x1A"
       "cd\r\n",
       {text("ab")}},
      {"a control-Z inside quotes ends the text",
       "\"ab\x1A"
       "cd\"",
       {text("ab")}},
      {"a NUL inside a number is dropped",
       "1\0"s
       "2\r\n",
       {number(12)}},
      {"a NUL inside a text is dropped",
       "a\0"s
       "b\r\n",
       {text("ab")}},
      {"a NUL between carriage return and line feed", "5\r\0\n\r\nX"s, {number(5), text(""), text("X")}},
      {"NUL padding after the last item is no item", "5\r\n\0\0\0"s, {number(5)}},
      {"D exponents", "2.5d+1,1D3,1d-2", {number(25), number(1000), number(0.01f)}},
      {"leading plus sign", "+7 -5 .01 1E-3 15", {number(7), number(-5), number(0.01f), number(0.001f), number(15)}},
      {"hexadecimal and octal items", "&H1F &O17 &17", {number(31), number(15), number(15)}},
      {"a word where a number is expected reads 0", "abc,7", {number(0), number(7)}},
      {"an empty item between commas reads 0", "1,,2", {number(1), number(0), number(2)}},
      {"only blanks", "    ", {}},
      {"an empty file", "", {}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh file for each case, so that no read position or end state carries over.
    ProblemFile file = ProblemFile::from_bytes(c.bytes);
    // An index instead of a range loop, because the trace below names the failing read, counted
    // from 1.
    for (std::size_t k = 0; k < c.reads.size(); ++k) {
      SCOPED_TRACE("read " + std::to_string(k + 1));
      const Read& r = c.reads[k];
      if (r.is_text)
        EXPECT_EQ(file.read_text(), r.text);
      else
        EXPECT_EQ(bits(file.read_number()), bits(r.number));
    }
    // Catches left-over input as well as lost input: a separator that was not consumed with its
    // item would show up here as one more text.
    expect_end_of_data(file);
  }
}

// With LineEnds::kLf a lone line feed is a line end (a CR LF); what already
// has its carriage return reads as before.
TEST(ProblemFileItems, LoneLineFeedsEndLinesOnRequest) {
  // Several inputs repeat cases of the table above to show the contrast: "1\n2\r\n" was the single
  // number 12 there and is the two numbers 1 and 2 here. Inside quotes the lone line feed comes
  // back as two characters, so the text is one byte longer than its source.
  const SequenceCase cases[] = {
      {"lone line feeds", "TITLE\n3\n1 0 10\n", {text("TITLE"), number(3), number(1), number(0), number(10)}},
      {"CR LF as ever", "TITLE\r\n3\r\n", {text("TITLE"), number(3)}},
      {"a lone line feed no longer joins digits", "1\n2\r\n", {number(1), number(2)}},
      {"an empty line is an empty item", "\n\nX\n", {text(""), text(""), text("X")}},
      {"a NUL between carriage return and line feed", "5\r\0\n\nX"s, {number(5), text(""), text("X")}},
      {"a lone line feed inside quotes is kept as CR LF", "\"a\nb\"\n5", {text("a\r\nb"), number(5)}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The second argument is what changes the reading; from_bytes without it treats lone line
    // feeds as in the test before.
    ProblemFile file = ProblemFile::from_bytes(c.bytes, LineEnds::kLf);
    for (const Read& r : c.reads) {
      if (r.is_text)
        EXPECT_EQ(file.read_text(), r.text);
      else
        EXPECT_EQ(bits(file.read_number()), bits(r.number));
    }
    expect_end_of_data(file);
    // Holds for the cases whose line ends are all lone line feeds too, so once kLf is asked for,
    // the reader no longer reports such a file.
    EXPECT_FALSE(file.line_feeds_only());
  }
}

// The lines that the notes name, counted at CR LF, CR and LF alike: the
// first tab between two characters of a number, and the first lone number
// with more on its line.  The values read are the format's.
TEST(ProblemFileItems, RemembersTheLineOfAJoiningTabAndOfWordsAfterALoneNumber) {
  struct Case {
    const char* what;
    std::string bytes;
    // 0 stands for "did not happen", which works because lines are counted from 1.
    long tab_line, words_line;
  };
  const Case cases[] = {
      {"tabs before and after numbers", "T\r\n3\r\nH\r\n1\t\r\n\t2\r\n", 0, 0},
      {"a tab joining digits, after a lone LF and a lone CR", "T\r\n3\r\nH\r\n4\n5\r1\t0\r\n", 6, 0},
      {"words after the count, after an empty LF line", "T\r\n\n3 variables\r\n1\r\n2\r\n", 0, 3},
      {"a comma after the count", "T\r\n3,\r\nH\r\n1\r\n", 0, 2},
      {"a tab inside the count", "T\r\n3\t1\r\nH\r\n1\r\n2\r\n", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemFile file = ProblemFile::from_bytes(c.bytes);
    // The same five reads for each case, in the order in which a problem starts: title, count,
    // heading, values. The second must be read_lone_number, as this is the read that notes further
    // content on the count's line. Tabs are noted in the later read_number calls as well.
    file.read_text();
    file.read_lone_number();
    file.read_text();
    file.read_number();
    file.read_number();
    EXPECT_EQ(file.tab_in_number_line(), c.tab_line);
    EXPECT_EQ(file.words_after_number_line(), c.words_line);
  }
}

TEST(ProblemFileItems, EndOfDataStopsANumberReadToo) {
  // The trailing blank goes with the 7. Were it left behind, the second read might find an empty
  // item and return 0 instead of stopping.
  ProblemFile file = ProblemFile::from_bytes("7 ");
  EXPECT_EQ(file.read_number(), 7.0f);
  expect_stop(StopReason::kInputPastEndOfFile, [&] { file.read_number(); });
}

TEST(ProblemFileItems, ReadingAClosedFileIsAnAccessError) {
  // An object that was never opened and one that was closed must behave alike, so both states are
  // tried, one with each kind of read.
  ProblemFile never_opened;
  expect_stop(StopReason::kPathFileAccessError, [&] { never_opened.read_number(); });
  ProblemFile file = ProblemFile::from_bytes("1\r\n2\r\n");
  EXPECT_EQ(file.read_number(), 1.0f);
  // The 2 is still unread at this point, so the stop below comes from the closed state and not
  // from the end of the data.
  file.close();
  EXPECT_FALSE(file.is_open());
  expect_stop(StopReason::kPathFileAccessError, [&] { file.read_text(); });
}

// ---------------------------------------------------------------------------
// Number texts.

struct NumberCase {
  // In most tests this is the complete input with no line end behind it, so the number also has to
  // end properly at the end of the data.
  std::string text;
  single expected;
};

TEST(NumberText, RoundsTheExactValueToTheNearestSingle) {
  // Long zero runs defeat a reader that keeps a fixed number of digits. Above 2^24 = 16777216
  // neighbouring singles are 2 apart, so 16777217 is exactly halfway; a digit 1 after 300 zeros
  // lifts it above the tie and the result becomes 16777218.
  const std::string zeros300(300, '0');
  // Pairs with an exponent that cancels it: 1 followed by 999 zeros is 10^999, and E-999 brings it
  // back to 1. Neither overflow nor underflow may be decided before digits and exponent are
  // combined.
  const std::string zeros999(999, '0');
  // The small values lie around half of the smallest single, 2^-149, which is about 1.4013E-45.
  // Half of it is about 7.006E-46, so 7.1E-46 rounds up to 2^-149 and 7E-46 rounds down to zero.
  const NumberCase cases[] = {
      {"15", 15.0f},
      {"-5", -5.0f},
      {".01", 0x1.47ae14p-7f},
      {"0.1", 0x1.99999ap-4f},
      {"1E-3", 0x1.0624dep-10f},
      {"2.5d+1", 25.0f},
      {"+7", 7.0f},
      {"1e2", 100.0f},
      {"5.", 5.0f},
      {"00012.500", 12.5f},
      {"16777217", 16777216.0f},  // a tie goes to the even neighbour
      {"16777219", 16777220.0f},
      {"16777217." + zeros300, 16777216.0f},
      {"16777217." + zeros300 + "1", 16777218.0f},  // just above the tie, 300 digits later
      {"1" + zeros999 + "E-999", 1.0f},
      {"0." + zeros999 + "1E1000", 1.0f},
      {"3.4028235E38", 0x1.fffffep127f},
      {"3.4028235677973366E38", 0x1.fffffep127f},
      {"1E-45", 0x1p-149f},
      {"7.1E-46", 0x1p-149f},
      {"7E-46", 0.0f},
      {"-1E-46", 0.0f},  // underflow to zero, and a zero carries no sign
      {"-0", 0.0f},
      {"0E99999", 0.0f},
      {"1E-99999999999999999999", 0.0f},
  };
  for (const NumberCase& c : cases) {
    // Shortened because some texts are about a thousand characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    ProblemFile file = ProblemFile::from_bytes(c.text);
    // The bit comparison matters for "-0" and "-1E-46": a negative zero would pass an ordinary
    // comparison with 0.0f.
    EXPECT_EQ(bits(file.read_number()), bits(c.expected));
    expect_end_of_data(file);
  }
}

TEST(NumberText, StopsAtTheFirstCharacterThatDoesNotFit) {
  // The longest valid start of the text counts. "1E5E3" is 1E5 up to the second E and gives
  // 100000, while "1E+" has no exponent digits and stays 1. Text with no valid start reads as 0
  // and is no error; a sign before & and a quote are such starts.
  const NumberCase cases[] = {
      {"12abc", 12.0f}, {"1.2.3", 1.2f}, {"1E5E3", 100000.0f}, {"1-2", 1.0f}, {"abc", 0.0f},   {"-", 0.0f},
      {".", 0.0f},      {"E5", 0.0f},    {"1E", 1.0f},         {"1E+", 1.0f}, {"-&H10", 0.0f}, {"\"5\"", 0.0f},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    ProblemFile file = ProblemFile::from_bytes(c.text);
    EXPECT_EQ(bits(file.read_number()), bits(c.expected));
    expect_end_of_data(file);  // the rest of the item is ignored, not left over
  }
}

TEST(NumberText, ReadsHexadecimalAndOctalDigitsAsUnsignedValues) {
  // Puts the last digit far below what 64 bits can hold. &H1000001, 20 zeros and a 1 is 2^108 +
  // 2^84 + 1. Singles are 2^85 apart there, so without the final 1 it would be a tie and round
  // down to 2^108.
  const std::string hex_zeros20(20, '0');
  // Unsigned means that &HFFFF is 65535, not -1. Without a letter the digits are octal, so &17 is
  // 1*8 + 7 = 15, and &18 stops before the 8 and gives 1. The two long F cases stay just within
  // range: the largest single is 2^128 - 2^104, and values below the halfway point 2^128 - 2^103
  // round down to it.
  const NumberCase cases[] = {
      {"&H1F", 31.0f},
      {"&h1f", 31.0f},
      {"&O17", 15.0f},
      {"&o17", 15.0f},
      {"&17", 15.0f},
      {"&H", 0.0f},
      {"&", 0.0f},
      {"&18", 1.0f},
      {"&9", 0.0f},
      {"&HFFFF", 65535.0f},
      {"&HFFFFFF", 16777215.0f},
      {"&H1000001", 16777216.0f},  // tie to even
      {"&H1000003", 16777220.0f},
      {"&H1000001" + hex_zeros20 + "1", 0x1.000002p108f},  // a low bit beyond 64 breaks the tie
      {"&HFFFFFF" + std::string(26, '0'), 0x1.fffffep127f},
      {"&HFFFFFF7" + std::string(25, 'F'), 0x1.fffffep127f},
      {"&O1" + std::string(42, '0'), 0x1p126f},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    ProblemFile file = ProblemFile::from_bytes(c.text);
    EXPECT_EQ(bits(file.read_number()), bits(c.expected));
    expect_end_of_data(file);
  }
}

TEST(NumberText, MagnitudeBeyondTheSingleRangeIsOverflow) {
  // The limit applies after rounding, not before. &HFFFFFF8 with 25 zeros is 2^128 - 2^103,
  // halfway between the largest single and 2^128; the even neighbour is 2^128, which does not fit.
  // &O4 with 42 zeros is 4 * 8^42 = 2^128 exactly.
  const std::string texts[] = {
      "1E39",
      "-1E39",
      "3.4028236E38",
      "3.40282356779733661637539395458142568448E38",  // exactly halfway above the largest single
      "1" + std::string(999, '0'),
      "1E99999999999999999999",
      "&H1" + std::string(32, '0'),
      "&HFFFFFF8" + std::string(25, '0'),  // halfway: rounds to even, 2^128
      "&O4" + std::string(42, '0'),
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 48));
    ProblemFile file = ProblemFile::from_bytes(t + "\r\n");
    // The stop comes from the read itself, so an infinite value never reaches the caller.
    expect_stop(StopReason::kOverflow, [&] { file.read_number(); });
  }
}

// ---------------------------------------------------------------------------
// Count and line-number rounding.

TEST(RoundCount, AddsTheSingleTenthAndRoundsToNearest) {
  struct Case {
    single TEMP;
    std::int16_t expected;
  };
  // The sum has to be kept wider than a single. For 2.4f it is about 2.500000097; rounded to
  // single it would be exactly 2.5, and a tie to even would give 2 instead of 3. For 1.4f the same
  // step would give 1.5 and then 2 instead of 1. With -2.6f the tenth moves the value towards
  // zero, to just above -2.5, hence -2.
  const Case cases[] = {
      {3.0f, 3},           {2.9999f, 3}, {2.4f, 3},  // 2.400000095... + 0.100000001... lies just above 2.5
      {1.4f, 1},                                     // 1.399999976... + 0.100000001... lies just below 1.5
      {0.0f, 0},           {-2.6f, -2},  {32767.3984375f, 32767},
      {-32768.5f, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TEMP);
    EXPECT_EQ(round_count(c.TEMP), c.expected);
  }
}

TEST(RoundCount, BeyondTheIntegerRangeIsOverflow) {
  // The tenth counts before the range is checked: 32767.4f + 0.1 is just above 32767.5 and would
  // round to 32768, one too many for 16 bits. -32768.6f + 0.1 is just below -32768.5 and would
  // round to -32769. Compare 32767.3984375f in the test above, which still fits.
  for (single TEMP : {32767.4f, -32768.6f, 1e30f}) {
    SCOPED_TRACE(TEMP);
    expect_stop(StopReason::kOverflow, [&] { round_count(TEMP); });
  }
}

// ---------------------------------------------------------------------------
// Whole problems, read in the driver's order.

struct Problem {
  // Updated after each completed step, so it tells how far the reading got when a stop cuts it
  // short.
  int items_read = 0;  // a table of records counts as one item
  std::int16_t M = 0;
  // The line numbers written in the records. They are kept for comparison only; read_problem
  // stores records in the order of reading and does not sort by them.
  std::vector<std::int16_t> bound_lines, coefficient_lines;
  std::vector<single> XMIN, XMAX, K;
  single A = 0, DELTA1 = 0, DELTA_FUNC = 0, DELTA2 = 0;
};

// Fills a caller's object instead of returning one: when a read throws, what was read before stays
// available to the test.
void read_problem(ProblemFile& file, Problem& p) {
  file.read_text();
  p.items_read = 1;
  // The count decides how many records are read, so a wrong value here shifts all later items.
  p.M = round_count(file.read_number());
  p.items_read = 2;
  file.read_text();
  p.items_read = 3;
  // A count of zero or below reads no records, and the next text read follows at once.
  for (int i = 1; i <= p.M; ++i) {
    // The three reads must stay in this order, as items are taken by position. Line numbers go
    // through the same rounding as the count, so they too can end in an overflow stop.
    p.bound_lines.push_back(round_count(file.read_number()));
    p.XMIN.push_back(file.read_number());
    p.XMAX.push_back(file.read_number());
  }
  p.items_read = 4;
  file.read_text();
  p.items_read = 5;
  for (int i = 1; i <= p.M; ++i) {
    p.coefficient_lines.push_back(round_count(file.read_number()));
    p.K.push_back(file.read_number());
  }
  p.items_read = 6;
  // The order of the array is the order of the values in the file.
  single* values[] = {&p.A, &p.DELTA1, &p.DELTA_FUNC, &p.DELTA2};
  // Four rounds with a heading and a value each raise items_read from 6 to 14. Counting the two
  // separately makes a file that ends between heading and value distinguishable.
  for (single* v : values) {
    file.read_text();
    ++p.items_read;
    *v = file.read_number();
    ++p.items_read;
  }
}

void expect_worked_example(const Problem& p) {
  // Six steps up to the coefficient table and 4 * 2 for the single values.
  EXPECT_EQ(p.items_read, 14);
  EXPECT_EQ(p.M, 3);
  EXPECT_EQ(p.bound_lines, (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(p.XMIN, (std::vector<single>{0, 0, -5}));
  EXPECT_EQ(p.XMAX, (std::vector<single>{10, 10, 5}));
  EXPECT_EQ(p.coefficient_lines, (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(p.K, (std::vector<single>{1, 2, -1}));
  EXPECT_EQ(p.A, 10.0f);
  // 0.01, 0.001 and 0.05 have no exact binary form, so the bits are compared to show that the text
  // was rounded to the same single as the literal.
  EXPECT_EQ(bits(p.DELTA1), bits(0.01f));
  EXPECT_EQ(bits(p.DELTA_FUNC), bits(0.001f));
  EXPECT_EQ(bits(p.DELTA2), bits(0.05f));
}

std::string with_bounds_heading(const std::string& heading) {
  std::string bytes = testing::worked_example_problem();
  // Must match the heading in the worked example character for character. If it is not found, find
  // returns npos and replace throws std::out_of_range, so a changed example cannot go unnoticed.
  const std::string original = "No.   XMINi   XMAXi";
  return bytes.replace(bytes.find(original), original.size(), heading);
}

TEST(ProblemFileProblem, ReadsTheWorkedExample) {
  ProblemFile file = ProblemFile::from_bytes(testing::worked_example_problem());
  Problem p;
  read_problem(file, p);
  expect_worked_example(p);
  expect_end_of_data(file);
}

TEST(ProblemFileProblem, LastLineWithoutLineEndIsReadCompletely) {
  std::string bytes = testing::worked_example_problem();
  // Takes off the final carriage return and line feed, so that the last value is ended by the end
  // of the data alone.
  bytes.resize(bytes.size() - 2);
  ProblemFile file = ProblemFile::from_bytes(bytes);
  Problem p;
  read_problem(file, p);
  expect_worked_example(p);
}

TEST(ProblemFileProblem, NothingAfterAControlZIsSeen) {
  // The added lines would be readable items, so the end check below fails if reading continues
  // past the \x1A byte.
  ProblemFile file = ProblemFile::from_bytes(testing::worked_example_problem() +
                                             "\x1A"
                                             "MORE\r\n1,2\r\n");
  Problem p;
  read_problem(file, p);
  expect_worked_example(p);
  expect_end_of_data(file);
}

TEST(ProblemFileProblem, FileStoppingAfterDeltaFuncFailsOnItemThirteen) {
  std::string bytes = testing::worked_example_problem();
  // Cuts right before the last heading, so the 13th item is missing as a whole and the stop comes
  // from read_text, not from a number.
  bytes.resize(bytes.find("BAND DELTA2"));
  ProblemFile file = ProblemFile::from_bytes(bytes);
  Problem p;
  expect_stop(StopReason::kInputPastEndOfFile, [&] { read_problem(file, p); });
  // Twelve items were completed; the counter is not raised for the one that failed.
  EXPECT_EQ(p.items_read, 12);
  EXPECT_EQ(bits(p.DELTA_FUNC), bits(0.001f));
}

TEST(ProblemFileProblem, HeadingWithTwoCommasShiftsEveryLaterItem) {
  // Only "No." is taken as the heading. "XMINi" and "XMAXi" then read as 0 for the first line
  // number and XMIN, and the 1 of the first record lands in XMAX. The next two rounds take 0, 10,
  // 2 and 0, 10, 3. What remains of the third record is swallowed by the next heading read. No
  // stop occurs: the shift shows in the values alone.
  ProblemFile file = ProblemFile::from_bytes(with_bounds_heading("No., XMINi, XMAXi"));
  Problem p;
  read_problem(file, p);
  EXPECT_EQ(p.M, 3);
  EXPECT_EQ(p.bound_lines, (std::vector<std::int16_t>{0, 0, 0}));
  EXPECT_EQ(p.XMIN, (std::vector<single>{0, 10, 10}));
  EXPECT_EQ(p.XMAX, (std::vector<single>{1, 2, 3}));
  EXPECT_EQ(p.coefficient_lines, (std::vector<std::int16_t>{0, 1, 2}));
  EXPECT_EQ(p.K, (std::vector<single>{0, 1, 2}));
  EXPECT_EQ(p.A, 0.0f);  // "BALANCE"
  EXPECT_EQ(p.DELTA1, 10.0f);
  EXPECT_EQ(bits(p.DELTA_FUNC), bits(0.01f));
  EXPECT_EQ(bits(p.DELTA2), bits(0.001f));
  // The last heading and value are left over.
  EXPECT_EQ(file.read_text(), "BAND DELTA2");
  // Reading these two proves that the shift lost nothing; the items were merely assigned to the
  // wrong places.
  EXPECT_EQ(bits(file.read_number()), bits(0.05f));
}

TEST(ProblemFileProblem, SameHeadingInQuotesIsOneItem) {
  ProblemFile file = ProblemFile::from_bytes(with_bounds_heading("\"No., XMINi, XMAXi\""));
  Problem p;
  read_problem(file, p);
  expect_worked_example(p);
}

// ---------------------------------------------------------------------------
// The file on disk.

class ProblemFileOnDisk : public ::testing::Test {
 protected:
  // Returns the path so that a call can stand directly inside open.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    testing::write_file(path, bytes);
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so tests do not share this directory.
  testing::ScratchDir dir_;
};

TEST_F(ProblemFileOnDisk, ReadsTheWorkedExample) {
  ProblemFile file;
  file.open(write("SYSIN.QPL", testing::worked_example_problem()));
  EXPECT_TRUE(file.is_open());
  Problem p;
  read_problem(file, p);
  expect_worked_example(p);
  expect_end_of_data(file);
  file.close();
  EXPECT_FALSE(file.is_open());
}

TEST_F(ProblemFileOnDisk, OpenFailuresNameTheirCause) {
  // A regular file used as a path component below, which the system reports differently from a
  // missing directory.
  const std::string plain = write("plain", "1\r\n");
  struct Case {
    const char* what;
    std::string path;
    StopReason reason;
  };
  // The reason depends on which part of the path fails: a missing last component is "file not
  // found", anything wrong before it is "path not found".
  const Case cases[] = {
      {"missing file", dir_.path() + "/SYSIN.QPL", StopReason::kFileNotFound},
      {"missing directory", dir_.path() + "/DATA/SYSIN.QPL", StopReason::kPathNotFound},
      {"a file where a directory should be", plain + "/SYSIN.QPL", StopReason::kPathNotFound},
      {"a directory in place of the file", dir_.path(), StopReason::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemFile file;
    expect_stop(c.reason, [&] { file.open(c.path); });
    // A failed open must leave the object closed, so that later reads give the access error.
    EXPECT_FALSE(file.is_open());
  }
}

TEST_F(ProblemFileOnDisk, UnreadableFileIsPermissionDenied) {
  // Permission bits do not hold root back, so the open would succeed and the test would fail for
  // no fault of the reader.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = write("SYSIN.QPL", "1\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ProblemFile file;
  expect_stop(StopReason::kPermissionDenied, [&] { file.open(path); });
}

TEST_F(ProblemFileOnDisk, FifoWithoutWriterReadsAsEmpty) {
  const std::string path = dir_.path() + "/SYSIN.QPL";
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. The
  // test therefore also shows that open does not wait; if it did, the test would hang.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ProblemFile file;
  file.open(path);
  expect_end_of_data(file);
}

TEST_F(ProblemFileOnDisk, OverflowingNumberStopsTheRead) {
  ProblemFile file;
  // The file opens and its title reads normally; the number is examined only when its turn comes.
  file.open(write("SYSIN.QPL", "TITLE\r\n1E39\r\n"));
  EXPECT_EQ(file.read_text(), "TITLE");
  expect_stop(StopReason::kOverflow, [&] { file.read_number(); });
}

TEST_F(ProblemFileOnDisk, ItemsJoinAcrossBlockBoundaries) {
  // Taken from the class, so the cases stay on the boundary if the block size changes.
  constexpr std::size_t kBlock = ProblemFile::kBlockSize;
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t text_size;
    single number;
  };
  // In the first case the carriage return is byte kBlock - 1, the last of its block. In the second
  // the x characters and the line end fill kBlock - 1 bytes, so the digit 1 closes the first block
  // and 2345 opens the next. The NUL case has whole blocks that yield no character at all, which
  // must not be taken for the end of the data.
  const Case cases[] = {
      {"carriage return last in a block, line feed first in the next", std::string(kBlock - 1, 'x') + "\r\n7\r\n",
       kBlock - 1, 7.0f},
      {"digits on both sides of a boundary", std::string(kBlock - 3, 'x') + "\r\n12345", kBlock - 3, 12345.0f},
      {"a 1 MB comment (its first 64 KiB kept) and a thousand-digit number",
       std::string(1 << 20, 'C') + "\r\n1" + std::string(999, '0') + "E-999\r\n", 65536, 1.0f},
      {"NUL bytes over several blocks",
       "T"s + std::string(3 * kBlock, '\0') + "\r\n" + std::string(kBlock, '\0') + "5" + std::string(kBlock, '\0') +
           "\r\n",
       1, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemFile file;
    // Each case overwrites the same file; the reader of the previous case is gone by then.
    file.open(write("SYSIN.QPL", c.bytes));
    EXPECT_EQ(file.read_text().size(), c.text_size);
    EXPECT_EQ(bits(file.read_number()), bits(c.number));
    expect_end_of_data(file);
  }
}

// A text item's value is kept up to its first 64 KiB; the item is read to its
// end all the same, so the number after it reads as ever.
TEST(ProblemFile, LongTextItemKeepsItsFirst64KiBAndEndsWhereItAlwaysDoes) {
  constexpr std::size_t kKept = 65536;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Whether blanks at the limit stay depends on what follows. With kKept - 4 letters, 8 blanks and
  // a D, the blanks are inside the item, so the 4 that fit are kept. With kKept - 8 letters and 5
  // blanks before the line end they are trailing and all go. In the quoted case the limit falls
  // before the line end inside the quotes, yet the item still ends at the closing quote.
  const Case cases[] = {
      {"an unquoted item", std::string(kKept + 10, 'C') + "\r\n7\r\n", std::string(kKept, 'C')},
      {"blanks inside that the end cuts", std::string(kKept - 4, 'C') + "        D\r\n7\r\n",
       std::string(kKept - 4, 'C') + "    "},
      {"trailing blanks after the kept part", std::string(kKept + 3, 'C') + "     \r\n7\r\n", std::string(kKept, 'C')},
      {"trailing blanks within the kept part", std::string(kKept - 8, 'C') + "     \r\n7\r\n",
       std::string(kKept - 8, 'C')},
      {"leading blanks and tabs, not counted", " \t " + std::string(kKept, 'C') + "\r\n7\r\n", std::string(kKept, 'C')},
      {"a quoted item with commas and line ends", "\"" + std::string(kKept, ',') + "\r\n\"\r\n7\r\n",
       std::string(kKept, ',')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemFile file = ProblemFile::from_bytes(c.bytes);
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both 64 KiB texts on a failure.
    EXPECT_TRUE(file.read_text() == c.text);
    EXPECT_EQ(file.read_number(), 7.0f);
    expect_end_of_data(file);
  }
}

}  // namespace
}  // namespace cutbox
