// The extension module cutbox._cutbox: the library's solve, solve_exact,
// read_problem_file and solve_file for Python callables.  The Python part of
// the package (cutbox/__init__.py) checks the arguments and builds the
// result; this module runs the library.
//
// Every run goes on a Python thread of its own while the calling (main)
// thread waits beside it with the interpreter lock released, waking every
// few milliseconds to run Python's signal handlers and to watch the time
// limit.  A Ctrl-C therefore reaches the run however long the library goes
// without calling Python: it sets the library's stop flag, the search ends
// at its next safe point, and the KeyboardInterrupt is handed back with the
// result.  Python code of the run (the objective, the callbacks)
// that is still running kInterruptGrace after the Ctrl-C gets the
// KeyboardInterrupt raised inside it, so that an objective that never
// returns ends too; the run then ends with its best point as if the call
// had not begun.  A second Ctrl-C of maximize ends the wait at once: the run's
// thread goes on alone until its Python call under way returns, calls no
// Python after it, and is joined by the interpreter at exit as any thread
// that is not a daemon.  An exception of the objective ends the run at once
// (the library's kException); one of a callback (progress, or the best
// point's) ends it at the next safe point.  The first exception raised is
// the one handed back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cutbox/files.h"
#include "cutbox/solver.h"
#include "base/vectors.h"
#include "driver/run_outcome.h"
#include "func/func_at.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread runs the signal handlers: a Ctrl-C is seen
// within this.
constexpr auto kWakePeriod = std::chrono::milliseconds(10);
// How long a call into Python may go on after a Ctrl-C before the interrupt
// is raised inside it: long enough for an ordinary objective, even one whose
// threads take turns in the interpreter lock, to return and let the run end
// with its best point; short enough to be prompt at the keyboard.
constexpr auto kInterruptGrace = std::chrono::milliseconds(50);

// Thrown into the library when the objective raised: the library ends the
// run with kException, and the Python exception is kept for the caller.
class PythonRaised final : public std::exception {
 public:
  const char* what() const noexcept override { return "the Python objective raised an exception"; }
};

class PythonCall;

// What the run and the waiting thread share.  It lives on the heap, held by
// both, so that a run the caller no longer waits for still finds it whole.
// The Python objects and the plain fields are touched only with the
// interpreter lock held.
struct Interplay {
  std::atomic<bool> stop{false};              // the library's stop flag
  std::atomic<bool> kept{false};              // an exception is kept
  std::atomic<bool> objective_failed{false};  // the objective raised: its further calls do too
  bool time_limit_reached = false;            // written by the waiting thread only
  std::atomic<bool> stopped_by_callback{false};
  std::atomic<bool> stopped_by_best_point{false};
  py::object fun, progress, terms, callback;  // the run's own references; None for none
  py::object error;                           // the first exception raised, none before
  py::object interrupt;                       // the type of the first Ctrl-C's exception, none before
  Clock::time_point interrupted_at;
  bool error_is_interrupt = false;  // `error` is that Ctrl-C's own exception
  bool abandoned = false;           // the caller stopped waiting: no more calls into Python
  std::vector<PythonCall*> calls;   // the calls into Python under way

  // The start and the end of the run, under `mutex`: the run begins once
  // its thread has started, and the waiting thread waits for `done`.
  enum class Start { kPending, kGo, kCancelled };
  std::mutex mutex;
  std::condition_variable ended;
  Start start = Start::kPending;
  bool done = false;
  std::exception_ptr failure;

  // With the lock held and a Python error set: keep it if it is the first,
  // and ask the run to stop.  The exception that a call raises on being
  // interrupted replaces the Ctrl-C's, for its traceback into that call.
  void keep_error(bool from_interrupted_call = false) {
    const bool replaces = from_interrupted_call && error_is_interrupt && PyErr_ExceptionMatches(interrupt.ptr());
    if (!kept.exchange(true) || replaces) {
      PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
      PyErr_Fetch(&type, &value, &trace);
      PyErr_NormalizeException(&type, &value, &trace);
      if (trace != nullptr) PyException_SetTraceback(value, trace);
      error = py::reinterpret_steal<py::object>(value);
      error_is_interrupt = false;
      Py_XDECREF(type);
      Py_XDECREF(trace);
    } else {
      PyErr_Clear();
    }
    stop = true;
  }

