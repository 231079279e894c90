// The floor of a conversion: writing the same number of bytes to a new file
// with nothing computed, in blocks of BLOCK bytes (8192 unless given: the
// size the program once wrote in, before it gathered its writes).
//   write_floor BYTES FILE [BLOCK]

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  unsigned long long left = std::strtoull(argv[1], nullptr, 10);
  const unsigned long long size = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 8192;
  if (size == 0 || size > (1ull << 30)) return 2;
  std::vector<char> block(static_cast<std::size_t>(size), static_cast<char>(128));
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  while (left > 0) {
    size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) return 1;
    left -= n;
  }
  return close(fd) == 0 ? 0 : 1;
}
