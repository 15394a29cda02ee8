// The guides against the program: every command they show is run, and every
// output they quote must be what the program gives, byte for byte apart from
// the clock times; their links and the repository paths they name must exist.
//
// What the guides mark for checking, by the info string of a fenced block:
//
//   ```console          lines "$ COMMAND" are run in order, each followed by
//                       its exact output (standard output and error together,
//                       a line end after each line); no output lines, no output.
//                       Each block starts at the top of a scratch directory
//                       that holds a copy of examples/; a cd holds to the end
//                       of its block, and files stay for the later blocks.
//   ```LANG file=NAME   the block is written to NAME (from the top, lines
//                       ended by a line feed, as a reader copying it gets it);
//                       a C++ file is compiled too, syntax only, against the
//                       source tree.
//   ```LANG output=NAME [crlf]
//                       the block is the content of NAME as the commands so
//                       far left it (crlf: each line ends with CR LF there).
//
// Other blocks (```sh, ```cpp, ```text, ...) are shown, not run.  The commands
// find cutbox and cutbox-make-problem on the PATH, g++ finds the library and
// its header and cc the plugin header as an installed tree would give them.  Times of the form
// "HH:MM:SS  MM-DD-YYYY" are masked on both sides.
//
// CUTBOX_RECORD_DOCS=1 writes what the commands printed and the files held
// back into the guides, for a deliberate change of the output; review the
// diff before committing it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace cutbox {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

const fs::path kSource = CUTBOX_SOURCE_DIR;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string masked_times(const std::string& text) {
  static const std::regex kTime("[0-9]{2}:[0-9]{2}:[0-9]{2}  [0-9]{2}-[0-9]{2}-[0-9]{4}");
  return std::regex_replace(text, kTime, "HH:MM:SS  MM-DD-YYYY");
}

// A fenced block: its info string split into the language and attributes,
// its lines, and where it stands in the document (0-based line indices of
// the opening and closing fences).
struct Block {
  std::string language;
  std::map<std::string, std::string> attributes;
  std::vector<std::string> lines;
  std::size_t open = 0, close = 0;
  int line_number() const { return static_cast<int>(open) + 1; }
};

std::vector<Block> fenced_blocks(const std::vector<std::string>& lines) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) != 0) continue;
    Block block;
    block.open = i;
    std::istringstream info(lines[i].substr(3));
    info >> block.language;
    for (std::string word; info >> word;) {
      const std::size_t equals = word.find('=');
      block.attributes[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
    }
    for (++i; i < lines.size() && lines[i] != "```"; ++i) block.lines.push_back(lines[i]);
    block.close = i;
    blocks.push_back(block);
  }
  return blocks;
}

// What checking a guide found wrong, each with the line of the guide.
using Findings = std::vector<std::string>;