  // The same for an error of the objective, which ends the run at once; but
  // the Ctrl-C's own exception, raised inside the call after the stop, ends
  // only that evaluation, as the stop: the run keeps its best point, and
  // the objective's later calls (the answer's own value) go on.
  [[noreturn]] void objective_raised(bool from_interrupted_call) {
    if (from_interrupted_call && PyErr_ExceptionMatches(interrupt.ptr())) {
      keep_error(true);
      throw cutbox::EvaluationStopped();
    }
    objective_failed = true;
    keep_error(from_interrupted_call);
    throw PythonRaised();
  }

  // With the lock held and a signal handler's error set (a Ctrl-C's
  // KeyboardInterrupt): the first stops the run and, after the grace,
  // interrupts its calls into Python; a later one is dropped.  True for the
  // first.
  bool first_signal() {
    if (interrupt) {
      PyErr_Clear();
      return false;
    }
    interrupt = py::reinterpret_borrow<py::object>(PyErr_Occurred());
    interrupted_at = Clock::now();
    const bool first_error = !kept;
    keep_error();
    error_is_interrupt = first_error;
    return true;
  }

  void interrupt_due_calls();
};

// A call of the run into Python, listed in the Interplay while it lasts so
// that a Ctrl-C can be raised inside it.  Begun and ended with the lock held.
class PythonCall {
 public:
  explicit PythonCall(Interplay& ip) : ip_(ip), thread_(PyThread_get_thread_ident()), since_(Clock::now()) {
    ip_.calls.push_back(this);
  }
  ~PythonCall() {
    ip_.calls.erase(std::find(ip_.calls.begin(), ip_.calls.end(), this));
    // An interrupt that found the call in C code to its end is not left for
    // the thread's next Python code.
    if (interrupted_) PyThreadState_SetAsyncExc(thread_, nullptr);
  }
  PythonCall(const PythonCall&) = delete;
  PythonCall& operator=(const PythonCall&) = delete;

  bool interrupted() const { return interrupted_; }

  // By the waiting thread: the interrupt, once the call has gone on for the
  // grace since the Ctrl-C (or since it began, if later).  The interpreter
  // raises it in the call's thread at its next Python instruction.
  void interrupt_if_due(Clock::time_point now) {
    if (interrupted_ || now - std::max(since_, ip_.interrupted_at) < kInterruptGrace) return;
    PyThreadState_SetAsyncExc(thread_, ip_.interrupt.ptr());
    interrupted_ = true;
  }

 private:
  Interplay& ip_;
  const unsigned long thread_;
  const Clock::time_point since_;
  bool interrupted_ = false;
};

void Interplay::interrupt_due_calls() {
  if (!interrupt) return;
  const auto now = Clock::now();
  for (PythonCall* call : calls) call->interrupt_if_due(now);
}

// `fun(arg)` as a call of the run: a new reference, or null with the error
// set; `interrupted` says whether a Ctrl-C was raised inside it.
PyObject* call_python(Interplay& ip, PyObject* fun, PyObject* arg, bool& interrupted) {
  const PythonCall call(ip);
  PyObject* r = PyObject_CallOneArg(fun, arg);
  interrupted = call.interrupted();
  return r;
}

