/*
 * Lists matching symbol names by walking an ELF file from its header to the section headers, then
 * from each dynamic symbol table to the string table it links to. A failure before the tables ends
 * with an empty list, while a table that cannot be read is skipped and the others still count.
 */
#include "func/dynamic_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/file_descriptor.h"

namespace cutbox {
namespace {

// A file claiming more is no library a plugin would be; the bound keeps a
// damaged header from asking for the whole memory.
constexpr std::uint64_t kMostTableBytes = std::uint64_t{64} << 20;

// pread may deliver less than asked, so the loop goes on from where it stopped; an interrupted
// call is repeated, and an error or the end of the file fails the whole read.
bool read_at(int fd, std::uint64_t offset, std::size_t size, void* into) {
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The size is checked before the allocation, and the division drops a partial last entry: 50 bytes
// of 24-byte symbols give 2.
template <class Entry>
bool read_table(int fd, const Elf64_Shdr& section, std::vector<Entry>& entries) {
  if (section.sh_size > kMostTableBytes) return false;
  entries.resize(section.sh_size / sizeof(Entry));
  return read_at(fd, section.sh_offset, entries.size() * sizeof(Entry), entries.data());
}

// The structures are read as raw bytes with no swapping, so class, byte order and header size must
// match this build's own.
bool is_native_elf64(const Elf64_Ehdr& h) {
  const int encoding = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS64 &&
         h.e_ident[EI_DATA] == encoding && h.e_shentsize == sizeof(Elf64_Shdr);
}

}  // namespace

std::vector<std::string> dynamic_symbols_containing(const std::string& path, std::string_view text) {
  std::vector<std::string> found;
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return found;
  Elf64_Ehdr header{};
  if (!read_at(fd.get(), 0, sizeof header, &header) || !is_native_elf64(header)) return found;
  // e_shnum has 16 bits, which keeps this allocation under 4 MiB.
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(fd.get(), header.e_shoff, sections.size() * sizeof(Elf64_Shdr), sections.data())) return found;
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size()) continue;
    std::vector<Elf64_Sym> symbols;
    std::vector<char> names;
    if (!read_table(fd.get(), table, symbols) || !read_table(fd.get(), sections[table.sh_link], names)) continue;
    for (const Elf64_Sym& symbol : symbols) {
      // Undefined symbols are imports from elsewhere; the offset check keeps the pointer below
      // inside the names.
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.size()) continue;
      const char* name = names.data() + symbol.st_name;
      // Bounded, because the table's last name may lack its terminating zero.
      const std::string_view whole(name, ::strnlen(name, names.size() - symbol.st_name));
      if (whole.find(text) != std::string_view::npos) found.emplace_back(whole);
    }
  }
  return found;
}

}  // namespace cutbox
