// Writes a random problem file for the regression corpus and the benchmarks.
//
//   cutbox-make-problem M SEED [--narrow | --tied | --coarse]
//
// The problem file goes to standard output with CR LF line ends, in the order
// the program reads it: title, count, bounds table, coefficient table, A,
// DELTA1, DELTA_FUNC, DELTA2.  The same M and SEED give the same bytes on every
// machine: the generator is splitmix64 with its own mapping to numbers (the
// standard library's distributions differ between implementations).
//
// Bounds are whole numbers or halves; a range is a few units to a few hundred
// wide (log-uniform from 2 to 300), or 1 to 8 with --narrow; with --tied every
// variable has the bounds 0 and 10, which makes ties and degenerate vertices
// common.  K is 1 for most variables, 2, -1 or 0.5 for some.  The tolerances
// are DELTA1 = .01, DELTA_FUNC = .001, DELTA2 = .05, or the coarser .05, .01
// and .1 with --coarse.  A lies well inside the feasible range of
// the balance (between 20 % and 80 % of the way from the sum of the lowest
// scaled values to the sum of the highest), so the box always meets the plane.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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
  long between(long lo, long hi) {
    return lo + static_cast<long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t state_;
};

// Halves print exactly ("12.5", "-3", ".5", "-.5").
std::string half_text(long halves) {
  const bool negative = halves < 0;
  const long magnitude = negative ? -halves : halves;
  std::string text = negative ? "-" : "";
  if (magnitude / 2 != 0 || magnitude % 2 == 0) text += std::to_string(magnitude / 2);
  if (magnitude % 2 != 0) text += ".5";
  return text;
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

int usage() {
  std::fputs("usage: cutbox-make-problem M SEED [--narrow | --tied | --coarse]   (M from 1 to 32; past 20 for --exact only)\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  char* end = nullptr;
  const long M = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || M < 1 || M > 32) return usage();
  const unsigned long long seed = std::strtoull(argv[2], &end, 10);
  if (*end != '\0') return usage();
  const std::string kind = argc == 4 ? argv[3] : "";
  const bool narrow = kind == "--narrow", tied = kind == "--tied", coarse = kind == "--coarse";
  if (argc == 4 && !narrow && !tied && !coarse) return usage();

  // The seed and M both feed the stream, so the sets for different M differ.
  SplitMix64 random(seed * 0x100000001b3ULL + static_cast<std::uint64_t>(M));
  long lo_halves[33], hi_halves[33];
  int k_code[33];  // 0: K = 1, 1: K = 2, 2: K = -1, 3: K = 0.5
  static const char* const kText[] = {"1", "2", "-1", ".5"};
  static const double kValue[] = {1.0, 2.0, -1.0, 0.5};
  for (long i = 1; i <= M; ++i) {
    const double width = narrow ? 1.0 + 7.0 * random.unit() : 2.0 * std::pow(150.0, random.unit());
    long width_halves = std::lround(2 * width);
    if (random.unit() < 0.5) width_halves -= width_halves % 2;  // a whole width
    if (width_halves < 2) width_halves = 2;
    lo_halves[i] = 2 * random.between(-50, 50);
    hi_halves[i] = lo_halves[i] + width_halves;
    if (tied) {
      lo_halves[i] = 0;
      hi_halves[i] = 20;
    }
    const double pick = random.unit();
    k_code[i] = pick < 0.7 ? 0 : pick < 0.8 ? 1 : pick < 0.9 ? 2 : 3;
  }

  // Scaled ranges y = K x; a negative K turns the range round.
  double low_sum = 0, high_sum = 0;
  for (long i = 1; i <= M; ++i) {
    const double a = kValue[k_code[i]] * static_cast<double>(lo_halves[i]) / 2;
    const double b = kValue[k_code[i]] * static_cast<double>(hi_halves[i]) / 2;
    low_sum += a < b ? a : b;
    high_sum += a < b ? b : a;
  }
  const double share = 0.2 + 0.6 * random.unit();
  long A_halves = std::lround(2 * (low_sum + share * (high_sum - low_sum)));
  if (tied) A_halves -= A_halves % 2;  // a whole number, so more vertices tie

  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  line("RANDOM PROBLEM M=" + std::to_string(M) + " SEED=" + std::to_string(seed) + (kind.empty() ? "" : " " + kind.substr(2)));
  line(std::to_string(M));
  line("No.   XMINi   XMAXi");
  for (long i = 1; i <= M; ++i)
    line(padded(std::to_string(i), 6) + padded(half_text(lo_halves[i]), 8) + half_text(hi_halves[i]));
  line("No.   Ki");
  for (long i = 1; i <= M; ++i) line(padded(std::to_string(i), 6) + kText[k_code[i]]);
  line("BALANCE A");
  line(half_text(A_halves));
  line("RESOLUTION DELTA1");
  line(coarse ? ".05" : ".01");
  line("FUNCTION TOLERANCE DELTA_FUNC");
  line(coarse ? ".01" : ".001");
  line("BAND DELTA2");
  line(coarse ? ".1" : ".05");
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
