// The exact and the plain renderer on the same score (see fuzz_checks.h).

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tinkra::fuzz::abort_on_finding(tinkra::fuzz::check_renderers_agree(data, size));
}
