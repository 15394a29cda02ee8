// Writes a random problem file: test problems for users, the regression
// corpus and the benchmarks.
//
//   cutbox-make-problem M SEED [--narrow | --tied | --coarse] [--delta-func D]
//   cutbox-make-problem --help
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
// and .1 with --coarse; where the test objective reaches values whose single
// spacing exceeds that DELTA_FUNC, it is the first of .002, .005, .01, .02,
// ... (ten times that with --coarse) that is at least the spacing, and
// --delta-func gives it as written.  A lies well inside the feasible range of
// the balance (between 20 % and 80 % of the way from the sum of the lowest
// scaled values to the sum of the highest), so the box always meets the plane.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/split_mix.h"

namespace {

using cutbox::SplitMix64;

// The most the program takes: the exact mode with terms.
constexpr long kMostVariables = 32766;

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

constexpr const char* kUsage = "usage: cutbox-make-problem M SEED [--narrow | --tied | --coarse] [--delta-func D]\n";

constexpr const char* kHelp =
    "Writes a random problem file of M variables (1 to 32766; above 20 for --exact\n"
    "only, above 40 for --exact with an objective that declares its terms) to\n"
    "standard output, with CR LF line ends, ready for cutbox. The same M and SEED\n"
    "(a whole number from 0 to 18446744073709551615) give the same file on every\n"
    "machine.\n"
    "\n"
    "  --narrow     ranges 1 to 8 wide instead of 2 to 300\n"
    "  --tied       every variable from 0 to 10: many ties and degenerate vertices\n"
    "  --coarse     DELTA1 = .05, DELTA_FUNC = .01, DELTA2 = .1\n"
    "               instead of .01, .001 and .05\n"
    "  --delta-func D\n"
    "               DELTA_FUNC written as D, digits such as .001\n"
    "  -h, --help   show this help and end\n"
    "\n"
    "Where the test objective's values on the feasible set are so large that\n"
    "single precision spaces them wider than .001, DELTA_FUNC is the first of\n"
    ".002, .005, .01, .02, .05, .1, ... (ten times that with --coarse) that is at\n"
    "least that spacing, so that the search's level above the best value is\n"
    "never lost in its rounding.\n"
    "\n"
    "For example: cutbox-make-problem 12 7 > ../DATA/SYSIN.QPL\n";

// A bad argument list: what is wrong, then the usage line, on standard error.
int refuse(const std::string& fault) {
  std::fprintf(stderr, "cutbox-make-problem: %s\n%s", fault.c_str(), kUsage);
  return 2;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Plain decimal digits, no sign or blank, at most `most`.
std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t most) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A number as --delta-func takes it: digits with at most one point, and at
// least one non-zero digit.
bool plain_positive_number(std::string_view text) {
  bool point = false, nonzero = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      nonzero = nonzero || c != '0';
    } else {
      return false;
    }
  }
  return nonzero;
}

// The largest |f| of the test objective (func/test_objective.cpp),
//   f(x) = sum over i of (M - i + 1) x(i) + sqrt(i) x(i)^2 / M,
// over the feasible set bounded by the sum of each term's largest magnitude
// over the range the balance leaves x(i) in the box: at an end of that range,
// or at the term's lowest point when that lies inside it.  `lo` and `hi` are
// the bounds, `k` the coefficients, `A` the balance.
double objective_magnitude(long M, const double lo[], const double hi[], const double k[], double A) {
  // The scaled box: y(i) = K(i) x(i) from y_lo(i) to y_hi(i).
  std::vector<double> y_lo(static_cast<std::size_t>(M) + 1), y_hi(static_cast<std::size_t>(M) + 1);
  double low_sum = 0, high_sum = 0;
  for (long i = 1; i <= M; ++i) {
    y_lo[i] = std::min(k[i] * lo[i], k[i] * hi[i]);
    y_hi[i] = std::max(k[i] * lo[i], k[i] * hi[i]);
    low_sum += y_lo[i];
    high_sum += y_hi[i];
  }
  double sum = 0;
  for (long i = 1; i <= M; ++i) {
    // The others at their extremes give y(i) its extremes on the balance.
    const double y_min = std::max(y_lo[i], A - (high_sum - y_hi[i]));
    const double y_max = std::min(y_hi[i], A - (low_sum - y_lo[i]));
    const double from = std::min(y_min / k[i], y_max / k[i]), to = std::max(y_min / k[i], y_max / k[i]);
    const double slope = static_cast<double>(M - i + 1),
                 curve = std::sqrt(static_cast<double>(i)) / static_cast<double>(M);
    const auto term = [&](double x) { return std::fabs(slope * x + curve * x * x); };
    const double lowest = -slope / (2 * curve);
    double most = std::max(term(from), term(to));
    if (from < lowest && lowest < to) most = std::max(most, term(lowest));
    sum += most;
  }
  return sum;
}