// Runs `body` on a Python thread of its own (not a daemon, so that the
// interpreter joins it at exit), the caller waiting with the lock released;
// `time_limit` in seconds, 0 for none.  Called with the lock held.  With
// `may_abandon`, a second Ctrl-C ends the wait before the run does and the
// result is false: the run's thread then goes on alone, holding `ip` and
// `body` (which must own whatever the run uses), and calls no Python.  An
// exception while the thread starts (a Ctrl-C, no thread to be had) is kept
// in `ip` before the run begins, with the result false too.
bool run_beside_python(const std::shared_ptr<Interplay>& ip, double time_limit, bool may_abandon,
                       std::function<void()> body) {
  const py::cpp_function target([ip, body = std::move(body)] {
    {
      // The objective's calls on this thread take the lock with its state.
      const py::gil_scoped_release run_free;
      std::unique_lock<std::mutex> lock(ip->mutex);
      ip->ended.wait(lock, [&] { return ip->start != Interplay::Start::kPending; });
      if (ip->start == Interplay::Start::kGo) {
        lock.unlock();
        try {
          body();
        } catch (...) {
          ip->failure = std::current_exception();
        }
      }
    }
    const std::lock_guard<std::mutex> lock(ip->mutex);
    ip->done = true;
    ip->ended.notify_all();
  });
  py::object thread =
      py::module_::import("threading")
          .attr("Thread")(py::arg("target") = target, py::arg("name") = "cutbox run", py::arg("daemon") = false);
  // Thread.start waits for the thread, and a signal handler may raise there.
  bool started = true;
  try {
    thread.attr("start")();
  } catch (py::error_already_set& e) {
    e.restore();
    started = false;
  }
  {
    const std::lock_guard<std::mutex> lock(ip->mutex);
    ip->start = started ? Interplay::Start::kGo : Interplay::Start::kCancelled;
    ip->ended.notify_all();
  }
  if (!started) {
    ip->keep_error();
    return false;
  }
  const auto start = Clock::now();
  for (;;) {
    {
      const py::gil_scoped_release waiting;
      std::unique_lock<std::mutex> lock(ip->mutex);
      if (ip->ended.wait_for(lock, kWakePeriod, [&] { return ip->done; })) break;
    }
    if (PyErr_CheckSignals() != 0 && !ip->first_signal() && may_abandon) {
      ip->abandoned = true;
      return false;
    }
    ip->interrupt_due_calls();
    if (time_limit > 0 && !ip->stop && std::chrono::duration<double>(Clock::now() - start).count() >= time_limit) {
      ip->time_limit_reached = true;
      ip->stop = true;
    }
  }
  // Not joined: the thread only returns now, and a join could meet a Ctrl-C.
  if (ip->failure) std::rethrow_exception(ip->failure);
  return true;
}

// The value of a Python objective at x, taken as a single as the library
// takes a C++ objective's.
cutbox::ObjectiveFunction point_objective(Interplay& ip) {
  return [&ip](std::span<const float> x) -> float {
    const py::gil_scoped_acquire lock;
    if (ip.objective_failed || ip.abandoned) throw PythonRaised();
    py::array_t<float> a(static_cast<py::ssize_t>(x.size()));
    std::memcpy(a.mutable_data(), x.data(), x.size_bytes());
    bool interrupted = false;
    PyObject* r = call_python(ip, ip.fun.ptr(), a.ptr(), interrupted);
    if (r == nullptr) ip.objective_raised(interrupted);
    const double value = PyFloat_AsDouble(r);
    Py_DECREF(r);
    if (value == -1.0 && PyErr_Occurred()) ip.objective_raised(false);
    return static_cast<float>(value);
  };
}

// "(3, 2)": the shape of an array as numpy writes it.
std::string shape_text(const py::array& v) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < v.ndim(); ++d) text += (d > 0 ? ", " : "") + std::to_string(v.shape(d));
  return text + (v.ndim() == 1 ? ",)" : ")");
}

