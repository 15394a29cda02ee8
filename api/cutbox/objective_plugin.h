/* cutbox/objective_plugin.h: the objective as a shared library, loaded at run
 * time by `cutbox --objective ./FILE.so` in place of the built-in objective,
 * in the search, --exact and --verify alike.  A plugin is plain C; build one
 * with, for example,
 *
 *   cc -std=c99 -O2 -fPIC -shared -ffp-contract=off my_objective.c -o my_objective.so
 *
 * It exports these functions with C linkage (a C++ plugin includes this
 * header, which declares them extern "C"; one that does not is refused with
 * its mangled name of cutbox_objective and this advice):
 *
 *   float cutbox_objective(int n, const float* x)              required
 *     The objective at x(1)..x(n), held in x[0]..x[n-1], in the problem's own
 *     coordinates; n is the problem's M: 1 to 20 in the search and 1 to 40
 *     with --exact (and the library's solve_exact).  Larger is better.  An
 *     infinite or NaN value ends the run with "Overflow in module FUNC", as
 *     the built-in objective's overflow does, and a note names the point
 *     ("cutbox_objective returned nan at x = (10, 2.5, 5)").  It must give
 *     the same value for the same point every time and be safe to call from
 *     several threads at once: --exact and --verify call it from every
 *     thread of the enumeration concurrently, and so does the search when an
 *     evaluation takes 2 us or more and --threads is not 1.  The search's climbs then also evaluate
 *     ahead of need, at points a run on one thread never visits; their
 *     values, and a fault there, are dropped unseen.  x is valid only during
 *     the call.
 *
 *   float cutbox_objective_term(int n, int i, float x)          optional
 *     Declares the objective separable: term i (1 to n) of it at x(i) = x,
 *     in the problem's own coordinates.  With it, --exact runs the bounded
 *     vertex search, which proves the best vertex without visiting them all
 *     and takes more variables than the plain enumeration.  The rules:
 *     cutbox_objective(n, x) is the sum of the n terms at x(1)..x(n), added
 *     in the order of i in float, each term as close to its exact value as a
 *     float can be (so the two may differ by half a unit in the last place of
 *     each partial sum and of each term, and no more); and each term is
 *     convex on its variable's interval.  The program checks both before the
 *     search, the first at sampled points of the box and again at every
 *     vertex it evaluates, the second on 65 points of each interval, and
 *     refuses the bounded search with a message naming the term or the
 *     point when one fails.  The same threads rules as cutbox_objective.
 *
 *   const char* cutbox_objective_name(void)                     optional
 *     A short name, which the JSON result gives; called once after loading.
 *     The text must stay valid until the library is unloaded; a null pointer
 *     counts as no name.
 *
 *   int cutbox_objective_init(int n)                            optional
 *     Called once, after the problem has been read and has passed its checks
 *     and before the first call of cutbox_objective, with its number of
 *     variables.  Returns 0 to go on; any other value refuses the problem,
 *     and the run ends with "Illegal function call in module FUNC" and the
 *     note "cutbox_objective_init(5) returned 1".
 *
 *   void cutbox_objective_fini(void)                            optional
 *     Called once after the last call of cutbox_objective, before the library
 *     is unloaded, when the run got as far as init (and init, if there is one,
 *     returned 0); not after a run that ended before, nor when a second
 *     interrupt ends the program at once.
 *
 * float is the IEEE single of the platform's C ABI (x86-64 System V), as the
 * program's own objective values are.  The name, init and fini are called
 * from one thread, never while cutbox_objective runs.  The library is loaded
 * with RTLD_NOW | RTLD_LOCAL from exactly the path given (a name without a
 * slash from the working directory), never found through a search path.  A file that cannot be
 * loaded or lacks cutbox_objective, and a named pipe, a device or a directory
 * (refused before it is opened), are errors of the arguments: one line on
 * standard error, exit status 2, and no file is written.
 *
 * None of the functions may throw or end the process.  An exception of a
 * plugin written in C++, on any thread, ends the run with "Illegal function
 * call in module FUNC" and its what() on standard error (the library's
 * load_objective_plugin hands it on to the caller of solve() as the status
 * kException); exit() during a run ends it without its report, which the
 * program tells on standard error and in the JSON result.
 */
#ifndef CUTBOX_OBJECTIVE_PLUGIN_H
#define CUTBOX_OBJECTIVE_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

float cutbox_objective(int n, const float* x);
float cutbox_objective_term(int n, int i, float x);
const char* cutbox_objective_name(void);
int cutbox_objective_init(int n);
void cutbox_objective_fini(void);

#ifdef __cplusplus
}
#endif

#endif /* CUTBOX_OBJECTIVE_PLUGIN_H */
