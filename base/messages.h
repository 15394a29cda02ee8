// Every text the program shows a user when a run cannot go on, in one table,
// and the exception that carries a stop to the top of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/numerics.h"

namespace cutbox {

// The reasons a run ends through the fatal stop, with their texts.
enum class StopReason : std::uint8_t {
  kIllegalFunctionCall,
  kOverflow,
  kDivisionByZero,
  kFileNotFound,
  kPathNotFound,
  kPathFileAccessError,
  kPermissionDenied,
  kDiskFull,
  kInputPastEndOfFile,
  kStop,  // the planned stop
};

struct StopText {
  StopReason reason;
  std::string_view text;
  std::uint16_t code;  // shown as the offset of the location, "SSSS:OOOO"
};

inline constexpr StopText kStopTexts[] = {
    {StopReason::kIllegalFunctionCall, "Illegal function call", 5},
    {StopReason::kOverflow, "Overflow", 6},
    {StopReason::kDivisionByZero, "Division by zero", 11},
    {StopReason::kFileNotFound, "File not found", 53},
    {StopReason::kPathNotFound, "Path not found", 76},
    {StopReason::kPathFileAccessError, "Path/File access error", 75},
    {StopReason::kPermissionDenied, "Permission denied", 70},
    {StopReason::kDiskFull, "Disk full", 61},
    {StopReason::kInputPastEndOfFile, "Input past end of file", 62},
    {StopReason::kStop, "STOP", 0},
};

constexpr const StopText& stop_text(StopReason reason) {
  for (const StopText& t : kStopTexts)
    if (t.reason == reason) return t;
  return kStopTexts[0];
}

// The modules named by the fatal stop, blank-padded to eight characters, with
// the segment shown in the location.
enum class Module : std::uint8_t { kMain, kFunc, kService };

struct ModuleName {
  Module module;
  std::string_view name;
  std::uint16_t segment;
};

inline constexpr ModuleName kModuleNames[] = {
    {Module::kMain, "CUTBOX  ", 1},
    {Module::kFunc, "FUNC    ", 2},
    {Module::kService, "SERVICE ", 3},
};

constexpr const ModuleName& module_name(Module module) {
  for (const ModuleName& m : kModuleNames)
    if (m.module == module) return m;
  return kModuleNames[0];
}

// Warnings written at the screen cursor while the search goes on.
inline constexpr std::string_view kPermitableSetIsEmpty = "PERMITABLE SET IS EMPTY";
inline constexpr std::string_view kRibFailure = "RIB FAILURE";
inline constexpr std::string_view kDegeneration = "degeneration";
// Written once per run when CRITERION + DELTA_FUNC rounds back to CRITERION:
// the support steps then stop at the record itself, the cuts barely cut, and
// the search may run for hours.
inline constexpr std::string_view kToleranceLost = "DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS";
// Written once per run, as the search begins, when a box one single wide
// beside a bound is wider than 3 STEP: the search can neither drop nor halve
// it, and may descend on it until LEVEL runs out.
inline constexpr std::string_view kStepLost = "DELTA1 IS LOST BESIDE THE BOUNDS: THE SEARCH MAY NOT END";

// The warnings of this program's own, beyond those the screen was made for.
// They reach the screen as the others do, but are shown where they cover
// nothing of it (see Screen::note); every new warning joins this table.
inline constexpr std::string_view kOwnWarnings[] = {kToleranceLost, kStepLost};

constexpr bool is_own_warning(std::string_view text) {
  for (const std::string_view w : kOwnWarnings)
    if (w == text) return true;
  return false;
}

// The soft results of the search's procedures, handed back in a status text
// and compared by the caller: BOX_REDUCE drops the box, SUPPORT_STEP found no
// step at or below the level (otherwise its status is four blanks).
inline constexpr std::string_view kBoxOut = "OUT";
inline constexpr std::string_view kSupportFail = "FAIL";
inline constexpr std::string_view kSupportFound = "    ";

// Faults of the problem found before the search, each followed by the planned
// stop.  A "#" stands for the count or the variable's number.
inline constexpr char kNumberMark = '#';
// The count, by the limit of the mode: below 1, and above the limit with the
// mode that takes more.
inline constexpr std::string_view kCountOutOfRange = "NUMBER OF VARIABLES M = # IS NOT 1 TO 20";
inline constexpr std::string_view kExactCountOutOfRange = "NUMBER OF VARIABLES M = # IS NOT 1 TO 40 FOR THE EXACT MODE";
// After kCountOutOfRange for too many variables; "#" is the exact mode's most.
inline constexpr std::string_view kExactTakesMore = " (--exact TAKES UP TO #)";
inline constexpr std::string_view kCountAboveEnumeration =
    "NUMBER OF VARIABLES M = # IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE";
inline constexpr std::string_view kTermsCountOutOfRange =
    "NUMBER OF VARIABLES M = # IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS";
inline constexpr std::string_view kZeroCoefficient = "COEFFICIENT K(#) IS 0";
inline constexpr std::string_view kBoundsReversed = "XMIN(#) IS ABOVE XMAX(#)";
inline constexpr std::string_view kFixedVariable = "XMIN(#) = XMAX(#): FOLD FIXED VARIABLE # INTO A";
inline constexpr std::string_view kResolutionNotPositive = "DELTA1 IS NOT ABOVE 0";
// Not reachable from a problem file, whose numbers beyond the single range
// stop the reading with "Overflow"; the library's problems come as data.
inline constexpr std::string_view kCoefficientNotFinite = "COEFFICIENT K(#) IS NOT A FINITE NUMBER";
inline constexpr std::string_view kLowerBoundNotFinite = "XMIN(#) IS NOT A FINITE NUMBER";
inline constexpr std::string_view kUpperBoundNotFinite = "XMAX(#) IS NOT A FINITE NUMBER";
inline constexpr std::string_view kBalanceNotFinite = "A IS NOT A FINITE NUMBER";

// Shown by the terminal view in place of the screen while the terminal is
// smaller than 80 x 24 during a run, and written once to standard error when
// it is already so as the run starts (which then shows the plain
// transcript); the marks are its columns and rows.
inline constexpr std::string_view kTerminalTooSmall = "the screen needs 80x24, the terminal is #x#";

// A stop travelling to main(): thrown by fatal_stop() and by the module
// boundaries that turn an ArithmeticFault into a stop of their module.
// Why a planned stop ended the run.
enum class PlannedCause : std::uint8_t {
  kNone,      // not a planned stop
  kRejected,  // a check of the problem refused it (the count, a coefficient, a bound, DELTA1)
  kEmptySet,  // no point of the box meets the balance
};

struct FatalStop {
  StopReason reason;
  Module module = Module::kMain;
  // The planned stop after a message written at the cursor adds one line end first.
  bool planned = false;
  // A planned stop's cause, and the message written just before it.
  PlannedCause cause = PlannedCause::kNone;
  std::string message{};
  // What the exception of an objective library said, when one ended the run.
  std::string detail{};
  // The arithmetic fault's origin, when it names one (ArithmeticFault::origin).
  std::string origin{};
};

[[noreturn]] inline void fatal_stop(StopReason reason, Module module = Module::kMain) {
  throw FatalStop{reason, module, false};
}

// The planned stop: "STOP", after the message that says why has been written;
// the stop carries both, so that no one reads them back from a screen.
[[noreturn]] inline void planned_stop(PlannedCause cause, std::string_view message) {
  throw FatalStop{StopReason::kStop, Module::kMain, true, cause, std::string(message)};
}

constexpr StopReason stop_reason(ArithmeticFaultKind kind) {
  switch (kind) {
    case ArithmeticFaultKind::kOverflow: return StopReason::kOverflow;
    case ArithmeticFaultKind::kDivisionByZero: return StopReason::kDivisionByZero;
    case ArithmeticFaultKind::kIllegalFunctionCall: return StopReason::kIllegalFunctionCall;
  }
  return StopReason::kIllegalFunctionCall;
}

// The fatal stop of `module` that an arithmetic fault inside it is.
inline FatalStop module_stop(const ArithmeticFault& fault, Module module) {
  FatalStop stop{stop_reason(fault.kind), module};
  stop.origin = fault.origin;
  return stop;
}

// Runs body; an arithmetic fault inside it becomes the fatal stop of `module`.
template <class Body>
decltype(auto) within_module(Module module, Body&& body) {
  try {
    return body();
  } catch (const ArithmeticFault& fault) {
    throw module_stop(fault, module);
  }
}

}  // namespace cutbox
