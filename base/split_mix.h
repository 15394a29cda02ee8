// A seeded random sequence that gives the same numbers on every machine, for
// generated problems (the problem generator, the benchmarks, the tests): the
// splitmix64 sequence with its own mapping to numbers, since the standard
// library's distributions differ between implementations.
#pragma once

#include <cstdint>

namespace cutbox {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) from the top 53 bits: exact in a double everywhere.
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // Uniform integer in [lo, hi].
  long between(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::uint64_t state_;
};

}  // namespace cutbox
