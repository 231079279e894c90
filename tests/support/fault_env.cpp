/*
 * Builds fault descriptions and turns one into the environment of a child process, as the
 * variables the shim reads there; the builders leave the fields they do not set at their defaults.
 */
#include <cstdlib>

#include "support/fault_shim.h"

namespace tinkra::testing {

Fault failing(const std::string& call, int error_number, int times) {
  Fault fault;
  fault.call = call;
  fault.error_number = error_number;
  fault.times = times;
  return fault;
}

// With `skip` 2, calls one and two pass, the third fails, and later ones pass again because
// `times` is 1.
Fault failing_after(const std::string& call, int skip, int error_number) {
  Fault fault = failing(call, error_number, 1);
  fault.skip = skip;
  return fault;
}

// The error number stays 0, so the held call goes through after the delay.
Fault holding(const std::string& call, int delay_ms, const std::string& mark) {
  Fault fault;
  fault.call = call;
  fault.delay_ms = delay_ms;
  fault.times = 1;
  fault.mark = mark;
  return fault;
}

Fault logging(const std::string& log) {
  Fault fault;
  fault.log = log;
  return fault;
}

Launch with_fault(const Fault& fault) {
  // The caller's own sanitizer options go first, joined by a colon, so that the setting added
  // behind them wins if they name it too.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr && *asan != '\0'
                                 ? std::string(asan) + ":"
                                 : std::string();
  std::vector<std::string> env{
      std::string("LD_PRELOAD=") + TINKRA_FAULT_SHIM,
      "ASAN_OPTIONS=" + asan_options + "verify_asan_link_order=0",
      "TINKRA_FAULT_CALL=" + fault.call,
      "TINKRA_FAULT_ERRNO=" + std::to_string(fault.error_number),
      "TINKRA_FAULT_DELAY_MS=" + std::to_string(fault.delay_ms),
      "TINKRA_FAULT_SKIP=" + std::to_string(fault.skip),
      "TINKRA_FAULT_TIMES=" + std::to_string(fault.times),
  };
  if (!fault.mark.empty()) env.push_back("TINKRA_FAULT_MARK=" + fault.mark);
  if (!fault.log.empty()) env.push_back("TINKRA_FAULT_LOG=" + fault.log);
  Launch launch;
  launch.environment = env;
  return launch;
}

}  // namespace tinkra::testing