// The batch objective over a Python callable of a 2-D array: one call, and
// one taking of the lock, per batch of the library's thread.  The rows are
// copied into a read-only array that owns its copy, since the library reuses
// its buffer for the next batch and frees it at the end: the objective may
// keep the array, or any view of it, as long as it likes.  The values come back
// as doubles and are rounded to singles as a point objective's are.
cutbox::BatchObjective batch_objective(Interplay& ip) {
  return [&ip](std::span<const float> points, std::size_t m, std::span<float> values) {
    // Copied before the lock is taken, so that the threads copy side by side.
    std::unique_ptr<float[]> copy(new float[points.size()]);
    std::memcpy(copy.get(), points.data(), points.size_bytes());
    const py::gil_scoped_acquire lock;
    if (ip.objective_failed || ip.abandoned) throw PythonRaised();
    const auto rows = static_cast<py::ssize_t>(values.size());
    const auto width = static_cast<py::ssize_t>(m);
    const py::capsule owner(copy.get(), [](void* p) { delete[] static_cast<float*>(p); });
    float* const rows_data = copy.release();
    py::array_t<float> X({rows, width}, {width * static_cast<py::ssize_t>(sizeof(float)), py::ssize_t{sizeof(float)}},
                         rows_data, owner);
    py::detail::array_proxy(X.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    bool interrupted = false;
    PyObject* r = call_python(ip, ip.fun.ptr(), X.ptr(), interrupted);
    if (r == nullptr) ip.objective_raised(interrupted);
    auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(r);
    Py_DECREF(r);
    if (!v || v.ndim() != 1 || v.shape(0) != rows) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError,
                     "the vectorized objective returned an array of shape %s for %zd rows: it must return one "
                     "value per row, of shape (%zd,)",
                     shape_text(v).c_str(), rows, rows);
      ip.objective_raised(false);
    }
    const double* data = v.data();
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(data[i]);
  };
}

// terms(x) at `point`, one callable of a whole point: its M values as
// doubles, or the run ended as by the objective's error.
py::array_t<double, py::array::c_style | py::array::forcecast> whole_point_terms(Interplay& ip,
                                                                                 const py::array_t<float>& point) {
  bool interrupted = false;
  PyObject* r = call_python(ip, ip.terms.ptr(), point.ptr(), interrupted);
  if (r == nullptr) ip.objective_raised(interrupted);
  auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(r);
  Py_DECREF(r);
  const py::ssize_t m = point.size();
  if (!v || v.ndim() != 1 || v.shape(0) != m) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_ValueError,
                   "terms(x) returned an array of shape %s for %zd variables: it must return one value per "
                   "variable, of shape (%zd,)",
                   shape_text(v).c_str(), m, m);
    ip.objective_raised(false);
  }
  return v;
}

// The terms of a Python objective: a sequence of M callables, term i of
// x(i); or one callable of a whole point that gives its M term values, asked
// for one term at a time at the point whose other coordinates stand on their
// lower bounds.
cutbox::ObjectiveTerm python_terms(const std::vector<float>& xmin, Interplay& ip) {
  const bool per_term = !PyCallable_Check(ip.terms.ptr());
  return [per_term, xmin, &ip](int i, float x) -> float {
    const py::gil_scoped_acquire lock;
    if (ip.objective_failed || ip.abandoned) throw PythonRaised();
    if (per_term) {
      bool interrupted = false;
      PyObject* term = PySequence_GetItem(ip.terms.ptr(), i - 1);
      if (term == nullptr) ip.objective_raised(false);
      PyObject* arg = PyFloat_FromDouble(x);
      PyObject* r = arg == nullptr ? nullptr : call_python(ip, term, arg, interrupted);
      Py_XDECREF(arg);
      Py_DECREF(term);
      if (r == nullptr) ip.objective_raised(interrupted);
      const double value = PyFloat_AsDouble(r);
      Py_DECREF(r);
      if (value == -1.0 && PyErr_Occurred()) ip.objective_raised(false);
      return static_cast<float>(value);
    }
    py::array_t<float> a(static_cast<py::ssize_t>(xmin.size()));
    std::memcpy(a.mutable_data(), xmin.data(), xmin.size() * sizeof(float));
    a.mutable_data()[i - 1] = x;
    return static_cast<float>(whole_point_terms(ip, a).data()[i - 1]);
  };
}

