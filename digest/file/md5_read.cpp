// The read loop: Md5OfDescriptor, files that cannot be mapped, and whatever
// else the project reads rather than maps (pipes, standard input).
#include "file_internal.h"
#include "md5_stream.h"

#include <cerrno>

#include <unistd.h>

namespace morvane::digest {

// The chunk is large enough that system calls cost next to nothing beside the
// digest, and small enough to stay in the CPU's cache from the copy to the
// digest.
std::optional<std::uint64_t> UpdateFromReads(MD5_CTX &ctx, int fd, const std::string &name,
                                             const ReadProgress &progress, std::uint64_t every) {
  std::uint8_t chunk[128 * 1024];
  std::uint64_t done = 0;
  std::uint64_t next_report = every;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowSystem("Cannot read", name, errno);
    }
    MD5Update(ctx, chunk, static_cast<std::uint32_t>(n));
    done += static_cast<std::uint64_t>(n);
    if (progress && done >= next_report) {
      if (!progress(done)) {
        return std::nullopt;
      }
      next_report = done + every;
    }
  }
  return done;
}

} // namespace morvane::digest

namespace morvane {

Md5Digest Md5OfDescriptor(int fd, const std::string &name) {
  MD5_CTX ctx;
  MD5Init(ctx);
  morvane::digest::UpdateFromReads(ctx, fd, name);
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

} // namespace morvane
