// A plugin written in C++ whose objective throws once x(1) passes 5:
//   THROWING        a std::runtime_error of two lines
//   THROWING_OTHER  an int, no std::exception
//   THROWING_INIT   cutbox_objective_init throws before any evaluation
#include <stdexcept>

#include "cutbox/objective_plugin.h"

const char* cutbox_objective_name(void) { return "throwing plugin"; }

#ifdef THROWING_INIT
int cutbox_objective_init(int) { throw std::runtime_error("no model file"); }
#endif

float cutbox_objective(int n, const float* x) {
  if (x[0] > 5) {
#ifdef THROWING_OTHER
    throw 42;
#else
    throw std::runtime_error("the model has no value\nbeyond x(1) = 5");
#endif
  }
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum;
}
