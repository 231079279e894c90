// The floor of a conversion: writing the same number of bytes to a new file
// in 8192-byte blocks, with nothing computed.
//   write_floor BYTES FILE

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  unsigned long long left = std::strtoull(argv[1], nullptr, 10);
  static char block[8192];
  std::memset(block, 128, sizeof block);
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  while (left > 0) {
    size_t n = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
    if (write(fd, block, n) != static_cast<ssize_t>(n)) return 1;
    left -= n;
  }
  return close(fd) == 0 ? 0 : 1;
}
