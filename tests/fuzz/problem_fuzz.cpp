// Fuzz target of the problem file reader and the program's whole path up to
// the search: any bytes as the problem file are read, echoed, checked, scaled
// and prepared for the search; the search itself is replaced by the starting
// vertex and one evaluation of the objective, so that the repair, the
// unscaling and the report run too, and no input is ever slow.
//
// Whatever the bytes, a run must end normally (the ten bells) or with a stop
// text of the error table, with a result file of CR LF lines that never shows
// an infinity or a NaN.  A violation aborts, which the fuzzer reports.
//
// Built with -DCUTBOX_FUZZ_REPLAY (the g++ builds), a main() replays the files
// and folders named on its command line instead: the corpus as a plain test.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "driver/clock.h"
#include "driver/program_run.h"
#include "driver/screen.h"
#include "search/feasible_start.h"

namespace cutbox {
namespace {

class StillClock final : public Clock {
 public:
  ClockReading now() override { return ClockReading{}; }
};

// One scratch folder for the whole process, for the problem and the result.
const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/cutbox-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  [[maybe_unused]] static const bool cleaned_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  return dir;
}

[[noreturn]] void violated(const char* what, std::string_view detail) {
  std::fprintf(stderr, "problem_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()),
               detail.data());
  std::abort();
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// True when the output ends with the stop text of one of the table's messages.
bool ends_with_stop_text(std::string_view out) {
  for (const StopText& t : kStopTexts)
    for (const ModuleName& m : kModuleNames) {
      const std::string middle = std::string(t.text) + " in module " + std::string(m.name) + " at address ";
      const std::size_t at = out.rfind(middle);
      // "SSSS:OOOO" and the line end follow.
      if (at != std::string_view::npos && at > 0 && out[at - 1] == '\n' && out.size() == at + middle.size() + 10)
        return out.back() == '\n';
    }
  return false;
}

bool shows_non_number(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c | 0x20); });
  return lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos;
}

// The search's stand-in: the first vertex, as EXPLORE finds it on entry.
void first_vertex_only(RunState& run, SearchControl&) {
  SingleVector X, LO, HI;
  copy_elements(LO, run.XMIN, run.M);
  copy_elements(HI, run.XMAX, run.M);
  FEASIBLE_START(run, X, run.OPT_BASIS, LO, HI, run.A);
  copy_elements(run.XOPT, X, run.M);
  run.OPT_VALUE = run.FUNC_AT(run.XOPT);
  run.CRITERION = run.OPT_VALUE;
  run.LEVEL = 0;
  run.DEPTH = 0;
  run.RECURSIONS = 0;
}

void run_one(const std::uint8_t* data, std::size_t size) {
  const std::string problem_path = scratch_dir() + "/SYSIN.QPL";
  const std::string result_path = scratch_dir() + "/RESULT.QPL";
  {
    std::ofstream problem(problem_path, std::ios::binary | std::ios::trunc);
    problem.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ::unlink(result_path.c_str());

  StillClock clock;
  Screen screen;
  std::string out;
  ProgramEnvironment env;
  env.problem_path = problem_path;
  env.result_path = result_path;
  env.ports.clock = &clock;
  env.ports.screen = &screen;
  env.ports.write_stdout = [&out](std::string_view bytes) { out.append(bytes); };
  env.ports.settle_screen = [] {};
  env.ports.search = first_vertex_only;
  if (run_program(env) != 0) violated("exit status not 0", out);

  if (!ends_with(out, std::string(10, '\a')) && !ends_with_stop_text(out))
    violated("neither the bells nor a stop text at the end", out);

  std::ifstream in(result_path, std::ios::binary);
  const std::string result{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (shows_non_number(result)) violated("the result file shows an infinity or a NaN", result);
  for (std::size_t at = result.find('\n'); at != std::string::npos; at = result.find('\n', at + 1))
    if (at == 0 || result[at - 1] != '\r') violated("a result line without its carriage return", result);
  for (int row = 1; row <= Screen::kRows; ++row)
    if (shows_non_number(screen.row_text(row))) violated("the screen shows an infinity or a NaN", screen.row_text(row));
}

}  // namespace
}  // namespace cutbox

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cutbox::run_one(data, size);
  return 0;
}

#ifdef CUTBOX_FUZZ_REPLAY
// Replays every file named, and every file in every folder named, in name order.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    if (!fs::exists(arg)) continue;  // a folder with nothing in it yet
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::directory_iterator(arg))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
#endif
