// Checks of the problem as read, before the search: what the arrays and the
// search cannot handle ends the run with a one-line message and the planned stop.
#pragma once

#include <cstdint>

#include "search/search_state.h"

namespace cutbox {

// The exact mode's limit of the count (the search's is 20, its fixed vectors).
enum class CountLimit : std::uint8_t {
  kEnumeration,  // 1 to 40: the plain enumeration, its fixed vectors and 64-bit candidate numbers
  kTerms,        // 1 to 32766: with terms, the bounded search, which sizes its vectors to the problem
};

// The exact mode's limit: its bounded search's when the objective declares
// terms and the plain enumeration is not asked for.
inline CountLimit exact_count_limit(bool terms_given, bool plain_enumeration) {
  return terms_given && !plain_enumeration ? CountLimit::kTerms : CountLimit::kEnumeration;
}

// The most variables of the exact mode under `exact_limit`.
int most_variables(CountLimit exact_limit);

// The count, as soon as it is read and before any record (`count`: the
// problem's, which a library problem may give beyond the 16-bit M): the
// search's limit, or (`exact`) the exact mode's.  Above it the message names
// the mode that takes more: for the search, the exact mode's most under
// `exact_limit`.
void check_count(RunState& run, bool exact, CountLimit exact_limit, int count);

// The plain enumeration in place of a refused bounded search: past its limit
// it cannot run, and the run ends with the count's message.
void check_enumeration_count(RunState& run);

// The records, after the echo (so the result file shows what was read): for
// each variable in turn K(i), XMIN(i) and XMAX(i) not finite, K(i) = 0, then
// XMIN(i) > XMAX(i), then XMIN(i) = XMAX(i) among two or more variables;
// then A not finite, then DELTA1 not above 0.  The first
// fault found is written at the cursor and ends the run (the planned stop).
void check_problem(RunState& run);

}  // namespace cutbox
