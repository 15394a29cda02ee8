/* cutbox/objective_plugin.h: the objective as a shared library, loaded at run
 * time with `cutbox --objective ./FILE.so` (or cutbox::load_objective_plugin
 * of cutbox/solver.h).  A plugin is plain C; build one with, for example,
 *
 *   cc -std=c99 -O2 -fPIC -shared -ffp-contract=off my_objective.c -o my_objective.so
 *
 * and export these functions with C linkage (a C++ plugin includes this header,
 * which declares them extern "C"):
 *
 *   float cutbox_objective(int n, const float* x)              required
 *     The objective at x(1)..x(n), held in x[0]..x[n-1], in the problem's own
 *     coordinates (n is the problem's M, 1 to 20).  Larger is better.  An
 *     infinite or NaN value ends the run with "Overflow in module FUNC", as
 *     a linked objective's overflow does.  It must give the same value for the
 *     same point every time, keep nothing between calls that changes its
 *     value, and be safe to call from several threads at once: --exact and
 *     --verify call it from every thread of the enumeration concurrently
 *     (the search calls it from one thread).  x is valid only during the call.
 *
 *   const char* cutbox_objective_name(void)                     optional
 *     A short name for the JSON result; called once after loading, from one
 *     thread.  The text must stay valid until the library is unloaded.  A
 *     null pointer counts as no name.
 *
 *   int cutbox_objective_init(int n)                            optional
 *     Called once, from one thread, after the problem is read and checked and
 *     before the first call of cutbox_objective, with the number of variables.
 *     Returns 0 to go on; any other value refuses the problem, and the run
 *     ends with "Illegal function call in module FUNC".
 *
 *   void cutbox_objective_fini(void)                            optional
 *     Called once, from one thread, after the last call of cutbox_objective,
 *     when init returned 0 (or there is no init and evaluation began), before
 *     the library is unloaded.
 *
 * The library is loaded with RTLD_NOW | RTLD_LOCAL from exactly the path
 * given, never found through a search path.  A file that cannot be loaded or
 * lacks cutbox_objective is an error of the arguments: one line on standard
 * error, exit status 2, nothing written.
 */
#ifndef CUTBOX_OBJECTIVE_PLUGIN_H
#define CUTBOX_OBJECTIVE_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

float cutbox_objective(int n, const float* x);
const char* cutbox_objective_name(void);
int cutbox_objective_init(int n);
void cutbox_objective_fini(void);

#ifdef __cplusplus
}
#endif

#endif /* CUTBOX_OBJECTIVE_PLUGIN_H */
