// disk_model_fs: a FUSE file system that shows a folder read-only and charges
// each request the time one disk head would take, so that a reading strategy
// can be judged for spinning disks (an external drive, a NAS) on any machine.
//
//   disk_model_fs [-o OPTIONS] BACKING MOUNTPOINT
//
//   seek_ms=8      what a seek costs, in milliseconds
//   mbps=150       the transfer rate, in MB/s (10^6 bytes)
//   report=FILE    where the figures go when it is unmounted
//   trace=FILE     a line for every request, in arrival order
//   sleep          sleep for what each request is charged, so that the wall
//                  time of a run means something; without it only the model
//                  time does, and runs are as fast as FUSE allows
//
// Which to use: how a reader's requests interleave depends on how fast they
// are answered (io_uring's workers race one another), so figures that stand
// for a disk come from a sleeping model (bench/disk-bench sleeps unless told
// not to); counting alone suits tests of what is asked, and quick looks.
//
// The head model, one request at a time in arrival order (one thread):
// - A read that starts where the last request (a read of the same file)
//   ended costs size / rate; any other read costs a seek more. A read at or
//   past the end of a file costs nothing and leaves the head where it was.
// - A metadata touch (getattr, which is also how a name is looked up;
//   readdir; readlink) costs a seek unless the last request was a touch in
//   the same folder (the folder a name lies in; for readdir the folder read).
// - Opening and closing cost nothing: the lookup before them read the inode.
//
// The report holds one "name value" line each: seconds (model time charged),
// seeks, reads, bytes, touches; the harness measures the wall time itself.
// Sleeping, a request is answered when the head would be done with it,
// counted from its arrival; the next is taken after that. A trace line is
// "MODEL WALL OP OFFSET SIZE seek|- PATH": the model seconds charged once the
// request is served, the wall seconds from mounting to when it was taken up;
// opens and releases are traced too, charged nothing.
//
// Caches as on a disk that was just attached: a fresh mount has a fresh
// superblock, so nothing read through an earlier mount of the same folder is
// in the page cache (tests check it). Within a mount, file contents stay
// cached (kernel_cache) and names and attributes never expire, as a real
// file system keeps its inodes; no readdirplus, so each name read from a
// folder is looked up when used. Requests are at most 128 KiB (max_read) and
// readahead is 128 KiB (max_readahead): a block device's default window.
//
// It runs in the foreground until stopped by SIGTERM (or SIGINT), `umount
// MOUNTPOINT` (root) or `fusermount3 -u MOUNTPOINT`, then writes the report
// and exits. It is ready once MOUNTPOINT is listed in /proc/self/mountinfo (a
// stat of it would be charged). Tests mount it through
// morvane::test::DiskModelFs (disk_model_fs.h); bench/disk-bench uses it too.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Options {
  double seek_ms = 8;
  double mbps = 150;
  char *report = nullptr;
  char *trace = nullptr;
  int sleep = 0;
  const char *backing = nullptr;
};

Options g_options;
int g_backing = -1;
std::FILE *g_trace = nullptr;

struct Figures {
  double seconds = 0;
  std::uint64_t seeks = 0;
  std::uint64_t reads = 0;
  std::uint64_t bytes = 0;
  std::uint64_t touches = 0;
} g_figures;

// Where the head is: past the end of a file's last read, in a folder's
// metadata, or nowhere yet.
struct Head {
  enum Kind { kNowhere, kData, kMeta } kind = kNowhere;
  std::string where; // the file or the folder
  std::uint64_t end = 0;
} g_head;

using Clock = std::chrono::steady_clock;
Clock::time_point g_mounted;

// A line of the trace, when one is kept: what the model has charged so far,
// when the request was taken up, and the request.
void Trace(Clock::time_point now, const char *what, std::string_view path, std::uint64_t offset,
           std::uint64_t size, const char *seek) {
  if (g_trace == nullptr) {
    return;
  }
  // Names may hold anything: the path comes last, its newlines escaped.
  std::string shown;
  for (const char c : path) {
    if (c == '\n' || c == '\\') {
      shown += '\\';
    }
    shown += c == '\n' ? 'n' : c;
  }
  std::fprintf(g_trace, "%.6f %.6f %s %llu %llu %s %s\n", g_figures.seconds,
               std::chrono::duration<double>(now - g_mounted).count(), what,
               static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size), seek,
               shown.c_str());
}

void Charge(Clock::time_point arrived, const char *what, std::string_view path,
            std::uint64_t offset, std::uint64_t size, bool seek) {
  const double seconds =
      (seek ? g_options.seek_ms / 1e3 : 0) + static_cast<double>(size) / (g_options.mbps * 1e6);
  g_figures.seconds += seconds;
  g_figures.seeks += seek ? 1 : 0;
  Trace(arrived, what, path, offset, size, seek ? "seek" : "-");
  if (g_options.sleep != 0) {
    // From the request's arrival: what serving it took here counts as disk time.
    std::this_thread::sleep_until(arrived + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(seconds)));
  }
}

void Touch(const char *what, std::string_view folder, std::string_view path) {
  ++g_figures.touches;
  const bool seek = !(g_head.kind == Head::kMeta && g_head.where == folder);
  g_head = {Head::kMeta, std::string(folder), 0};
  Charge(Clock::now(), what, path, 0, 0, seek);
}

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The backing folder's name for a path of ours ("/" is the folder itself).
const char *Backing(const char *path) {
  return path[1] == '\0' ? "." : path + 1;
}

