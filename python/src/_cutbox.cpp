// The extension module cutbox._cutbox: the library's solve, solve_exact,
// read_problem_file and solve_file for Python callables.  The Python part of
// the package (cutbox/__init__.py) checks the arguments and builds the
// result; this module runs the library.
//
// Every run goes on a thread of its own while the calling (main) thread
// waits beside it with the interpreter lock released, waking every few
// milliseconds to run Python's signal handlers and to watch the time limit.
// A Ctrl-C therefore reaches the run however long the library goes without
// calling Python: it sets the library's stop flag, the search ends at its
// next safe point, and the KeyboardInterrupt is handed back with the result.
// An exception of the objective ends the run at once (the library's
// kException); one of the progress callback ends it at the next safe point.
// The first exception raised is the one handed back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cutbox/files.h"
#include "cutbox/solver.h"
#include "base/vectors.h"
#include "driver/run_outcome.h"

namespace py = pybind11;

namespace {

// Thrown into the library when the objective raised: the library ends the
// run with kException, and the Python exception is kept for the caller.
class PythonRaised final : public std::exception {
 public:
  const char* what() const noexcept override { return "the Python objective raised an exception"; }
};

// What the run and the waiting thread share.  The Python objects in it are
// touched only with the interpreter lock held.
struct Interplay {
  std::atomic<bool> stop{false};      // the library's stop flag
  std::atomic<bool> kept{false};      // an exception is kept
  std::atomic<bool> objective_failed{false};  // the objective raised: its further calls do too
  bool time_limit_reached = false;    // written by the waiting thread only
  std::atomic<bool> stopped_by_callback{false};
  py::object error;                   // the first exception raised, none before

  // With the lock held and a Python error set: keep it if it is the first,
  // and ask the run to stop.
  void keep_error() {
    if (!kept.exchange(true)) {
      PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
      PyErr_Fetch(&type, &value, &trace);
      PyErr_NormalizeException(&type, &value, &trace);
      if (trace != nullptr) PyException_SetTraceback(value, trace);
      error = py::reinterpret_steal<py::object>(value);
      Py_XDECREF(type);
      Py_XDECREF(trace);
    } else {
      PyErr_Clear();
    }
    stop = true;
  }

