// OBJECTIVE for a CUTBOX_OBJECTIVE_SOURCE in the plain form: the file defines
// only `float objective(std::span<const float> x)`, and this hands it the
// point.  Built only when the configuration found that form.
#include <span>

#include "func/point_objective.h"

float objective(std::span<const float> x);

namespace cutbox {

single OBJECTIVE(ArgSupplier& args) { return call_on_point(args, objective, "objective"); }

}  // namespace cutbox