// The objective of one callable of a whole point alone: a single call at x,
// its values taken as singles and added in index order in single.  Term i
// depends on x(i) alone, so this is the sum of the terms asked for one at a
// time, to the last bit, at the cost of one call instead of M.
cutbox::ObjectiveFunction whole_point_terms_sum(Interplay& ip) {
  return [&ip](std::span<const float> x) -> float {
    const py::gil_scoped_acquire lock;
    if (ip.objective_failed || ip.abandoned) throw PythonRaised();
    py::array_t<float> a(static_cast<py::ssize_t>(x.size()));
    std::memcpy(a.mutable_data(), x.data(), x.size_bytes());
    const auto v = whole_point_terms(ip, a);
    const double* values = v.data();
    float sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += static_cast<float>(values[i]);
    return sum;
  };
}

// A callback of the run: a true return value asks the run to stop (and sets
// `stopped_by`); an exception is kept and stops the run too (the search ends
// at its next safe point, the exception comes back after it).
void call_back(Interplay& ip, PyObject* callable, PyObject* arg, std::atomic<bool>& stopped_by) {
  if (ip.kept) return;
  bool interrupted = false;
  PyObject* r = call_python(ip, callable, arg, interrupted);
  if (r == nullptr) {
    ip.keep_error(interrupted);
    return;
  }
  const int wants_stop = PyObject_IsTrue(r);
  Py_DECREF(r);
  if (wants_stop < 0) {
    ip.keep_error();
  } else if (wants_stop > 0) {
    stopped_by = true;
    ip.stop = true;
  }
}

std::function<void(const cutbox::Progress&)> progress_callback(Interplay& ip) {
  return [&ip](const cutbox::Progress& p) {
    const py::gil_scoped_acquire lock;
    call_back(ip, ip.progress.ptr(), py::cast(p).ptr(), ip.stopped_by_callback);
  };
}

// The best point so far, handed over as (x, value, evaluations).
std::function<void(const cutbox::BestPoint&)> best_point_callback(Interplay& ip) {
  return [&ip](const cutbox::BestPoint& best) {
    const py::gil_scoped_acquire lock;
    py::array_t<float> x(static_cast<py::ssize_t>(best.x.size()));
    std::memcpy(x.mutable_data(), best.x.data(), best.x.size_bytes());
    call_back(ip, ip.callback.ptr(), py::make_tuple(x, best.value, best.evaluations).ptr(), ip.stopped_by_best_point);
  };
}

py::dict result_dict(const cutbox::Result& r, const Interplay& ip) {
  py::dict d;
  d["status"] = static_cast<int>(r.status);
  d["message"] = r.message;
  d["x"] = r.XOPT;
  d["fun"] = r.FUNC_VALUE;
  d["recursions"] = r.RECURSIONS;
  d["depth"] = r.DEPTH;
  d["support_failures"] = r.SUPPORT_FAILURES;
  d["nfev"] = r.evaluations;
  d["resumed"] = r.resumed;
  d["candidates_before"] = r.candidates_before;
  d["balance_residual"] = r.balance_residual;
  d["off_balance"] = r.off_balance;
  d["bound_variable"] = r.bound_variable;
  d["violated_bound"] = r.violated_bound;
  d["bound_excess"] = r.bound_excess;
  d["empty_set"] = r.empty_set;
  d["stopped"] = r.stopped;
  d["warnings"] = r.warnings;
  if (r.bounded_search) {
    py::dict b;
    b["complete"] = r.proof_complete;
    b["nodes"] = r.nodes;
    b["bound"] = r.bound;
    b["margin"] = r.margin;
    b["gap"] = r.gap;
    d["bounded"] = b;
  } else {
    d["bounded"] = py::none();
  }
  d["time_limit_reached"] = ip.time_limit_reached;
  d["stopped_by_callback"] = ip.stopped_by_callback.load();
  d["stopped_by_best_point"] = ip.stopped_by_best_point.load();
  d["evaluation_limit_reached"] = r.evaluation_limit_reached;
  d["error"] = ip.error ? ip.error : py::none();
  if (r.convexity_checked) {
    py::dict c;
    c["convex"] = r.convex;
    c["failed_pairs"] = r.failed_pairs;
    c["worst_violation"] = r.worst_violation;
    c["best_sample_x"] = r.best_sample_x;
    c["best_sample_value"] = r.best_sample_value;
    c["sample_better"] = r.sample_better;
    c["nfev"] = r.check_evaluations;
    d["convexity"] = c;
  } else {
    d["convexity"] = py::none();
  }
  return d;
}

