/*
 * Spawns the tinkra binary or a shell script inside a test's directory and collects the output and
 * the way the process ended. Starting and waiting are separate steps, joined by the pid and by two
 * capture files in the directory, which the wait reads and then deletes. A directory can therefore
 * serve one run at a time. A start briefly changes the test process's own working directory, core
 * limit and signal dispositions, so other threads must not depend on these meanwhile.
 */
#include "support/process.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tinkra::testing {

namespace {

constexpr const char* kOutName = ".stdout";
constexpr const char* kErrName = ".stderr";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") +
                        "/tinkra-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so afterwards the pattern holds the path of the
  // directory it made.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is dropped instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  return slurp(file(name));
}

bool TempDir::exists(const std::string& name) const {
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  struct stat st{};
  return lstat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    std::string name = entry.path().filename().string();
    // The capture files exist while a run is going on; leaving them out shows a test just the
    // files that it or the run made.
    if (name != kOutName && name != kErrName) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// The parent's environment, with `extra` (NAME=value) added or replacing.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Whole names are compared, so an extra "HOME=/x" drops the parent's HOME entry but keeps one
    // called HOMEDIR.
    std::string name = text.substr(0, text.find('='));
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return e.substr(0, e.find('=')) == name;
    });
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

}  // namespace

int start_tinkra(const TempDir& dir, const std::vector<std::string>& args,
                 const Launch& launch) {
  std::vector<std::string> words{"tinkra"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, and those of envp into env, so neither vector may
  // change before posix_spawn has returned.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(launch.environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = dir.file(kOutName);
  std::string err = dir.file(kErrName);
  if (launch.closed_standard) {
    posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_addclose(&actions, 1);
    // Keep a .stdout file, empty, for wait_tinkra to read.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigfillset(&defaults);
  // An ignored disposition is inherited across exec; every other signal
  // starts at its default.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  std::vector<struct sigaction> saved(launch.ignored.size());
  // Spawn attributes can set a signal to its default but not to ignored, so the parent ignores
  // these itself until the child exists. Taking them out of the defaults set keeps the child from
  // resetting them.
  for (std::size_t i = 0; i < launch.ignored.size(); ++i) {
    sigdelset(&defaults, launch.ignored[i]);
    sigaction(launch.ignored[i], &ignore, &saved[i]);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The signal mask is inherited as well; an empty one keeps a signal blocked in the test from
  // staying blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // A signal that dumps core must not leave a core file among the test's
  // files; the limit is inherited.
  struct rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  struct rlimit no_core = core;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again.
  no_core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &no_core);

  // The child runs inside the test's directory so relative names land there.
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, TINKRA_BINARY, &actions, &attr, argv.data(),
                       envp.data());
  std::filesystem::current_path(cwd);
  setrlimit(RLIMIT_CORE, &core);
  // Restoring runs backwards so that a signal listed twice ends up right: its second saved entry
  // is already "ignored", and the first, which holds the original, is put back last.
  for (std::size_t i = launch.ignored.size(); i-- > 0;) {
    sigaction(launch.ignored[i], &saved[i], nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The result is checked only after everything has been restored, so that the exception does not
  // leave the test process in the child's settings.
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return pid;
}

int start_tinkra_in(const TempDir& dir, const std::vector<std::string>& args) {
  return start_tinkra(dir, args, Launch{});
}

RunResult wait_tinkra(const TempDir& dir, int pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = slurp(dir.file(kOutName));
  result.err = slurp(dir.file(kErrName));
  unlink(dir.file(kOutName).c_str());
  unlink(dir.file(kErrName).c_str());
  return result;
}

RunResult run_tinkra_in(const TempDir& dir,
                        const std::vector<std::string>& args) {
  return wait_tinkra(dir, start_tinkra_in(dir, args));
}

RunResult run_tinkra(const TempDir& dir, const std::vector<std::string>& args,
                     const Launch& launch) {
  return wait_tinkra(dir, start_tinkra(dir, args, launch));
}

RunResult run_tinkra_closed(const TempDir& dir,
                            const std::vector<std::string>& args) {
  Launch launch;
  launch.closed_standard = true;
  return run_tinkra(dir, args, launch);
}

}  // namespace tinkra::testing

namespace tinkra::testing {

RunResult run_shell_in(const TempDir& dir, const std::string& script) {
  dir.write(".stdin", "");
  // The single quotes carry $ and backquotes through sh unexpanded, for bash to interpret. The
  // redirections use relative names and take effect after the cd, so they land in the directory.
  // With exec, bash takes over the shell's process, and the status or signal collected is that of
  // bash itself.
  std::string command = "cd '" + dir.path() + "' && TINKRA='" + TINKRA_BINARY +
                        "' && export TINKRA && exec bash -c '" + script +
                        "' < .stdin > " + kOutName + " 2> " + kErrName;
  pid_t pid = fork();
  if (pid == 0) {
    // Pipes in the script need the default disposition of SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output copied from the test process; 127 is what
    // a shell reports for a command it cannot find.
    _exit(127);
  }
  RunResult result = wait_tinkra(dir, pid);
  unlink(dir.file(".stdin").c_str());
  return result;
}

}  // namespace tinkra::testing
