// The digest of a whole file: one read-only view of the file, fed to the core
// straight from the mapped pages.
#include "md5_internal.h"
#include "uMd5.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::digest {
namespace {

std::string Quoted(const std::string &path) {
  return '"' + path + '"';
}

[[noreturn]] void ThrowSystem(const char *what, const std::string &path, int err) {
  const std::error_code code(err, std::generic_category());
  throw Md5FileError(std::string(what) + ' ' + Quoted(path) + ": " + code.message(), path, code);
}

class FileHandle {
public:
  explicit FileHandle(const std::string &path) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; the
    // type check that follows turns it away.
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      ThrowSystem("Cannot open", path, errno);
    }
  }
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;
  ~FileHandle() { ::close(fd_); }

  int fd() const { return fd_; }

private:
  int fd_ = -1;
};

struct stat Stat(int fd, const std::string &path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ThrowSystem("Cannot read", path, errno);
  }
  return st;
}

class FileView {
public:
  FileView(int fd, std::size_t size, const std::string &path) : size_(size) {
    void *addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      ThrowSystem("Cannot map", path, errno);
    }
    data_ = static_cast<const std::uint8_t *>(addr);
    // Only a hint: readahead in larger steps, drop pages behind the reader.
    ::madvise(addr, size, MADV_SEQUENTIAL);
  }
  FileView(const FileView &) = delete;
  FileView &operator=(const FileView &) = delete;
  ~FileView() { ::munmap(const_cast<std::uint8_t *>(data_), size_); }

  const std::uint8_t *data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  const std::uint8_t *data_ = nullptr;
  std::size_t size_;
};

// Reads to the end of what `fd` yields, from where it stands. The chunk is
// large enough that system calls cost next to nothing beside the digest, and
// small enough to stay in the CPU's cache from the copy to the digest.
void UpdateFromReads(MD5_CTX &ctx, int fd, const std::string &path) {
  std::uint8_t chunk[128 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) {
      return;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowSystem("Cannot read", path, errno);
    }
    MD5Update(ctx, chunk, static_cast<std::uint32_t>(n));
  }
}

// --- SIGBUS guard ----------------------------------------------------------
// A read from a mapped page that the file no longer backs raises SIGBUS. While
// a guarded read runs, a handler of ours turns such a fault inside the guarded
// range into a jump back to the guard; any other SIGBUS goes to the handler
// that was there before. The handler is installed by the first guard and the
// previous one restored by the last, so guards on several threads share it.

struct Guard {
  sigjmp_buf env;
  const std::uint8_t *begin;
  const std::uint8_t *end;
};

thread_local Guard *t_guard = nullptr;

std::mutex g_install_mutex;
int g_guards = 0;
struct sigaction g_previous {};

void PassOn(int sig, siginfo_t *info, void *context) {
  const struct sigaction &prev = g_previous;
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  } else {
    // Returning re-runs the faulting load, which now meets the default action.
    ::signal(sig, SIG_DFL);
  }
}

void OnSigbus(int sig, siginfo_t *info, void *context) {
  Guard *guard = t_guard;
  const auto *addr = static_cast<const std::uint8_t *>(info->si_addr);
  if (guard != nullptr && addr >= guard->begin && addr < guard->end) {
    siglongjmp(guard->env, 1);
  }
  PassOn(sig, info, context);
}

class HandlerInstall {
public:
  HandlerInstall() {
    const std::lock_guard lock(g_install_mutex);
    if (g_guards++ == 0) {
      struct sigaction action {};
      action.sa_sigaction = &OnSigbus;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, &g_previous);
    }
  }
  HandlerInstall(const HandlerInstall &) = delete;
  HandlerInstall &operator=(const HandlerInstall &) = delete;
  ~HandlerInstall() {
    const std::lock_guard lock(g_install_mutex);
    if (--g_guards == 0) {
      ::sigaction(SIGBUS, &g_previous, nullptr);
    }
  }
};

} // namespace

bool UpdateFromMapping(MD5_CTX &ctx, const std::uint8_t *data, std::size_t size) {
  const HandlerInstall install;
  Guard guard{};
  guard.begin = data;
  guard.end = data + size;
  // Nothing between here and the jump has a destructor to skip: the guard
  // covers plain computation over the mapped bytes.
  if (sigsetjmp(guard.env, 1) != 0) {
    t_guard = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  t_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  UpdateInPieces(ctx, data, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

namespace {

// Returns false, having read nothing, when the file's file system cannot map
// it (sysfs attributes, for one), so that the caller can read it instead.
bool UpdateFromMappedFile(MD5_CTX &ctx, int fd, const struct stat &st, const std::string &path) {
  if constexpr (sizeof(std::size_t) < sizeof(st.st_size)) {
    if (st.st_size > static_cast<off_t>(SIZE_MAX)) {
      ThrowSystem("Cannot map", path, EFBIG);
    }
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::optional<FileView> view;
  try {
    view.emplace(fd, size, path);
  } catch (const Md5FileError &error) {
    if (error.code() == std::errc::no_such_device) {
      return false;
    }
    throw;
  }
  bool whole = UpdateFromMapping(ctx, view->data(), size);
  // A file cut short inside its last page reads as zeros instead of
  // faulting; its new size gives it away.
  whole = whole && Stat(fd, path).st_size >= st.st_size;
  if (!whole) {
    throw Md5FileError(Quoted(path) + " changed while it was being read", path);
  }
  return true;
}

} // namespace
} // namespace morvane::digest

using namespace morvane::digest;

Md5Digest Md5OfFile(const std::string &path) {
  MD5_CTX ctx;
  MD5Init(ctx);
  {
    const FileHandle file(path);
    const struct stat st = Stat(file.fd(), path);
    if (!S_ISREG(st.st_mode)) {
      // A folder, FIFO, socket or device: reading one could block or never end.
      throw Md5FileError(Quoted(path) + " is not a regular file", path);
    }
    // Files such as those under /proc report a size of 0 yet yield bytes when
    // read; they, true empty files and files that cannot be mapped are read.
    if (st.st_size == 0 || !UpdateFromMappedFile(ctx, file.fd(), st, path)) {
      UpdateFromReads(ctx, file.fd(), path);
    }
  } // the view is unmapped, then the file closed, before the digest is taken
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

// A first form: the whole file in one piece, then a single report.
std::optional<Md5Digest> Md5OfFileWithProgress(const std::string &path,
                                               const Md5Progress &progress) {
  const Md5Digest digest = Md5OfFile(path);
  struct stat st {};
  const auto size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (progress && !progress(size, size)) {
    return std::nullopt;
  }
  return digest;
}

Md5Digest Md5OfDescriptor(int fd, const std::string &name) {
  MD5_CTX ctx;
  MD5Init(ctx);
  UpdateFromReads(ctx, fd, name);
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}
