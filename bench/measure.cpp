// Runs a command several times and prints the median wall time in seconds,
// the largest peak resident memory in KiB, from the kernel's own count, and
// the median processor time (user and system) in seconds.
//   measure RUNS CLEAN_FILE -- COMMAND ARGS...
// CLEAN_FILE is removed before every run, so that each run writes a new file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: measure RUNS CLEAN_FILE -- COMMAND...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  const char* clean = argv[2];
  std::vector<double> times;
  std::vector<double> cpu;  // user + system seconds
  long peak_kib = 0;
  for (int i = 0; i < runs; ++i) {
    unlink(clean);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      FILE* quiet = std::freopen("/dev/null", "w", stdout);
      (void)quiet;
      execvp(argv[4], argv + 4);
      _exit(127);
    }
    int status = 0;
    struct rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "measure: the command failed\n");
      return 1;
    }
    times.push_back(std::chrono::duration<double>(end - start).count());
    cpu.push_back(usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                  usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%.4f %ld %.4f\n", times[times.size() / 2], peak_kib,
              cpu[cpu.size() / 2]);
  return 0;
}
