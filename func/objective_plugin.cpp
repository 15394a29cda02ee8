#include "func/objective_plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <exception>
#include <string>
#include <utility>

#include "base/messages.h"
#include "func/dynamic_symbols.h"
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

// A plugin written in C++ without extern "C" defines its functions under
// their mangled names only, where dlsym never looks: what it has instead,
// when it has one (the objective itself first), as a hint to the reason.
std::string linkage_hint(const std::string& path) {
  std::string mangled;
  for (const std::string& name : dynamic_symbols_containing(path, "cutbox_objective")) {
    if (!name.starts_with("_Z")) continue;
    if (name.find("16cutbox_objective") != std::string::npos) {
      mangled = name;
      break;
    }
    if (mangled.empty()) mangled = name;
  }
  if (mangled.empty()) return "";
  return " (the library defines " + mangled +
         " with C++ linkage, where dlsym cannot find it: declare the plugin's functions extern \"C\", as "
         "cutbox/objective_plugin.h does)";
}

// What a file that exists but is no regular file is, for the refusal: the
// loader would wait for ever on a named pipe and read a device to its end.
const char* not_a_library(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "something else";
}

// Calls a function of the library.  An exception of a library written in
// C++ must not unwind into the program, where no one expects it (on a worker
// thread it would end the process): it is the fatal stop "Illegal function
// call" of the module FUNC, carrying the exception's text.
[[noreturn]] void stop_thrown(std::string detail) {
  FatalStop stop{StopReason::kIllegalFunctionCall, Module::kFunc};
  stop.detail = std::move(detail);
  throw stop;
}

template <class Call>
decltype(auto) guarded(Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    stop_thrown(e.what());
  } catch (...) {
    stop_thrown("an exception that is no std::exception");
  }
}

}  // namespace

std::unique_ptr<ObjectivePlugin> ObjectivePlugin::load(const std::string& path, std::string& error) {
  // dlopen searches the library path for a name without a slash: give it one.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  // A missing file is left to the loader, which names it in its own words.
  if (const char* kind = not_a_library(where)) {
    error = where + ": not a regular file but " + kind;
    return nullptr;
  }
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
    error = loader_error("cutbox_objective is a null symbol") + linkage_hint(where);
    return nullptr;
  }
  plugin->init_ = symbol<Init>(handle, "cutbox_objective_init");
  plugin->fini_ = symbol<Fini>(handle, "cutbox_objective_fini");
  plugin->term_ = symbol<Term>(handle, "cutbox_objective_term");
  if (const Name name = symbol<Name>(handle, "cutbox_objective_name")) {
    try {
      const char* text = guarded(name);
      if (text != nullptr) plugin->name_ = text;
    } catch (const FatalStop& stop) {
      error = where + ": cutbox_objective_name threw an exception: " + stop.detail;
      return nullptr;
    }
  }
  ::dlerror();
  return plugin;
}

ObjectivePlugin::~ObjectivePlugin() {
  // The run is over: an exception of fini has nothing left to stop.
  try {
    if (started_ && fini_ != nullptr) guarded(fini_);
  } catch (const FatalStop&) {
  }
  ::dlclose(handle_);
}

void ObjectivePlugin::start(int n) {
  if (started_) return;
  if (init_ != nullptr) {
    const int refusal = guarded([&] { return init_(n); });
    if (refusal != 0)
      raise_fault(ArithmeticFaultKind::kIllegalFunctionCall,
                  "cutbox_objective_init(" + std::to_string(n) + ") returned " + std::to_string(refusal));
  }
  started_ = true;
}

UserObjective ObjectivePlugin::objective() const { return {evaluate, const_cast<ObjectivePlugin*>(this)}; }

ObjectiveTerms ObjectivePlugin::terms() const {
  if (term_ == nullptr) return {};
  return {evaluate_term, const_cast<ObjectivePlugin*>(this)};
}

single ObjectivePlugin::evaluate_term(int n, int i, single x, void* context) {
  const ObjectivePlugin& plugin = *static_cast<const ObjectivePlugin*>(context);
  return guarded([&] { return plugin.term_(n, i, x); });
}

single ObjectivePlugin::evaluate(ArgSupplier& args, void* context) {
  const ObjectivePlugin& plugin = *static_cast<const ObjectivePlugin*>(context);
  return call_on_point(
      args, [&plugin](std::span<const single> x) { return guarded([&] { return plugin.value(x); }); },
      "cutbox_objective");
}

}  // namespace cutbox