// DELTA_FUNC as written: .001 unless a single near `magnitude` is spaced
// wider, then the first of 2, 5 and 10 times the last step that covers that
// spacing; ten times that with --coarse.
std::string delta_func_text(double magnitude, bool coarse) {
  int frexp_exponent = 0;
  std::frexp(magnitude, &frexp_exponent);
  const double spacing = magnitude > 0 ? std::ldexp(1.0, frexp_exponent - 24) : 0;
  static const int kSteps[] = {1, 2, 5};
  for (int exponent = -3;; ++exponent) {
    for (const int step : kSteps) {
      if (step * std::pow(10.0, exponent) < spacing) continue;
      const int shown = coarse ? exponent + 1 : exponent;
      if (shown >= 0) return std::to_string(step) + std::string(static_cast<std::size_t>(shown), '0');
      return "." + std::string(static_cast<std::size_t>(-shown - 1), '0') + std::to_string(step);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> numbers;
  std::string kind;
  std::optional<std::string> delta_func;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--narrow" || arg == "--tied" || arg == "--coarse") {
      if (!kind.empty()) return refuse("only one of --narrow, --tied and --coarse may be given");
      kind = arg;
    } else if (arg == "--delta-func") {
      if (delta_func) return refuse("--delta-func is given twice");
      if (i + 1 >= argc || !plain_positive_number(argv[i + 1]))
        return refuse("--delta-func needs a number above 0 in plain decimal digits, such as .001");
      delta_func = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9')) {
      return refuse("unknown option " + quoted(arg));
    } else if (numbers.size() == 2) {
      return refuse("unexpected argument " + quoted(arg) + ": only M and SEED are taken");
    } else {
      numbers.push_back(arg);
    }
  }
  if (numbers.size() < 2) return refuse("needs M, the number of variables, and SEED");
  const auto M_value = whole_number(numbers[0], kMostVariables);
  if (!M_value || *M_value < 1)
    return refuse("M must be a whole number from 1 to " + std::to_string(kMostVariables) + ", not " +
                  quoted(numbers[0]));
  const auto seed_value = whole_number(numbers[1], UINT64_MAX);
  if (!seed_value)
    return refuse("SEED must be a whole number from 0 to 18446744073709551615, not " + quoted(numbers[1]));
  const long M = static_cast<long>(*M_value);
  const unsigned long long seed = *seed_value;
  const bool narrow = kind == "--narrow", tied = kind == "--tied", coarse = kind == "--coarse";

  // The seed and M both feed the stream, so the sets for different M differ.
  SplitMix64 random(seed * 0x100000001b3ULL + static_cast<std::uint64_t>(M));
  // Element i of each for variable i.
  std::vector<long> lo_halves(static_cast<std::size_t>(M) + 1), hi_halves(static_cast<std::size_t>(M) + 1);
  std::vector<int> k_code(static_cast<std::size_t>(M) + 1);  // 0: K = 1, 1: K = 2, 2: K = -1, 3: K = 0.5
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
  line("RANDOM PROBLEM M=" + std::to_string(M) + " SEED=" + std::to_string(seed) +
       (kind.empty() ? "" : " " + kind.substr(2)));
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
  std::vector<double> lo(static_cast<std::size_t>(M) + 1), hi(lo), k(lo);
  for (long i = 1; i <= M; ++i) {
    lo[i] = static_cast<double>(lo_halves[i]) / 2;
    hi[i] = static_cast<double>(hi_halves[i]) / 2;
    k[i] = kValue[k_code[i]];
  }
  const double magnitude = objective_magnitude(M, lo.data(), hi.data(), k.data(), static_cast<double>(A_halves) / 2);
  line(delta_func ? *delta_func : delta_func_text(magnitude, coarse));
  line("BAND DELTA2");
  line(coarse ? ".1" : ".05");
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cutbox-make-problem: cannot write the problem: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
