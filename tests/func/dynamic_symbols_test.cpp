// The reader of a library's ELF dynamic symbols: the mangled names of a C++
// plugin without extern "C", and nothing, without a fault, from files that
// are no library or whose headers lie.
#include "func/dynamic_symbols.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(DynamicSymbols, FindsTheMangledNamesOfACxxPlugin) {
  std::vector<std::string> found = dynamic_symbols_containing(PLUGIN_CXX_LINKAGE, "cutbox_objective");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"_Z16cutbox_objectiveiPKf", "_Z21cutbox_objective_initi"}));
  EXPECT_TRUE(dynamic_symbols_containing(PLUGIN_CXX_LINKAGE, "no_such_name").empty());
}

// The section header of the plugin's dynamic symbol table, in `bytes`.
Elf64_Shdr* dynamic_table(std::string& bytes) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int i = 0; i < header.e_shnum; ++i) {
    auto* section = reinterpret_cast<Elf64_Shdr*>(bytes.data() + header.e_shoff + i * sizeof(Elf64_Shdr));
    if (section->sh_type == SHT_DYNSYM) return section;
  }
  return nullptr;
}

TEST(DynamicSymbols, AFileThatIsNoSoundLibraryHasNone) {
  const std::string plugin = read_file(PLUGIN_CXX_LINKAGE);
  ASSERT_NE(plugin.size(), 0u);
  const struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"text", [](std::string& b) { b = "float cutbox_objective(int n, const float* x);\n"; }},
      {"cut inside the ELF header", [](std::string& b) { b.resize(16); }},
      {"cut before the section headers", [](std::string& b) { b.resize(sizeof(Elf64_Ehdr)); }},
      {"a table of a terabyte", [](std::string& b) { dynamic_table(b)->sh_size = std::uint64_t{1} << 40; }},
      {"a table past the end", [](std::string& b) { dynamic_table(b)->sh_offset = b.size(); }},
      {"names in no section", [](std::string& b) { dynamic_table(b)->sh_link = 0xFFFF; }},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = plugin;
    c.damage(bytes);
    const std::string path = dir.path() + "/damaged.so";
    write_file(path, bytes);
    EXPECT_TRUE(dynamic_symbols_containing(path, "cutbox_objective").empty());
  }
  EXPECT_TRUE(dynamic_symbols_containing(dir.path() + "/missing.so", "cutbox_objective").empty());
}

}  // namespace
}  // namespace cutbox
