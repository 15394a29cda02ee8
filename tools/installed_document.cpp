// Writes a Markdown document of the source tree as it is installed, where its
// relative links must lead to installed files:
//
//   cutbox-installed-document SOURCE_DIR DOCUMENT OUTPUT DOC_DIR INCLUDE_DIR [INSTALLED]...
//
// DOCUMENT is the document's path in the source tree (README.md, docs/x.md),
// DOC_DIR and INCLUDE_DIR the installed documentation and header directories
// relative to the prefix, INSTALLED the source paths installed beside the
// documents, at the same places below DOC_DIR.  A link to one of them stays;
// a link to a public header (api/cutbox/NAME.h) leads to the installed
// header; a link to anything else of the source tree becomes its text.  Code
// and fenced blocks are left as they are.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Layout {
  fs::path document;     // in the source tree
  fs::path doc_dir;      // below the prefix
  fs::path include_dir;  // below the prefix
  std::set<std::string> installed;
};

// The link's new target, "" when the link is to become its text.
std::string installed_target(const Layout& layout, const std::string& target) {
  if (target.empty() || target[0] == '#' || target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0)
    return target;
  const std::size_t hash = target.find('#');
  const std::string file = target.substr(0, hash);
  const fs::path source = (layout.document.parent_path() / file).lexically_normal();
  if (layout.installed.count(source.generic_string()) != 0) return target;
  const fs::path installed_document_dir = layout.doc_dir / layout.document.parent_path();
  if (source.parent_path() == "api/cutbox")
    return (layout.include_dir / "cutbox" / source.filename())
        .lexically_relative(installed_document_dir)
        .generic_string();
  return "";
}

// One line outside fenced blocks: its links rewritten, its code spans kept.
std::string rewritten_line(const Layout& layout, const std::string& line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '`') {
      const std::size_t close = line.find('`', i + 1);
      const std::size_t end = close == std::string::npos ? line.size() : close + 1;
      out += line.substr(i, end - i);
      i = end;
      continue;
    }
    if (line[i] == '[') {
      const std::size_t close = line.find(']', i + 1);
      if (close != std::string::npos && close + 1 < line.size() && line[close + 1] == '(') {
        const std::size_t end = line.find(')', close + 2);
        const std::string text = line.substr(i + 1, close - i - 1);
        if (end != std::string::npos && text.find('[') == std::string::npos) {
          const std::string target = line.substr(close + 2, end - close - 2);
          if (target.find(' ') == std::string::npos) {
            const std::string kept = installed_target(layout, target);
            out += kept.empty() ? text : "[" + text + "](" + kept + ")";
            i = end + 1;
            continue;
          }
        }
      }
    }
    out += line[i++];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: cutbox-installed-document SOURCE_DIR DOCUMENT OUTPUT DOC_DIR INCLUDE_DIR [INSTALLED]...\n",
               stderr);
    return 2;
  }
  Layout layout{argv[2], argv[4], argv[5], {}};
  for (int i = 6; i < argc; ++i) layout.installed.insert(argv[i]);
  std::ifstream in(fs::path(argv[1]) / layout.document, std::ios::binary);
  if (!in) {
    std::cerr << "cutbox-installed-document: cannot read " << layout.document << "\n";
    return 1;
  }
  std::ostringstream out;
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    const bool fence = line.rfind("```", 0) == 0;
    out << (fenced || fence ? line : rewritten_line(layout, line)) << "\n";
    if (fence) fenced = !fenced;
  }
  std::ofstream file(argv[3], std::ios::binary);
  file << out.str();
  return file.flush() ? 0 : 1;
}
