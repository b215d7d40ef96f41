// Reads each path given to its end into one reused 128 KiB buffer and digests
// nothing: what reading the files costs on one thread, the ceiling that
// bench/cli-bench sets beside morvane-md5sum and md5sum.
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  std::vector<char> buffer(std::size_t{128} << 10);
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : 0;
    while (fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    if (n < 0) {
      std::perror(argv[i]);
      status = 1;
    }
    if (fd >= 0) {
      ::close(fd);
    }
  }
  return status;
}