// The scratch tree the commands run in, and the shell that runs them.
class Workspace {
 public:
  Workspace() : top_(scratch_.path() + "/top"), control_(scratch_.path() + "/control") {
    fs::create_directories(top_ / "examples");
    fs::create_directories(control_ / "bin");
    fs::copy(kSource / "examples", top_ / "examples", fs::copy_options::recursive);
    // g++ as a user with the installed library has it: the header and the
    // archive found without flags, compiled the way the library was.
    write_file((control_ / "bin" / "g++").string(),
               "#!/bin/sh\nexec " + quoted(CUTBOX_CXX) + " " CUTBOX_CXX_FLAGS " -I" +
                   quoted((kSource / "api").string()) + " -L" +
                   quoted(fs::path(CUTBOX_LIBRARY).parent_path().string()) + " \"$@\"\n");
    fs::permissions(control_ / "bin" / "g++", fs::perms::owner_all);
    // cc as a user with the installed plugin header has it.
    write_file((control_ / "bin" / "cc").string(),
               "#!/bin/sh\nexec " + quoted(CUTBOX_CC) + " -I" + quoted((kSource / "api").string()) + " \"$@\"\n");
    fs::permissions(control_ / "bin" / "cc", fs::perms::owner_all);
    path_ = (control_ / "bin").string() + ":" + fs::path(CUTBOX_PROGRAM).parent_path().string() + ":" +
            fs::path(CUTBOX_MAKE_PROBLEM).parent_path().string() + ":" +
            (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  }

  const fs::path& top() const { return top_; }

  struct Run {
    int status = -1;
    std::string output;
    fs::path cwd;  // where the command left the shell
  };

  // One command in `cwd` with standard input empty; a cd in it carries over
  // through Run::cwd.
  Run run(const std::string& command, const fs::path& cwd) const {
    write_file((control_ / "command.sh").string(), command + "\n");
    fs::remove(control_ / "cwd");
    const std::string script = "PATH=" + quoted(path_) + "; export PATH; cd " + quoted(cwd.string()) +
                               " || exit 97; . " + quoted((control_ / "command.sh").string()) + " >" +
                               quoted((control_ / "output").string()) + " 2>&1 </dev/null; status=$?; pwd >" +
                               quoted((control_ / "cwd").string()) + "; exit $status";
    const int raw = std::system(("/bin/sh -c " + quoted(script)).c_str());
    Run result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.output = read_file((control_ / "output").string());
    const std::string cwd_text = read_file((control_ / "cwd").string());
    result.cwd = cwd_text.empty() ? cwd : fs::path(cwd_text.substr(0, cwd_text.find('\n')));
    return result;
  }

 private:
  ScratchDir scratch_;
  fs::path top_, control_;
  std::string path_;
};

std::string where(const std::string& name, int line) { return name + ":" + std::to_string(line) + ": "; }

// Where two texts part, as a line of the quoted text (counted from 1).
std::string first_difference(const std::string& actual, const std::string& quoted_text) {
  const std::vector<std::string> a = split_lines(actual), q = split_lines(quoted_text);
  std::size_t i = 0;
  while (i < a.size() && i < q.size() && a[i] == q[i]) ++i;
  return "(they differ from line " + std::to_string(i + 1) + " of the quote on)\n";
}

// Runs a guide's console blocks and compares its quoted outputs.  With
// `recorded` set, the actual outputs replace the quoted ones in it.
Findings check_guide(const std::string& name, const std::string& markdown, int& checked,
                     std::vector<std::string>* recorded = nullptr) {
  static const std::set<std::string> kKnown = {"file", "output", "crlf"};
  Findings findings;
  const std::vector<std::string> lines = split_lines(markdown);
  std::vector<Block> blocks = fenced_blocks(lines);
  Workspace workspace;
  checked = 0;
  // Each block's replacement lines in record mode, applied from the end.
  std::vector<std::pair<const Block*, std::vector<std::string>>> replacements;
  for (const Block& block : blocks) {
    for (const auto& [key, value] : block.attributes)
      if (kKnown.count(key) == 0) findings.push_back(where(name, block.line_number()) + "unknown attribute " + key);
    if (block.language == "console") {
      std::vector<std::string> rebuilt;
      fs::path cwd = workspace.top();
      std::size_t i = 0;
      if (block.lines.empty() || block.lines[0].rfind("$ ", 0) != 0)
        findings.push_back(where(name, block.line_number()) + "a console block must start with a \"$ \" command");
      while (i < block.lines.size()) {
        const std::string command = block.lines[i].substr(block.lines[i].rfind("$ ", 0) == 0 ? 2 : 0);
        const int line = block.line_number() + 1 + static_cast<int>(i);
        std::vector<std::string> expected;
        for (++i; i < block.lines.size() && block.lines[i].rfind("$ ", 0) != 0; ++i) expected.push_back(block.lines[i]);
        const Workspace::Run run = workspace.run(command, cwd);
        cwd = run.cwd;
        ++checked;
        if (run.status != 0)
          findings.push_back(where(name, line) + "$ " + command + "\nexits with " + std::to_string(run.status) +
                             ", printing:\n" + run.output);
        if (masked_times(run.output) != masked_times(joined(expected, "\n")))
          findings.push_back(where(name, line) + "$ " + command + "\nprints:\n" + run.output + "\nthe guide quotes:\n" +
                             joined(expected, "\n") +
                             first_difference(masked_times(run.output), masked_times(joined(expected, "\n"))));
        rebuilt.push_back("$ " + command);
        for (const std::string& out : split_lines(run.output)) rebuilt.push_back(out);
      }
      replacements.emplace_back(&block, rebuilt);
    } else if (block.attributes.count("file") != 0) {
      const fs::path file = workspace.top() / block.attributes.at("file");
      write_file(file.string(), joined(block.lines, "\n"));
      if (file.extension() == ".cpp") {
        const Workspace::Run run =
            workspace.run(quoted(CUTBOX_CXX) + " " CUTBOX_CXX_FLAGS " -std=c++20 -fsyntax-only -I" +
                              quoted(kSource.string()) + " " + quoted(file.string()),
                          workspace.top());
        ++checked;
        if (run.status != 0)
          findings.push_back(where(name, block.line_number()) + file.filename().string() + " does not compile:\n" +
                             run.output);
      }
    } else if (block.attributes.count("output") != 0) {
      const std::string eol = block.attributes.count("crlf") != 0 ? "\r\n" : "\n";
      const fs::path file = workspace.top() / block.attributes.at("output");
      const std::string actual = fs::exists(file) ? read_file(file.string()) : std::string("(no such file)\n");
      ++checked;
      if (masked_times(actual) != masked_times(joined(block.lines, eol)))
        findings.push_back(where(name, block.line_number()) + block.attributes.at("output") + " holds:\n" + actual +
                           "\nthe guide quotes:\n" + joined(block.lines, eol) +
                           first_difference(masked_times(actual), masked_times(joined(block.lines, eol))));
      std::string text = actual;
      if (eol == "\r\n") text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      replacements.emplace_back(&block, split_lines(text));
    }
  }
  if (recorded != nullptr) {
    *recorded = lines;
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
      const Block& block = *it->first;
      recorded->erase(recorded->begin() + static_cast<std::ptrdiff_t>(block.open) + 1,
                      recorded->begin() + static_cast<std::ptrdiff_t>(block.close));
      recorded->insert(recorded->begin() + static_cast<std::ptrdiff_t>(block.open) + 1, it->second.begin(),
                       it->second.end());
    }
  }
  return findings;
}