  // The same for an error of the objective, which ends the run at once.
  [[noreturn]] void objective_raised() {
    objective_failed = true;
    keep_error();
    throw PythonRaised();
  }
};

// Runs `body` on a thread of its own, the caller waiting with the lock
// released; `time_limit` in seconds, 0 for none.  Called with the lock held.
template <class Body>
void run_beside_python(Interplay& ip, double time_limit, Body&& body) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    {
      // A thread state of its own, kept for the whole run, so the
      // objective's calls only take the lock.
      py::gil_scoped_acquire with_state;
      py::gil_scoped_release run_free;
      try {
        body();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  {
    py::gil_scoped_release waiting;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      lock.unlock();
      {
        py::gil_scoped_acquire handlers;
        if (PyErr_CheckSignals() != 0) ip.keep_error();
      }
      if (time_limit > 0 && !ip.stop &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= time_limit) {
        ip.time_limit_reached = true;
        ip.stop = true;
      }
      lock.lock();
    }
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

// The value of a Python objective at x, taken as a single as the library
// takes a C++ objective's.
cutbox::ObjectiveFunction point_objective(PyObject* fun, Interplay& ip) {
  return [fun, &ip](std::span<const float> x) -> float {
    py::gil_scoped_acquire lock;
    if (ip.objective_failed) throw PythonRaised();
    py::array_t<float> a(static_cast<py::ssize_t>(x.size()));
    std::memcpy(a.mutable_data(), x.data(), x.size() * sizeof(float));
    PyObject* r = PyObject_CallOneArg(fun, a.ptr());
    if (r == nullptr) ip.objective_raised();
    const double value = PyFloat_AsDouble(r);
    Py_DECREF(r);
    if (value == -1.0 && PyErr_Occurred()) ip.objective_raised();
    return static_cast<float>(value);
  };
}

// The batch objective over a Python callable of a 2-D array: one call, and
// one taking of the lock, per batch of the library's thread.  The rows are
// a read-only view of the library's buffer, valid for the call only; the
// values come back as doubles and are rounded to singles as a point
// objective's are.
cutbox::BatchObjective batch_objective(PyObject* fun, Interplay& ip) {
  return [fun, &ip](std::span<const float> points, std::size_t m, std::span<float> values) {
    py::gil_scoped_acquire lock;
    if (ip.objective_failed) throw PythonRaised();
    const auto rows = static_cast<py::ssize_t>(values.size());
    const auto width = static_cast<py::ssize_t>(m);
    // A base object makes the array a view instead of a copy; it owns nothing.
    const py::capsule borrowed(points.data(), [](void*) {});
    py::array_t<float> X({rows, width}, {width * static_cast<py::ssize_t>(sizeof(float)), py::ssize_t{sizeof(float)}},
                         points.data(), borrowed);
    py::detail::array_proxy(X.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    PyObject* r = PyObject_CallOneArg(fun, X.ptr());
    if (r == nullptr) ip.objective_raised();
    auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(r);
    Py_DECREF(r);
    if (!v || v.ndim() != 1 || v.shape(0) != rows) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "the vectorized objective must return one value per row: %zd rows given",
                     rows);
      ip.objective_raised();
    }
    const double* data = v.data();
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(data[i]);
  };
}

// The progress callback over a Python callable: a true return value asks
// the run to stop; an exception is kept and stops the run too (the search
// ends at its next safe point, the exception comes back after it).
std::function<void(const cutbox::Progress&)> progress_callback(PyObject* progress, Interplay& ip) {
  return [progress, &ip](const cutbox::Progress& p) {
    py::gil_scoped_acquire lock;
    if (ip.kept) return;
    PyObject* r = PyObject_CallOneArg(progress, py::cast(p).ptr());
    if (r == nullptr) {
      ip.keep_error();
      return;
    }
    const int wants_stop = PyObject_IsTrue(r);
    Py_DECREF(r);
    if (wants_stop < 0) {
      ip.keep_error();
    } else if (wants_stop > 0) {
      ip.stopped_by_callback = true;
      ip.stop = true;
    }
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
  d["balance_residual"] = r.balance_residual;
  d["off_balance"] = r.off_balance;
  d["bound_variable"] = r.bound_variable;
  d["bound"] = r.bound;
  d["bound_excess"] = r.bound_excess;
  d["empty_set"] = r.empty_set;
  d["stopped"] = r.stopped;
  d["warnings"] = r.warnings;
  d["time_limit_reached"] = ip.time_limit_reached;
  d["stopped_by_callback"] = ip.stopped_by_callback.load();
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

py::dict solve(py::object fun, std::vector<float> xmin, std::vector<float> xmax, std::vector<float> k, float a,
               float delta1, float delta_func, float delta2, bool exact, unsigned threads, double time_limit,
               py::object progress, bool vectorized, bool check_objective) {
  cutbox::Problem problem;
  problem.XMIN = std::move(xmin);
  problem.XMAX = std::move(xmax);
  problem.K = std::move(k);
  problem.A = a;
  problem.DELTA1 = delta1;
  problem.DELTA_FUNC = delta_func;
  problem.DELTA2 = delta2;
  Interplay ip;
  // Borrowed: the caller's frame keeps both alive for the run.
  PyObject* const fun_ptr = fun.is_none() ? nullptr : fun.ptr();
  PyObject* const progress_ptr = progress.is_none() ? nullptr : progress.ptr();
  cutbox::Result result;
  run_beside_python(ip, time_limit, [&] {
    if (vectorized) {
      problem.batch_objective = batch_objective(fun_ptr, ip);
    } else if (fun_ptr != nullptr) {
      problem.objective = point_objective(fun_ptr, ip);
    }
    cutbox::Control control;
    control.stop = &ip.stop;
    control.check_objective = check_objective;
    control.threads = threads;
    if (progress_ptr != nullptr) control.progress = progress_callback(progress_ptr, ip);
    result = exact ? cutbox::solve_exact(problem, threads, control) : cutbox::solve(problem, control);
  });
  return result_dict(result, ip);
}

// The problem of a problem file, or the reason it cannot be read ("fault")
// and whether the file itself is at fault.
py::dict read_problem(const std::string& path) {
  py::dict d;
  cutbox::Problem p;
  try {
    p = cutbox::read_problem_file(path);
  } catch (const cutbox::ProblemFileError& e) {
    d["fault"] = std::string(e.what());
    d["file_fault"] = e.file_fault();
    return d;
  }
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
                    double time_limit) {
  Interplay ip;
  cutbox::FileRunOptions options;
  options.exact = exact;
  options.threads = threads;
  options.time_limit = time_limit;
  options.stop = &ip.stop;
  cutbox::FileRun run;
  run_beside_python(ip, 0, [&] { run = cutbox::solve_file(problem_path, result_path, options); });
  ip.time_limit_reached = run.time_limit_reached;
  py::dict d = result_dict(run.result, ip);
  d["transcript"] = run.transcript;
  return d;
}

}  // namespace

PYBIND11_MODULE(_cutbox, m) {
  m.doc() = "The cutbox library for the cutbox package; use the functions of cutbox itself.";

  py::class_<cutbox::Progress>(m, "Progress", "What the progress screen shows, handed to the progress callback.")
      .def_readonly("level", &cutbox::Progress::level, "the current recursion level; 0 is the whole box")
      .def_readonly("explored_percent", &cutbox::Progress::explored_percent, "share done so far, in percent")
      .def_readonly("criterion", &cutbox::Progress::criterion, "best objective value so far (-1E38 before the first)")
      .def_readonly("support_failures", &cutbox::Progress::support_failures, "support steps that failed so far")
      .def_readonly("seconds_left", &cutbox::Progress::seconds_left,
                    "exact mode: estimated seconds left, NaN while unknown (and in the search), 0 when done")
      .def("__repr__", [](const cutbox::Progress& p) {
        return "Progress(level=" + std::to_string(p.level) + ", explored_percent=" +
               py::repr(py::float_(p.explored_percent)).cast<std::string>() +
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

  m.def("solve", &solve, py::arg("fun"), py::arg("xmin"), py::arg("xmax"), py::arg("k"), py::arg("a"),
        py::arg("delta1"), py::arg("delta_func"), py::arg("delta2"), py::arg("exact"), py::arg("threads"),
        py::arg("time_limit"), py::arg("progress"), py::arg("vectorized"), py::arg("check_objective"));
  m.def("read_problem", &read_problem, py::arg("path"));
  m.def("solve_file", &solve_file, py::arg("problem_path"), py::arg("result_path"), py::arg("exact"),
        py::arg("threads"), py::arg("time_limit"));
}
