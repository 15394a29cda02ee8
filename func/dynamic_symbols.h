// The names a shared library defines in its ELF dynamic symbol table, read
// from the file: dlsym finds a function by its C name only, so a C++
// function shows there under its mangled name alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cutbox {

// The defined dynamic symbols of the 64-bit ELF file at `path` whose names
// contain `text`, in the table's order; none for a file that is no such
// library or cannot be read.  Reads the section headers and the tables
// alone, each of at most 64 MiB.
std::vector<std::string> dynamic_symbols_containing(const std::string& path, std::string_view text);

}  // namespace cutbox
