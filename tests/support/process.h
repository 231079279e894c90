#pragma once
// Running the real tinkra binary in a temporary directory of the test's own.

#include <string>
#include <vector>

namespace tinkra::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names in the directory, "." and ".." left out, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended the process, 0 for none
};

// Runs tinkra with `args` (the program's name is added) in `dir`, with the
// default disposition for every signal.
RunResult run_tinkra_in(const TempDir& dir, const std::vector<std::string>& args);

// How a run is started, beyond its words.
struct Launch {
  std::vector<std::string> environment;  // NAME=value, added or replacing
  std::vector<int> ignored;  // signals ignored at start; all others default
  bool closed_standard = false;  // standard input and output closed
};

// Starts tinkra in `dir` as `launch` says, its output sent to files there
// (no core file is written there); returns its pid.
int start_tinkra(const TempDir& dir, const std::vector<std::string>& args,
                 const Launch& launch);
RunResult run_tinkra(const TempDir& dir, const std::vector<std::string>& args,
                     const Launch& launch);

// Starts tinkra in `dir` with its output sent to files there; returns its pid.
int start_tinkra_in(const TempDir& dir, const std::vector<std::string>& args);
// Runs tinkra with its standard input and output closed.
RunResult run_tinkra_closed(const TempDir& dir,
                            const std::vector<std::string>& args);
// Runs `script` with bash in `dir`, $TINKRA naming the program and standard
// input empty; the script may not hold a single quote.
RunResult run_shell_in(const TempDir& dir, const std::string& script);
// Waits for a process started with start_tinkra_in.
RunResult wait_tinkra(const TempDir& dir, int pid);

}  // namespace tinkra::testing
