#pragma once
// Settings for the fault shim (fault_shim.cpp), which a child run loads with
// LD_PRELOAD to have one call of its C library held, failed or logged.

#include <string>
#include <vector>

#include "support/process.h"

namespace tinkra::testing {

struct Fault {
  // rename, renameat2 (only the renames with flags), fsync (of a file),
  // fsync-dir, fchmod, fsetxattr, create (an open with O_CREAT and O_EXCL),
  // tmpfile (one with O_TMPFILE) or unlinkat; empty to only log.
  std::string call;
  int error_number = 0;  // fail the call with this errno; 0: let it run
  int delay_ms = 0;      // wait this long first
  int skip = 0;          // let the first `skip` such calls through
  int times = 0;         // then act on `times` such calls; 0: on all
  std::string mark;      // a file created when the call is reached
  std::string log;       // a file that gets a line for every call seen
};

// Fails every call of a kind (or the first `times`) with `error_number`.
Fault failing(const std::string& call, int error_number, int times = 0);
// Lets the first `skip` calls of a kind through and fails the next one.
Fault failing_after(const std::string& call, int skip, int error_number);
// Holds the first call of a kind for `delay_ms`, creating `mark` first.
Fault holding(const std::string& call, int delay_ms, const std::string& mark);
// Changes nothing; logs the calls to `log`.
Fault logging(const std::string& log);

// A launch that loads the shim with `fault` into the child. Under
// AddressSanitizer the shim comes before the sanitizer's runtime, which the
// runtime is told to accept.
Launch with_fault(const Fault& fault);

}  // namespace tinkra::testing
