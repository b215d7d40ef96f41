// The file digest: contents, the files it must refuse, and files that change
// under it.
#include "failing_fs.h"
#include "file_internal.h"
#include "mapped_file.h"
#include "md5_stream.h"
#include "test_support.h"
#include "uMd5.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using morvane::MD5_CTX;
using morvane::Md5Digest;
using morvane::Md5DigestToHex;
using morvane::Md5FileError;
using morvane::Md5FileHex;
using morvane::MD5Init;
using morvane::Md5OfDescriptor;
using morvane::Md5OfFile;
using morvane::Md5OfFileWithProgress;
using morvane::Md5Progress;

using morvane::digest::kSliceBytes;
using morvane::test::FailingFs;
using morvane::test::HeldOpen;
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

bool IsMapped(const std::string &path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(path)) {
      return true;
    }
  }
  return false;
}

// What Md5OfFileWithProgress reported and returned.
using Report = std::pair<std::uint64_t, std::uint64_t>; // done, total
struct ProgressRun {
  std::optional<Md5Digest> digest;
  std::vector<Report> reports;
  std::optional<Md5FileError> error;

  std::string Error() const { return error ? error->what() : "no error"; }
};

// Records every report; `go_on`, told how many came so far, answers them.
ProgressRun RunWithProgress(const std::string &path,
                            const std::function<bool(std::size_t)> &go_on = {}) {
  ProgressRun run;
  try {
    run.digest = Md5OfFileWithProgress(path, [&](std::uint64_t done, std::uint64_t total) {
      run.reports.emplace_back(done, total);
      return !go_on || go_on(run.reports.size());
    });
  } catch (const Md5FileError &error) {
    run.error = error;
  }
  return run;
}

// As the window runs it: on a worker thread.
ProgressRun RunOnWorker(const std::string &path,
                        const std::function<bool(std::size_t)> &go_on = {}) {
  ProgressRun run;
  std::thread([&] { run = RunWithProgress(path, go_on); }).join();
  return run;
}

// The reports a mapped file of `size` bytes gives: one after every slice.
std::vector<Report> SliceReports(std::uint64_t size) {
  std::vector<Report> reports;
  for (std::uint64_t done = kSliceBytes; done < size; done += kSliceBytes) {
    reports.emplace_back(done, size);
  }
  reports.emplace_back(size, size);
  return reports;
}

// The two ways to digest a file, which must agree in digest and in errors.
Md5Digest WithProgressToTheEnd(const std::string &path) {
  return Md5OfFileWithProgress(path, [](std::uint64_t, std::uint64_t) { return true; }).value();
}
const struct {
  const char *name;
  Md5Digest (*digest)(const std::string &);
} kFileDigests[] = {{"Md5OfFile", &Md5OfFile}, {"Md5OfFileWithProgress", &WithProgressToTheEnd}};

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
    // The size such a file reports means nothing: the end is what was read.
    const ProgressRun run = RunWithProgress(path);
    EXPECT_EQ(run.digest, ReferenceMd5(contents)) << path << ": " << run.Error();
    EXPECT_EQ(run.reports, SliceReports(contents.size())) << path;
  }
}

// The slices, one report after each, the last at the file's size; the same
// digest as in one piece. An empty file reports once, (0, 0).
TEST(Md5Progress, ReportsAfterEachSliceAndEndsAtTheSize) {
  const TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kSliceBytes - 1, kSliceBytes,
                                 kSliceBytes + 1, 2 * kSliceBytes + 100}) {
    const auto bytes = AsText(RandomBytes(size, size));
    const auto path = dir.Write("f", bytes).string();
    const ProgressRun run = RunOnWorker(path);
    ASSERT_TRUE(run.digest.has_value()) << size << " bytes: " << run.Error();
    EXPECT_EQ(*run.digest, ReferenceMd5(bytes)) << size << " bytes";
    EXPECT_EQ(*run.digest, Md5OfFile(path)) << size << " bytes";
    EXPECT_EQ(run.reports, SliceReports(size)) << size << " bytes";
  }
}

// A stop gives no digest and leaves neither the file open nor its view
// mapped, whether it comes between slices or at the last report.
TEST(Md5Progress, StopReleasesTheFileAndItsView) {
  const TempDir dir;
  const struct {
    std::uint64_t size;
    Report stopped_at;
    bool held_while_asked; // the file is still open and mapped at the stop
  } cases[] = {
      {3 * kSliceBytes, {kSliceBytes, 3 * kSliceBytes}, true},
      {1000, {1000, 1000}, false},
  };
  for (const auto &row : cases) {
    const auto path = SparseFile(dir, "f", static_cast<off_t>(row.size));
    bool held = false;
    const ProgressRun run = RunOnWorker(path, [&](std::size_t) {
      held = HeldOpen(path) && IsMapped(path);
      return false;
    });
    EXPECT_FALSE(run.digest.has_value()) << row.size << " bytes: " << run.Error();
    EXPECT_EQ(run.reports, std::vector<Report>{row.stopped_at}) << row.size << " bytes";
    EXPECT_EQ(held, row.held_while_asked) << row.size << " bytes";
    EXPECT_FALSE(HeldOpen(path)) << row.size << " bytes";
    EXPECT_FALSE(IsMapped(path)) << row.size << " bytes";
  }
}

