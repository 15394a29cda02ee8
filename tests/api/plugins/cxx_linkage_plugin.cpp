// A plugin written in C++ that neither includes cutbox/objective_plugin.h nor
// declares its functions extern "C": they are there under their mangled
// names only.
float cutbox_objective(int n, const float* x) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum;
}

int cutbox_objective_init(int) { return 0; }
