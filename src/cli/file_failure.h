#pragma once
// Why a file could not be opened, written, flushed, given its metadata or
// renamed into place, for a front end that says more than the console's
// fixed texts: a short description and the system's error number.

#include <string>

namespace tinkra {

struct FileFailure {
  // For example "cannot create a temporary file in /music" or "cannot
  // rename the temporary file to song.WAV"; empty when nothing failed.
  std::string what;
  int error_number = 0;  // the errno value; 0 when the system gave none
};

}  // namespace tinkra