bool recording() {
  const char* flag = std::getenv("CUTBOX_RECORD_DOCS");
  return flag != nullptr && std::string(flag) == "1";
}

std::string report(const Findings& findings) {
  std::string text;
  for (const std::string& finding : findings) text += finding + "\n";
  return text;
}

struct GuideCase {
  const char* path;
  int least_checks;  // so that a guide cannot lose its checked blocks unnoticed
};

void PrintTo(const GuideCase& guide, std::ostream* os) { *os << guide.path; }

class GuideExamples : public ::testing::TestWithParam<GuideCase> {};

TEST_P(GuideExamples, RunAsShownAndPrintWhatTheGuideQuotes) {
  const fs::path path = kSource / GetParam().path;
  const std::string markdown = read_file(path.string());
  ASSERT_FALSE(markdown.empty()) << path;
  int checked = 0;
  std::vector<std::string> recorded;
  const Findings findings = check_guide(GetParam().path, markdown, checked, recording() ? &recorded : nullptr);
  if (recording()) {
    write_file(path.string(), joined(recorded, "\n"));
    return;
  }
  EXPECT_TRUE(findings.empty()) << report(findings);
  EXPECT_GE(checked, GetParam().least_checks) << "fewer checked commands and outputs than expected";
}

const GuideCase kGuides[] = {
    {"docs/user-guide.md", 15},
    {"docs/maintainer-guide.md", 2},
};

std::string guide_name(const ::testing::TestParamInfo<GuideCase>& param) {
  return param.index == 0 ? "UserGuide" : "MaintainerGuide";
}

INSTANTIATE_TEST_SUITE_P(Guides, GuideExamples, ::testing::ValuesIn(kGuides), guide_name);

// The checker itself: a wrong quote, a failing command and a wrong file are
// each reported at their line, and the clock times do not count.
TEST(GuideChecker, ReportsWrongQuotesAtTheirLinesAndIgnoresClockTimes) {
  const std::string markdown =
      "# Guide\n"
      "```console\n"
      "$ echo 'STARTED AT 09:15:02  03-21-1994'\n"
      "STARTED AT 10:00:00  01-01-2000\n"
      "$ echo right\n"
      "wrong\n"
      "$ false\n"
      "```\n"
      "```text file=made.txt\n"
      "one\n"
      "```\n"
      "```text output=made.txt crlf\n"
      "one\n"
      "```\n"
      "```text output=made.txt\n"
      "one\n"
      "```\n";
  int checked = 0;
  const Findings findings = check_guide("guide.md", markdown, checked);
  ASSERT_EQ(findings.size(), 3u) << report(findings);
  EXPECT_EQ(findings[0].rfind("guide.md:5: $ echo right\nprints:\nright\n", 0), 0u) << findings[0];
  EXPECT_EQ(findings[1].rfind("guide.md:7: $ false\nexits with 1", 0), 0u) << findings[1];
  EXPECT_EQ(findings[2].rfind("guide.md:12: made.txt holds:\none\n", 0), 0u) << findings[2];
  EXPECT_EQ(checked, 5);
}