TEST(Md5File, RefusesWhatIsNotARegularFileAtOnce) {
  const TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A socket bound in the directory: never opened either.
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
      {socket_path, '"' + socket_path + "\" is not a regular file"},
      {(dir.path() / "missing").string(),
       "Cannot open \"" + (dir.path() / "missing").string() + "\": No such file or directory"},
  };
  for (const auto &row : cases) {
    for (const auto &[name, digest] : kFileDigests) {
      try {
        digest(row.path);
        ADD_FAILURE() << name << " digested " << row.path;
      } catch (const Md5FileError &error) {
        EXPECT_EQ(error.what(), row.message) << name;
        EXPECT_EQ(error.path(), row.path) << name;
      }
    }
  }
  ::close(sock);
}

// Storage that fails mid-file while the file keeps its size is an I/O error,
// not a change, mapped or read, on any thread; nothing stays open or mapped.
TEST(Md5File, StorageFailingMidFileIsAnInputOutputError) {
  const FailingFs fs;
  if (!fs.mounted()) {
    GTEST_SKIP() << fs.why_not();
  }
  const std::string path = fs.file();
  const std::string expected = "Cannot read \"" + path + "\": Input/output error";
  for (const auto &[name, digest] : kFileDigests) {
    try {
      digest(path);
      ADD_FAILURE() << name << " digested failing storage";
    } catch (const Md5FileError &error) {
      EXPECT_EQ(error.what(), expected) << name;
      EXPECT_EQ(error.code(), std::errc::io_error) << name;
    }
  }

  const ProgressRun run = RunOnWorker(path);
  ASSERT_TRUE(run.error.has_value()) << "no error on the worker thread";
  EXPECT_EQ(run.error->what(), expected);
  EXPECT_EQ(run.error->code(), std::errc::io_error);
  ASSERT_FALSE(run.reports.empty()); // the slices before the failing part
  EXPECT_LE(run.reports.back().first, FailingFs::kFailFrom);
  EXPECT_FALSE(HeldOpen(path));
  EXPECT_FALSE(IsMapped(path));

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  try {
    Md5OfDescriptor(fd, "failing");
    ADD_FAILURE() << "Md5OfDescriptor digested failing storage";
  } catch (const Md5FileError &error) {
    EXPECT_STREQ(error.what(), "Cannot read \"failing\": Input/output error");
    EXPECT_EQ(error.code(), std::errc::io_error);
  }
  ::close(fd);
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

// Past 4 GiB a 32-bit length would wrap: the whole file must still be fed,
// in one piece and in slices. The two run at once, sharing the page cache.
TEST(Md5Large, FileOfMoreThan4GiB) {
  const TempDir dir;
  const off_t size = (off_t{4} << 30) + 3;
  const auto path = SparseFile(dir, "big", size);
  ProgressRun sliced;
  std::thread worker([&] { sliced = RunWithProgress(path); });
  EXPECT_EQ(Md5FileHex(path), "4CA27E0AA2E7592739CA3DE160D1C3A6");
  worker.join();
  ASSERT_TRUE(sliced.digest.has_value()) << sliced.Error();
  EXPECT_EQ(Md5DigestToHex(*sliced.digest), "4CA27E0AA2E7592739CA3DE160D1C3A6");
  EXPECT_EQ(sliced.reports, SliceReports(size));
}

// One span of more than 4 GiB, which MD5Update's 32-bit length cannot take in
// one call: the value type feeds all of it.
TEST(Md5Large, ValueTakesASpanPast4GiB) {
  const TempDir dir;
  const std::size_t size = (std::size_t{4} << 30) + 3;
  const auto path = SparseFile(dir, "big", static_cast<off_t>(size));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void *view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(view, MAP_FAILED);
  const std::span bytes(static_cast<const std::byte *>(view), size);
  EXPECT_EQ(Md5DigestToHex(morvane::Md5().Update(bytes).Final()),
            "4CA27E0AA2E7592739CA3DE160D1C3A6");
  ::munmap(view, size);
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

// Digests `path` on a thread of its own. Until() waits for that digest's
// SIGBUS guard to show as the installed handler and says whether it did
// before the digest ended. It yields while it polls: under valgrind only one
// thread runs at a time, and a spinning poller would starve the digest.
class DigestOnAThread {
public:
  explicit DigestOnAThread(std::string path)
      : thread_([this, path = std::move(path)] {
          EXPECT_EQ(Md5FileHex(path).size(), 32u);
          done_ = true;
        }) {}
  DigestOnAThread(const DigestOnAThread &) = delete;
  DigestOnAThread &operator=(const DigestOnAThread &) = delete;
  ~DigestOnAThread() { Join(); }

  template <typename Installed> bool Until(Installed installed) {
    struct sigaction current {};
    while (!done_) {
      ::sigaction(SIGBUS, nullptr, &current);
      if (installed(current)) {
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  bool GuardSeen() {
    return Until([](const struct sigaction &now) { return (now.sa_flags & SA_SIGINFO) != 0; });
  }
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A host program may install a SIGBUS handler of its own at any time, also
// while a digest runs on another thread: once the digest is over, the host's
// handler must be the one installed, not the one the digest found.
TEST(Md5FileGuard, HandlerInstalledDuringADigestStays) {
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &original), 0);
  const TempDir dir;
  const auto path = SparseFile(dir, "big", off_t{64} << 20);
  DigestOnAThread digest(path);
  // Once the digest's guard is in place, the host installs its own.
  if (!digest.GuardSeen()) {
    GTEST_SKIP() << "the digest ended before its guard was seen";
  }
  struct sigaction host {};
  host.sa_handler = +[](int) {};
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(::sigaction(SIGBUS, &host, nullptr), 0);
  digest.Join();
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGBUS, &original, &current), 0);
  EXPECT_EQ(current.sa_handler, host.sa_handler);
}

// While a digest's guard is in place, a fault that is not the digest's (here
// on another thread, in a mapping of its own) goes to the handler the guard
// found, and that handler is back once the digest is over.
TEST(Md5FileGuard, OtherFaultsGoToTheHandlerThatWasThere) {
  static thread_local sigjmp_buf host_env;
  static std::atomic<int> host_calls{0};
  struct sigaction host {};
  host.sa_sigaction = +[](int, siginfo_t *, void *) {
    ++host_calls;
    siglongjmp(host_env, 1);
  };
  host.sa_flags = SA_SIGINFO;
  sigemptyset(&host.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGBUS, &host, &original), 0);

  const TempDir dir;
  const auto path = SparseFile(dir, "big", off_t{64} << 20);
  const auto cut = dir.Write("cut", AsText(RandomBytes(1 << 20, 8)));
  const int fd = ::open(cut.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void *view = ::mmap(nullptr, 1 << 20, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  ASSERT_EQ(::ftruncate(fd, 0), 0);

  DigestOnAThread digest(path);
  const bool seen = digest.Until(
      [&](const struct sigaction &now) { return now.sa_sigaction != host.sa_sigaction; });
  // The jump lands in this frame of its own, so nothing of the test's is
  // left clobbered by it.
  [view] {
    if (sigsetjmp(host_env, 1) == 0) {
      [[maybe_unused]] volatile std::uint8_t byte = *static_cast<volatile std::uint8_t *>(view);
      ADD_FAILURE() << "the cut page did not fault";
    }
  }();
  digest.Join();
  EXPECT_EQ(host_calls.load(), 1);
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGBUS, &original, &current), 0);
  EXPECT_EQ(current.sa_sigaction, host.sa_sigaction);
  ::munmap(view, 1 << 20);
  ::close(fd);
  if (!seen) {
    GTEST_SKIP() << "the digest ended before its guard was seen";
  }
}

// SIGBUS sent by kill() while a digest runs is no fault of the digest's: it
// ends the program as it would have without the guard.
TEST(Md5FileGuard, SentSignalStillEndsTheProgram) {
  const TempDir dir;
  const auto path = SparseFile(dir, "big", off_t{64} << 20);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGBUS, SIG_DFL); // a program that left it alone (sanitizers set their own)
    DigestOnAThread digest(path);
    // Should the digest end first, the signal meets the default action all
    // the same; the test then proves less, but proves nothing wrong.
    digest.GuardSeen();
    ::kill(::getpid(), SIGBUS);
    digest.Join();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
}

// On a worker thread, a file cut short between two slices faults in the next
// one: the message says it changed, and nothing stays open or mapped.
TEST(Md5FileGuard, FileCutShortBetweenSlicesOnAWorkerThread) {
  const TempDir dir;
  const auto path = dir.Write("f", AsText(RandomBytes(3 * kSliceBytes, 7))).string();
  const ProgressRun run = RunOnWorker(
      path, [&](std::size_t) { return ::truncate(path.c_str(), kSliceBytes / 2) == 0; });
  ASSERT_TRUE(run.error.has_value()) << "no error; " << run.reports.size() << " reports";
  EXPECT_STREQ(run.error->what(), ('"' + path + "\" changed while it was being read").c_str());
  EXPECT_FALSE(run.error->code());
  EXPECT_EQ(run.reports, std::vector<Report>({{kSliceBytes, 3 * kSliceBytes}}));
  EXPECT_FALSE(HeldOpen(path));
  EXPECT_FALSE(IsMapped(path));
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
