// The command line, read but never run (see fuzz_checks.h).

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tinkra::fuzz::abort_on_finding(tinkra::fuzz::check_command_line(data, size));
}