// GitHub's anchor of a heading: lower case, punctuation dropped, blanks to hyphens.
std::string anchor_of(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_')
      anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

// The text outside fenced blocks, and the headings' anchors.
struct Prose {
  std::vector<std::pair<int, std::string>> lines;  // line number, text
  std::set<std::string> anchors;
};

Prose prose_of(const std::string& markdown) {
  Prose prose;
  std::map<std::string, int> seen;
  bool fenced = false;
  int number = 0;
  for (const std::string& line : split_lines(markdown)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    prose.lines.emplace_back(number, line);
    if (line.rfind('#', 0) == 0) {
      const std::string title = line.substr(line.find_first_not_of('#'));
      std::string anchor = anchor_of(title.substr(title.find_first_not_of(' ')));
      const int count = seen[anchor]++;
      if (count > 0) anchor += "-" + std::to_string(count);
      prose.anchors.insert(anchor);
    }
  }
  return prose;
}

std::string without_code_spans(const std::string& line) {
  static const std::regex kSpan("`[^`]*`");
  return std::regex_replace(line, kSpan, "");
}

class DocumentLinks : public ::testing::TestWithParam<const char*> {};

TEST_P(DocumentLinks, PointAtFilesAndHeadingsThatExist) {
  static const std::regex kLink(R"(\]\(([^)\s]+)\))");
  const fs::path document = kSource / GetParam();
  const std::string markdown = read_file(document.string());
  ASSERT_FALSE(markdown.empty()) << document;
  const Prose prose = prose_of(markdown);
  int links = 0;
  for (const auto& [number, line] : prose.lines) {
    const std::string text = without_code_spans(line);
    for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      ++links;
      SCOPED_TRACE(std::string(GetParam()) + ":" + std::to_string(number) + ": " + target);
      const std::size_t hash = target.find('#');
      const std::string file_part = target.substr(0, hash);
      const std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      const fs::path file = file_part.empty() ? document : document.parent_path() / file_part;
      ASSERT_TRUE(fs::exists(file)) << "no such file";
      if (!anchor.empty()) {
        ASSERT_EQ(file.extension(), ".md") << "an anchor into a file that is not Markdown";
        EXPECT_EQ(prose_of(read_file(file.string())).anchors.count(anchor), 1u) << "no such heading";
      }
    }
  }
  EXPECT_GT(links, 0) << "a document without a relative link: is the pattern still right?";
}

// `driver/program_run.cpp` in a code span, or scripts/fuzz as the program
// of a shell line: a path into the source tree names something that is there.
TEST_P(DocumentLinks, NameRepositoryPathsThatExist) {
  static const std::regex kRepositoryPath(
      "(api|app|base|bench|cmake|docs|driver|examples|func|scripts|search|service|tests|tools)/[A-Za-z0-9_.+/-]*");
  static const std::regex kSpan("`([^`]+)`");
  const std::string markdown = read_file((kSource / GetParam()).string());
  std::vector<std::pair<int, std::string>> candidates;
  for (const auto& [number, line] : prose_of(markdown).lines)
    for (std::sregex_iterator it(line.begin(), line.end(), kSpan), end; it != end; ++it)
      candidates.emplace_back(number, (*it)[1]);
  const std::vector<std::string> lines = split_lines(markdown);
  for (const Block& block : fenced_blocks(lines)) {
    if (block.language != "sh" && block.language != "console") continue;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
      // The program a line runs; its arguments may well name files yet to be made.
      std::string line = block.lines[i];
      if (block.language == "console") {
        if (line.rfind("$ ", 0) != 0) continue;
        line = line.substr(2);
      }
      std::istringstream words(line);
      std::string program;
      if (words >> program) candidates.emplace_back(block.line_number() + 1 + static_cast<int>(i), program);
    }
  }
  for (const auto& [number, candidate] : candidates) {
    std::string word = candidate;
    word.erase(0, word.find_first_not_of("\"'("));
    while (!word.empty() && std::string("\"'),;:.").find(word.back()) != std::string::npos) word.pop_back();
    if (!std::regex_match(word, kRepositoryPath)) continue;
    EXPECT_TRUE(fs::exists(kSource / word)) << GetParam() << ":" << number << ": no such path " << word;
  }
}

const char* const kDocuments[] = {"README.md", "docs/user-guide.md", "docs/maintainer-guide.md", "docs/python.md",
                                  "python/README.md"};

std::string document_name(const ::testing::TestParamInfo<const char*>& param) {
  static const char* const kNames[] = {"Readme", "UserGuide", "MaintainerGuide", "PythonGuide", "PythonReadme"};
  return kNames[param.index];
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentLinks, ::testing::ValuesIn(kDocuments), document_name);

}  // namespace
}  // namespace cutbox
