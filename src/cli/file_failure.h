#pragma once
// Why a file could not be opened, read or written, for a front end that says
// more than the console's fixed texts: a short description and the system's
// error number.

#include <string>

namespace tinkra {

struct OpenFailure {
  // For example "cannot create a temporary file in /music"; empty when
  // nothing failed.
  std::string what;
  int error_number = 0;  // the errno value; 0 when the system gave none
};

}  // namespace tinkra