void *Init(fuse_conn_info *conn, fuse_config *config) {
  g_mounted = Clock::now();
  conn->max_read = 128 << 10;
  conn->max_readahead = 128 << 10;
  conn->want &= ~FUSE_CAP_READDIRPLUS;
  config->kernel_cache = 1;
  config->entry_timeout = config->attr_timeout = config->negative_timeout = 1e6;
  config->no_rofd_flush = 1;
  return nullptr;
}

int GetAttr(const char *path, struct stat *st, fuse_file_info * /*file*/) {
  Touch("getattr", FolderOf(path), path);
  return ::fstatat(g_backing, Backing(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int ReadLink(const char *path, char *buffer, std::size_t size) {
  Touch("readlink", FolderOf(path), path);
  const ssize_t length = ::readlinkat(g_backing, Backing(path), buffer, size - 1);
  if (length < 0) {
    return -errno;
  }
  buffer[length] = '\0';
  return 0;
}

// The whole folder in one call (offsets of 0): libfuse serves the kernel's
// later requests for it from what it was given.
int ReadDir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t /*offset*/,
            fuse_file_info * /*file*/, fuse_readdir_flags /*flags*/) {
  Touch("readdir", path, path);
  const int fd = ::openat(g_backing, Backing(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    return -error;
  }
  while (const dirent *entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = DTTOIF(entry->d_type);
    fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags{});
  }
  ::closedir(dir);
  return 0;
}

int Open(const char *path, fuse_file_info *file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) {
    return -EROFS;
  }
  const int fd = ::openat(g_backing, Backing(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -errno;
  }
  file->fh = static_cast<std::uint64_t>(fd);
  Trace(Clock::now(), "open", path, 0, 0, "-");
  return 0;
}

int Read(const char *path, char *buffer, std::size_t size, off_t offset, fuse_file_info *file) {
  const Clock::time_point arrived = Clock::now();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(file->fh), buffer + done, size - done,
                              offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -errno;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ++g_figures.reads;
  if (done == 0) {
    Trace(arrived, "read", path, static_cast<std::uint64_t>(offset), 0, "-");
  } else {
    const auto begin = static_cast<std::uint64_t>(offset);
    const bool seek = !(g_head.kind == Head::kData && g_head.where == path && g_head.end == begin);
    g_head = {Head::kData, path, begin + done};
    g_figures.bytes += done;
    Charge(arrived, "read", path, begin, done, seek);
  }
  return static_cast<int>(done);
}

int Release(const char *path, fuse_file_info *file) {
  Trace(Clock::now(), "release", path, 0, 0, "-");
  ::close(static_cast<int>(file->fh));
  return 0;
}

void Destroy(void * /*data*/) {
  if (g_trace != nullptr) {
    std::fclose(g_trace);
  }
  if (g_options.report == nullptr) {
    return;
  }
  std::FILE *out = std::fopen(g_options.report, "w");
  if (out == nullptr) {
    std::perror(g_options.report);
    return;
  }
  std::fprintf(out, "seconds %.6f\nseeks %llu\nreads %llu\nbytes %llu\ntouches %llu\n",
               g_figures.seconds, static_cast<unsigned long long>(g_figures.seeks),
               static_cast<unsigned long long>(g_figures.reads),
               static_cast<unsigned long long>(g_figures.bytes),
               static_cast<unsigned long long>(g_figures.touches));
  std::fclose(out);
}

const fuse_opt kOptions[] = {
    {"seek_ms=%lf", offsetof(Options, seek_ms), 1}, {"mbps=%lf", offsetof(Options, mbps), 1},
    {"report=%s", offsetof(Options, report), 1},    {"trace=%s", offsetof(Options, trace), 1},
    {"sleep", offsetof(Options, sleep), 1},         FUSE_OPT_END};

// The first bare argument is the backing folder; the mount point stays.
int TakeBacking(void *data, const char *arg, int key, fuse_args * /*args*/) {
  auto *options = static_cast<Options *>(data);
  if (key == FUSE_OPT_KEY_NONOPT && options->backing == nullptr) {
    options->backing = arg;
    return 0;
  }
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &g_options, kOptions, TakeBacking) != 0) {
    return 2;
  }
  if (g_options.backing == nullptr || args.argc != 2 || g_options.mbps <= 0 ||
      g_options.seek_ms < 0) {
    std::fprintf(stderr,
                 "usage: %s [-o seek_ms=MS,mbps=MB_S,report=FILE,trace=FILE,sleep] "
                 "BACKING MOUNTPOINT\n",
                 argv[0]);
    return 2;
  }
  g_backing = ::open(g_options.backing, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (g_backing < 0) {
    std::perror(g_options.backing);
    return 1;
  }
  if (g_options.trace != nullptr && (g_trace = std::fopen(g_options.trace, "w")) == nullptr) {
    std::perror(g_options.trace);
    return 1;
  }
  ::prctl(PR_SET_TIMERSLACK, 1UL); // sleeps of a few ms, thousands of them
  // Foreground, one thread, read-only, requests of 128 KiB at most.
  for (const char *arg : {"-f", "-s", "-oro,fsname=disk_model,max_read=131072"}) {
    fuse_opt_add_arg(&args, arg);
  }
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  operations.destroy = Destroy;
  const int status = fuse_main(args.argc, args.argv, &operations, nullptr);
  fuse_opt_free_args(&args);
  return status == 0 ? 0 : 1;
}
