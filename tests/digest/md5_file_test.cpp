// The file digest: contents, the files it must refuse, and files that change
// under it.
#include "md5_internal.h"
#include "md5_stream.h"
#include "test_support.h"
#include "uMd5.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using morvane::test::RandomBytes;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

constexpr const char *kEmptyHex = "D41D8CD98F00B204E9800998ECF8427E";

std::string AsText(const std::vector<std::uint8_t> &bytes) {
  return {bytes.begin(), bytes.end()};
}

// Creates a file of `size` bytes that are all holes: costs no disk space.
std::string SparseFile(const TempDir &dir, const std::string &name, off_t size) {
  std::string path = dir.Write(name, "").string();
  if (::truncate(path.c_str(), size) != 0) {
    throw std::runtime_error("cannot size " + path);
  }
  return path;
}

TEST(Md5File, DigestsTheWholeContents) {
  const TempDir dir;
  const std::string texts[] = {
      "",                                    // no mapping needed
      "abc",                                 // less than a block
      std::string(64, 'x'),                  // exactly one block
      AsText(RandomBytes((1 << 20) + 5, 4)), // many pages, a ragged end
  };
  for (const auto &text : texts) {
    const auto path = dir.Write("f", text).string();
    EXPECT_EQ(Md5FileHex(path), Md5DigestToHex(ReferenceMd5(text))) << text.size() << " bytes";
  }
  EXPECT_EQ(Md5FileHex(dir.Write("empty", "").string()), kEmptyHex);
}

// Files of the kernel's: /proc reports a size of 0 yet yields bytes, sysfs
// reports a size but cannot be mapped. Both are digested from what reading
// returns.
TEST(Md5File, KernelFilesAreDigestedFromWhatReadingReturns) {
  for (const std::string path : {"/proc/version", "/sys/kernel/notes"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // Containers may mount no sysfs; the rows before it have run.
      GTEST_SKIP() << path << " is not readable here";
    }
    const std::string contents{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(Md5FileHex(path), Md5DigestToHex(ReferenceMd5(contents))) << path;
  }
}

TEST(Md5File, RefusesWhatIsNotARegularFileAtOnce) {
  const TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A socket bound in the directory: open() on it fails with its own reason.
  const std::string socket_path = (dir.path() / "sock").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.path().string(), '"' + dir.path().string() + "\" is not a regular file"},
      {fifo, '"' + fifo + "\" is not a regular file"},      // no writer: must not wait for one
      {"/dev/zero", "\"/dev/zero\" is not a regular file"}, // would never end
      {socket_path, "Cannot open \"" + socket_path + "\": No such device or address"},
      {(dir.path() / "missing").string(),
       "Cannot open \"" + (dir.path() / "missing").string() + "\": No such file or directory"},
  };
  for (const auto &row : cases) {
    try {
      const std::string hex = Md5FileHex(row.path);
      ADD_FAILURE() << row.path << " gave " << hex;
    } catch (const Md5FileError &error) {
      EXPECT_EQ(error.what(), row.message);
      EXPECT_EQ(error.path(), row.path);
    }
  }
  ::close(sock);
}

// Runs Md5FileHex on `path` as an unprivileged user and returns the message.
std::string MessageAsNobody(const std::string &path) {
  int out[2];
  if (::pipe(out) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string message = "no error";
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      message = "cannot drop privileges";
    } else {
      try {
        message = "digest " + Md5FileHex(path);
      } catch (const Md5FileError &error) {
        message = error.what();
      }
    }
    [[maybe_unused]] const auto written = ::write(out[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string message;
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    message.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return message;
}

TEST(Md5File, UnreadableFileNamesPathAndReason) {
  const TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.Write("secret", "top secret").string();
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const std::string expected = "Cannot open \"" + path + "\": Permission denied";
  if (::geteuid() == 0) {
    EXPECT_EQ(MessageAsNobody(path), expected);
  } else {
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    try {
      Md5FileHex(path);
      ADD_FAILURE() << "an unreadable file was digested";
    } catch (const Md5FileError &error) {
      EXPECT_EQ(error.what(), expected);
      EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
  }
}

// Callers that open the file themselves may hand over pipes and folders too.
TEST(Md5Descriptor, ReadsStreamsAndWhatIsLeftOfAFile) {
  const TempDir dir;
  const auto path = dir.Write("f", "skip this|digest this");

  const int file = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::lseek(file, 10, SEEK_SET), 10);
  EXPECT_EQ(Md5OfDescriptor(file, "f"), ReferenceMd5("digest this"));
  ::close(file);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "piped", 5), 5);
  ::close(pipe_fds[1]);
  EXPECT_EQ(Md5OfDescriptor(pipe_fds[0], "-"), ReferenceMd5("piped"));
  ::close(pipe_fds[0]);

  const int folder = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(folder, 0);
  try {
    Md5OfDescriptor(folder, "dir");
    ADD_FAILURE() << "a folder was digested";
  } catch (const Md5FileError &error) {
    EXPECT_EQ(error.code(), std::errc::is_a_directory);
    EXPECT_STREQ(error.what(), "Cannot read \"dir\": Is a directory");
  }
  ::close(folder);
}

// Past 4 GiB a 32-bit length would wrap: the whole file must still be fed.
TEST(Md5Large, FileOfMoreThan4GiB) {
  const TempDir dir;
  const auto path = SparseFile(dir, "big", (off_t{4} << 30) + 3);
  EXPECT_EQ(Md5FileHex(path), "4CA27E0AA2E7592739CA3DE160D1C3A6");
}

// A mapped page whose file was cut away raises SIGBUS when read. The guard
// turns that into a false return, and leaves SIGBUS as it found it.
TEST(Md5FileGuard, FaultInMappingIsReportedAndHandlerRestored) {
  struct sigaction mine {};
  mine.sa_handler = +[](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGBUS, &mine, &before), 0);

  const TempDir dir;
  const auto path = dir.Write("shrinks", AsText(RandomBytes(1 << 20, 5)));
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void *view = ::mmap(nullptr, 1 << 20, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);

  MD5_CTX ctx;
  MD5Init(ctx);
  EXPECT_FALSE(
      morvane::digest::UpdateFromMapping(ctx, static_cast<const std::uint8_t *>(view), 1 << 20));
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGBUS, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
  ::munmap(view, 1 << 20);
  ::close(fd);
}

bool IsMapped(const std::string &path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(path)) {
      return true;
    }
  }
  return false;
}

// One thread cuts a file short while it is digested, once its mapping shows
// in /proc/self/maps, and another thread digests a stable file meanwhile: the
// first gets a clear error, the second its right digest every time.
TEST(Md5FileGuard, FileTruncatedWhileReadOnAnotherThread) {
  const TempDir dir;
  const auto shrinking = SparseFile(dir, "shrinking", off_t{256} << 20);
  const auto stable = dir.Write("stable", AsText(RandomBytes(8 << 20, 6))).string();
  const std::string stable_hex = Md5FileHex(stable);

  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      ASSERT_EQ(Md5FileHex(stable), stable_hex);
    }
  });
  std::thread cutter([&] {
    while (!done && !IsMapped(shrinking)) {
    }
    ASSERT_EQ(::truncate(shrinking.c_str(), 0), 0);
  });
  std::string outcome;
  try {
    outcome = Md5FileHex(shrinking);
  } catch (const Md5FileError &error) {
    outcome = error.what();
  }
  done = true;
  cutter.join();
  other.join();
  EXPECT_EQ(outcome, '"' + shrinking + "\" changed while it was being read");
}

} // namespace
