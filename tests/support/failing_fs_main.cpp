// failing_fs: a tiny FUSE file system whose one file fails, for tests of
// storage that fails mid-file.
//
//   failing_fs MOUNTPOINT [SIZE [FAIL_FROM]]
//
// Mounts a read-only file system on MOUNTPOINT (an empty folder) holding one
// file, `failing`, of SIZE bytes (default 8 MiB). Byte i of it is i % 251.
// Any read that reaches FAIL_FROM (default 4 MiB) or beyond fails with EIO,
// whether through read(2) or a mapped page (SIGBUS); its size never changes.
//
// It runs in the foreground until stopped. It is ready once
// MOUNTPOINT/failing exists; if mounting fails it exits with a message on
// standard error and status 1. Stop it with SIGTERM (or SIGINT): it unmounts
// and exits. `umount MOUNTPOINT` (root) or `fusermount3 -u MOUNTPOINT` stops it
// too. Tests start and stop it through morvane::test::FailingFs
// (failing_fs.h). Needs /dev/fuse, and root or the setuid fusermount3.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr const char *kFile = "/failing";

std::uint64_t g_size = std::uint64_t{8} << 20;
std::uint64_t g_fail_from = std::uint64_t{4} << 20;

int GetAttr(const char *path, struct stat *st, fuse_file_info * /*file*/) {
  *st = {};
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFile) == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(g_size);
    return 0;
  }
  return -ENOENT;
}

int ReadDir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t /*offset*/,
            fuse_file_info * /*file*/, fuse_readdir_flags /*flags*/) {
  if (std::strcmp(path, "/") != 0) {
    return -ENOENT;
  }
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, kFile + 1, nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int Open(const char *path, fuse_file_info *file) {
  if (std::strcmp(path, kFile) != 0) {
    return -ENOENT;
  }
  return (file->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

// A short read would tell the kernel the file ended there, so a request that
// reaches the failing part fails whole.
int Read(const char * /*path*/, char *buffer, std::size_t size, off_t offset,
         fuse_file_info * /*file*/) {
  const auto begin = static_cast<std::uint64_t>(offset);
  if (begin >= g_size) {
    return 0;
  }
  const std::uint64_t end = std::min<std::uint64_t>(g_size, begin + size);
  if (end > g_fail_from) {
    return -EIO;
  }
  for (std::uint64_t i = begin; i < end; ++i) {
    buffer[i - begin] = static_cast<char>(i % 251);
  }
  return static_cast<int>(end - begin);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s MOUNTPOINT [SIZE [FAIL_FROM]]\n", argv[0]);
    return 2;
  }
  if (argc > 2) {
    g_size = std::strtoull(argv[2], nullptr, 10);
  }
  if (argc > 3) {
    g_fail_from = std::strtoull(argv[3], nullptr, 10);
  }
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  // Foreground, one thread, read-only.
  std::string program = argv[0];
  std::string foreground = "-f";
  std::string single = "-s";
  std::string option = "-o";
  std::string read_only = "ro,fsname=failing_fs";
  std::string mountpoint = argv[1];
  char *args[] = {program.data(), foreground.data(), single.data(),
                  option.data(),  read_only.data(),  mountpoint.data()};
  return fuse_main(static_cast<int>(std::size(args)), args, &operations, nullptr) == 0 ? 0 : 1;
}