// What comes back of a run that did not end before the wait did: the
// exception that ended the wait, and no result.
py::dict not_ended(const Interplay& ip) {
  py::dict d;
  d["abandoned"] = true;
  d["error"] = ip.error;
  return d;
}

// A run of solve or solve_exact, with all it uses: an abandoned run's
// thread holds it to its end.
struct ObjectiveRun {
  Interplay ip;
  cutbox::Problem problem;
  cutbox::Control control;
  cutbox::Result result;
};

py::dict solve(py::object fun, std::vector<float> xmin, std::vector<float> xmax, std::vector<float> k, float a,
               float delta1, float delta_func, float delta2, bool exact, unsigned threads, double time_limit,
               py::object progress, bool vectorized, bool check_objective, py::object terms, bool plain_enumeration,
               const std::string& checkpoint, const std::string& checkpoint_objective, py::object callback,
               std::uint64_t max_evaluations) {
  const auto run = std::make_shared<ObjectiveRun>();
  Interplay& ip = run->ip;
  cutbox::Problem& problem = run->problem;
  problem.XMIN = std::move(xmin);
  problem.XMAX = std::move(xmax);
  problem.K = std::move(k);
  problem.A = a;
  problem.DELTA1 = delta1;
  problem.DELTA_FUNC = delta_func;
  problem.DELTA2 = delta2;
  ip.fun = std::move(fun);
  ip.progress = std::move(progress);
  ip.terms = std::move(terms);
  ip.callback = std::move(callback);
  if (!ip.terms.is_none()) problem.terms = python_terms(problem.XMIN, ip);
  if (vectorized) {
    problem.batch_objective = batch_objective(ip);
  } else if (!ip.fun.is_none()) {
    problem.objective = point_objective(ip);
  } else if (PyCallable_Check(ip.terms.ptr())) {
    problem.objective = whole_point_terms_sum(ip);
  } else if (problem.terms) {
    // The objective of the terms alone: their sum in index order, in single.
    problem.objective = [term = problem.terms](std::span<const float> x) {
      float sum = 0;
      for (std::size_t i = 0; i < x.size(); ++i) sum += term(static_cast<int>(i) + 1, x[i]);
      return sum;
    };
  }
  run->control.stop = &ip.stop;
  run->control.check_objective = check_objective;
  run->control.plain_enumeration = plain_enumeration;
  run->control.threads = threads;
  run->control.checkpoint = checkpoint;
  run->control.checkpoint_objective = checkpoint_objective;
  if (!ip.progress.is_none()) run->control.progress = progress_callback(ip);
  if (!ip.callback.is_none()) run->control.best_point = best_point_callback(ip);
  run->control.max_evaluations = max_evaluations;
  const bool ended = run_beside_python(std::shared_ptr<Interplay>(run, &ip), time_limit, true, [run, exact, threads] {
    run->result =
        exact ? cutbox::solve_exact(run->problem, threads, run->control) : cutbox::solve(run->problem, run->control);
  });
  if (!ended) return not_ended(ip);
  return result_dict(run->result, ip);
}

// The problem of a problem file, or the reason it cannot be read ("fault")
// and whether the file itself is at fault; the reading's notes either way.
py::dict read_problem(const std::string& path, bool lf_lines) {
  py::dict d;
  cutbox::Problem p;
  cutbox::ProblemFileOptions options;
  options.lf_lines = lf_lines;
  std::vector<std::string> notes;
  try {
    p = cutbox::read_problem_file(path, options, &notes);
  } catch (const cutbox::ProblemFileError& e) {
    d["fault"] = e.reason();
    d["file_fault"] = e.file_fault();
    d["notes"] = e.notes();
    return d;
  }
  d["notes"] = notes;
  d["xmin"] = p.XMIN;
  d["xmax"] = p.XMAX;
  d["k"] = p.K;
  d["a"] = p.A;
  d["delta1"] = p.DELTA1;
  d["delta_func"] = p.DELTA_FUNC;
  d["delta2"] = p.DELTA2;
  return d;
}

