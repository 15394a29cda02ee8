// SHA-256, the digest that names a problem and an objective's library in a
// checkpoint: a file of another problem or another objective is told apart
// from the one a run was started on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cutbox {

// The digest of a stream of bytes given in any number of pieces.
class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  // The digest of everything added, as 64 lower-case hexadecimal digits.
  // Ends the stream: nothing is added after it.
  std::string hex();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;      // bytes waiting in block_
  std::uint64_t length_ = 0;  // bytes added in all
};

// The digest of `bytes` in one piece.
std::string sha256_hex(std::string_view bytes);

}  // namespace cutbox
