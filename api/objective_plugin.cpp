// A plugin behind the library's objective: the loaded library shared by
// every copy of the function, unloaded with the last.
#include <memory>

#include "base/messages.h"
#include "base/numerics.h"
#include "cutbox/solver.h"
#include "func/objective_plugin.h"

namespace cutbox {

PluginObjective load_objective_plugin(const std::string& path, int n) {
  PluginObjective result;
  std::shared_ptr<ObjectivePlugin> plugin = ObjectivePlugin::load(path, result.error);
  if (!plugin) return result;
  try {
    plugin->start(n);
  } catch (const ArithmeticFault& refused) {
    result.error = path + ": " + refused.origin;
    return result;
  } catch (const FatalStop& thrown) {
    result.error = path + ": cutbox_objective_init threw an exception: " + thrown.detail;
    return result;
  }
  result.name = plugin->name();
  result.objective = [plugin](std::span<const float> x) { return plugin->value(x); };
  return result;
}

}  // namespace cutbox