py::dict solve_file(const std::string& problem_path, const std::string& result_path, bool exact, unsigned threads,
                    double time_limit, bool lf_lines) {
  // Never abandoned: the result file is written whole before this returns,
  // and the run, which calls no Python, ends at its next safe point.
  const auto ip = std::make_shared<Interplay>();
  cutbox::FileRunOptions options;
  options.exact = exact;
  options.threads = threads;
  options.time_limit = time_limit;
  options.lf_lines = lf_lines;
  options.stop = &ip->stop;
  cutbox::FileRun run;
  if (!run_beside_python(ip, 0, false, [&] { run = cutbox::solve_file(problem_path, result_path, options); }))
    return not_ended(*ip);
  ip->time_limit_reached = run.time_limit_reached;
  py::dict d = result_dict(run.result, *ip);
  d["notes"] = run.notes;
  return d;
}

}  // namespace

PYBIND11_MODULE(_cutbox, m) {
  m.doc() = "The cutbox library for the cutbox package; use the functions of cutbox itself.";
  m.attr("__version__") = CUTBOX_VERSION;

  py::class_<cutbox::Progress>(m, "Progress", "What the progress screen shows, handed to the progress callback.")
      .def_readonly("level", &cutbox::Progress::level, "the current recursion level; 0 is the whole box")
      .def_readonly("explored_percent", &cutbox::Progress::explored_percent, "share done so far, in percent")
      .def_readonly("criterion", &cutbox::Progress::criterion, "best objective value so far (-1E38 before the first)")
      .def_readonly("support_failures", &cutbox::Progress::support_failures, "support steps that failed so far")
      .def_readonly("seconds_left", &cutbox::Progress::seconds_left,
                    "exact mode: estimated seconds left, NaN while unknown (and in the search), 0 when done")
      .def("__repr__", [](const cutbox::Progress& p) {
        return "Progress(level=" + std::to_string(p.level) +
               ", explored_percent=" + py::repr(py::float_(p.explored_percent)).cast<std::string>() +
               ", criterion=" + py::repr(py::float_(p.criterion)).cast<std::string>() + ")";
      });

  // The package's statuses, from the one table of how a run ends: each
  // outcome's name and number in the package (-1: none, the package raises)
  // and the number of the library's Status.
  py::list outcomes;
  for (const cutbox::OutcomeRow& row : cutbox::kOutcomes)
    outcomes.append(py::make_tuple(std::string(row.python_name), row.python, int{row.library}));
  m.attr("OUTCOMES") = outcomes;
  // The most variables of the search and of the exact mode.
  m.attr("MOST_VARIABLES") = cutbox::kMaxVariables;
  m.attr("MOST_EXACT_VARIABLES") = cutbox::kMaxExactVariables;
  m.attr("MOST_TERMS_VARIABLES") = cutbox::kMostBoundedVariables;

  m.def("solve", &solve, py::arg("fun"), py::arg("xmin"), py::arg("xmax"), py::arg("k"), py::arg("a"),
        py::arg("delta1"), py::arg("delta_func"), py::arg("delta2"), py::arg("exact"), py::arg("threads"),
        py::arg("time_limit"), py::arg("progress"), py::arg("vectorized"), py::arg("check_objective"), py::arg("terms"),
        py::arg("plain_enumeration"), py::arg("checkpoint"), py::arg("checkpoint_objective"), py::arg("callback"),
        py::arg("max_evaluations"));
  m.def("read_problem", &read_problem, py::arg("path"), py::arg("lf_lines"));
  m.def("solve_file", &solve_file, py::arg("problem_path"), py::arg("result_path"), py::arg("exact"),
        py::arg("threads"), py::arg("time_limit"), py::arg("lf_lines"));
}
