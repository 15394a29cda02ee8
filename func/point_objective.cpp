#include "func/point_objective.h"

#include <charconv>
#include <string>
#include <system_error>

namespace cutbox {
namespace {

// The shortest text that reads back as the same single: the point can be
// fed to the objective again as it was.
std::string shortest(single v) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

}  // namespace

void value_fault(single value, std::string_view call, std::span<const single> x) {
  std::string origin(call);
  origin += " returned " + shortest(value) + " at x = (";
  for (std::size_t i = 0; i < x.size(); ++i) origin += (i > 0 ? ", " : "") + shortest(x[i]);
  origin += ')';
  raise_fault(ArithmeticFaultKind::kOverflow, std::move(origin));
}

}  // namespace cutbox
