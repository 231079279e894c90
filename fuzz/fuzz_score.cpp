// A whole conversion of the input as a score (see fuzz_checks.h).

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tinkra::fuzz::abort_on_finding(tinkra::fuzz::check_score(data, size));
}
