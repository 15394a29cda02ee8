#include "func/objective_plugin.h"

#include <dlfcn.h>

#include "func/point_objective.h"

namespace cutbox {
namespace {

// dlsym returns an object pointer; POSIX guarantees it converts to a function pointer.
template <class Pointer>
Pointer symbol(void* handle, const char* name) {
  return reinterpret_cast<Pointer>(::dlsym(handle, name));
}

std::string loader_error(const char* fallback) {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : fallback;
}

}  // namespace

std::unique_ptr<ObjectivePlugin> ObjectivePlugin::load(const std::string& path, std::string& error) {
  // dlopen searches the library path for a name without a slash: give it one.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = loader_error("cannot be loaded");
    return nullptr;
  }
  std::unique_ptr<ObjectivePlugin> plugin(new ObjectivePlugin);
  plugin->handle_ = handle;
  plugin->path_ = path;
  ::dlerror();
  plugin->function_ = symbol<Function>(handle, "cutbox_objective");
  if (plugin->function_ == nullptr) {
    error = loader_error("cutbox_objective is a null symbol");
    return nullptr;
  }
  plugin->init_ = symbol<Init>(handle, "cutbox_objective_init");
  plugin->fini_ = symbol<Fini>(handle, "cutbox_objective_fini");
  plugin->term_ = symbol<Term>(handle, "cutbox_objective_term");
  if (const Name name = symbol<Name>(handle, "cutbox_objective_name")) {
    const char* text = name();
    if (text != nullptr) plugin->name_ = text;
  }
  ::dlerror();
  return plugin;
}

ObjectivePlugin::~ObjectivePlugin() {
  if (started_ && fini_ != nullptr) fini_();
  ::dlclose(handle_);
}

void ObjectivePlugin::start(int n) {
  if (started_) return;
  if (init_ != nullptr && init_(n) != 0) raise_fault(ArithmeticFaultKind::kIllegalFunctionCall);
  started_ = true;
}

UserObjective ObjectivePlugin::objective() const {
  return {evaluate, const_cast<ObjectivePlugin*>(this)};
}

ObjectiveTerms ObjectivePlugin::terms() const {
  if (term_ == nullptr) return {};
  return {evaluate_term, const_cast<ObjectivePlugin*>(this)};
}

single ObjectivePlugin::evaluate_term(int n, int i, single x, void* context) {
  return static_cast<const ObjectivePlugin*>(context)->term_(n, i, x);
}

single ObjectivePlugin::evaluate(ArgSupplier& args, void* context) {
  const ObjectivePlugin& plugin = *static_cast<const ObjectivePlugin*>(context);
  return call_on_point(args, [&plugin](std::span<const single> x) { return plugin.value(x); });
}

}  // namespace cutbox
