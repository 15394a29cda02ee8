/*
 * Unscales a point into the link's buffer, then has the objective read it from there through a
 * supplier that shares the link's cursor.
 */
#include "func/func_at.h"

#include "base/messages.h"

namespace cutbox {

single FUNC_AT(std::int16_t N, SingleView K, ObjectiveLink& link, SingleView Y) {
  link.ARG.make_room(N);
  // Through one pointer, which the loop keeps in a register.
  single* ARG = link.ARG.data();
  within_module(Module::kMain, [&] {
    for (int i = 1; i <= N; ++i) ARG[i - 1] = to_single(quotient(wide(Y(i)), wide(K(i))));
  });
  // Counted before the call, so an evaluation that ends in another exception stays counted.
  ++link.evaluations;
  ArgSupplier args(N, link.ARG, link.ARG_CURSOR);
  try {
    return within_module(Module::kFunc, [&] {
      return link.user.function == nullptr ? OBJECTIVE(args) : link.user.function(args, link.user.context);
    });
  } catch (const EvaluationStopped&) {
    --link.evaluations;
    throw;
  }
}

}  // namespace cutbox
