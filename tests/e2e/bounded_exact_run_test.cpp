// The exact mode past the plain enumeration's 40 variables: generated problems
// whose objective (the test objective) declares its terms, through the
// program, with the echo and the report of every variable and the proof.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

std::string generated_problem(const ProgramLayout& layout, int M, int seed) {
  const std::string path = layout.root() + "/generated.qpl";
  const std::string command =
      std::string(CUTBOX_MAKE_PROBLEM) + " " + std::to_string(M) + " " + std::to_string(seed) + " > " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(path);
}

// The lines after the first that is `heading`, up to the next empty one.
std::vector<std::string> table_after(const std::vector<std::string>& lines, const std::string& heading) {
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != heading) ++i;
  std::vector<std::string> table;
  for (++i; i < lines.size() && !lines[i].empty(); ++i) table.push_back(lines[i]);
  return table;
}

// The line that starts with `prefix`, or "" when there is none.
std::string line_from(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

TEST(BoundedExactRun, GeneratedProblemsPastFortyVariablesGetTheirBestVertexWithItsProof) {
  struct Case {
    int M;
    std::string candidates;  // the statistics line's count of the candidates
  };
  // 41 * 2^40 still fits a single; past 59 variables it passes 64 bits.
  const Case cases[] = {{41, "  4.507998E+13 "}, {100, "  100 * 2^99 "}, {1000, "  1000 * 2^999 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.M);
    ProgramLayout layout;
    layout.write_problem(generated_problem(layout, c.M, 1));
    const std::string json_path = layout.root() + "/result.json";
    // The bounded search keeps no checkpoint: the file (in a folder that is
    // not there) is left alone, with a note.
    const Finished f = run_cutbox(
        layout, {"--exact", "--quiet", "--json", json_path, "--checkpoint", "/nonexistent/exact.checkpoint"});
    ASSERT_TRUE(f.exited_with(0)) << f.out << f.err;
    EXPECT_EQ(f.err,
              "cutbox: the checkpoint '/nonexistent/exact.checkpoint' is not kept: past 40 variables the exact mode "
              "runs the bounded search, which needs none\n");
    const std::vector<std::string> lines = file_lines(layout.result());

    // The echo and the point: one line per variable, numbered 1..M.
    const std::vector<std::vector<std::string>> tables = {table_after(lines, "No.i            XMINi         XMAXi"),
                                                          table_after(lines, "No.i            Ki"),
                                                          table_after(lines, "No.i        Xi opt")};
    for (const std::vector<std::string>& table : tables) {
      ASSERT_EQ(table.size(), static_cast<std::size_t>(c.M));
      for (int i = 1; i <= c.M; ++i)
        EXPECT_EQ(table[static_cast<std::size_t>(i - 1)].rfind(" " + std::to_string(i) + " ", 0), 0u)
            << table[static_cast<std::size_t>(i - 1)];
    }
    EXPECT_EQ(line_from(lines, "VERTICES EVALUATED = ").substr(28), "OF CANDIDATES =" + c.candidates);
    EXPECT_NE(line_from(lines, "BOUNDED SEARCH: NODES = "), "");
    EXPECT_NE(line_from(lines, "PROVEN BOUND = "), "");
    EXPECT_NE(line_from(lines, "GAP = "), "");

    // The answer is a vertex that meets the balance, proved within the margin.
    const JsonValue json = JsonReader::parse(read_file(json_path));
    EXPECT_EQ(json["outcome"].text, "solved");
    EXPECT_EQ(json["problem"]["M"].text, std::to_string(c.M));
    const JsonValue& x = json["result"]["X"];
    const JsonValue& xmin = json["problem"]["XMIN"];
    const JsonValue& xmax = json["problem"]["XMAX"];
    ASSERT_EQ(x.items.size(), static_cast<std::size_t>(c.M));
    int inside = 0;
    for (std::size_t e = 0; e < x.items.size(); ++e) {
      const float v = x.items[e].single_value();
      EXPECT_GE(v, xmin.items[e].single_value());
      EXPECT_LE(v, xmax.items[e].single_value());
      if (v != xmin.items[e].single_value() && v != xmax.items[e].single_value()) ++inside;
    }
    EXPECT_LE(inside, 1);
    EXPECT_FALSE(json["result"]["off_balance"].boolean);
    const JsonValue& proof = json["bounded_search"];
    EXPECT_EQ(proof["proof"].text, "complete");
    EXPECT_GE(proof["gap"].single_value(), 0.0f);
    EXPECT_LE(proof["gap"].single_value(), proof["margin"].single_value());
    if (c.M <= 59)
      EXPECT_EQ(json["statistics"]["candidates"].text, "45079976738816");
    else
      EXPECT_TRUE(json["statistics"]["candidates"].is_null());
  }
}

}  // namespace
}  // namespace cutbox::testing
