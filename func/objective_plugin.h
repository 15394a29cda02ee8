// An objective loaded at run time from a shared library (--objective FILE.so).
// The library's side of the interface, its symbols and their rules, is the
// installed header cutbox/objective_plugin.h.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "func/func_at.h"
#include "func/objective_terms.h"

namespace cutbox {

class ObjectivePlugin {
 public:
  // Loads the library at `path` (a name without a slash is taken in the
  // working directory, never searched for) and finds its functions.  Null
  // when it is no regular file (a named pipe, a device, a directory: refused
  // before the loader opens it), cannot be loaded or lacks cutbox_objective;
  // `error` then holds the reason.
  static std::unique_ptr<ObjectivePlugin> load(const std::string& path, std::string& error);

  // Calls cutbox_objective_fini when the plugin was started, then unloads it.
  ~ObjectivePlugin();
  ObjectivePlugin(const ObjectivePlugin&) = delete;
  ObjectivePlugin& operator=(const ObjectivePlugin&) = delete;

  const std::string& path() const { return path_; }
  // What cutbox_objective_name gave; empty without one.
  const std::string& name() const { return name_; }

  // Once, before the first evaluation, with the number of variables: calls
  // cutbox_objective_init.  Its refusal is the arithmetic fault "Illegal
  // function call" (the caller names the module), whose origin gives the
  // call and what it returned; an exception it throws,
  // as one of cutbox_objective in the run's evaluations, is the FatalStop
  // "Illegal function call" of FUNC with the exception's text as its detail.
  void start(int n);

  // The plugin's function at x (x(1) in x[0]), its value as it gives it.
  float value(std::span<const float> x) const { return function_(static_cast<int>(x.size()), x.data()); }

  // The plugin as the run's objective, for ObjectiveLink::user.  Safe to call
  // from several threads as far as the plugin's function is.
  UserObjective objective() const;

  // The plugin's terms, when it exports cutbox_objective_term; none otherwise.
  ObjectiveTerms terms() const;

 private:
  using Function = float (*)(int, const float*);
  using Name = const char* (*)();
  using Init = int (*)(int);
  using Fini = void (*)();
  using Term = float (*)(int, int, float);

  ObjectivePlugin() = default;
  static single evaluate(ArgSupplier& args, void* context);
  static single evaluate_term(int n, int i, single x, void* context);

  void* handle_ = nullptr;
  Function function_ = nullptr;
  Init init_ = nullptr;
  Fini fini_ = nullptr;
  Term term_ = nullptr;
  bool started_ = false;
  std::string path_, name_;
};

}  // namespace cutbox
