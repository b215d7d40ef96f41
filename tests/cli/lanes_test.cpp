// morvane-md5sum digests regular files side by side in lanes. Against the
// system's md5sum, byte for byte: files of the sizes where blocks, padding
// and chunks meet, more of them than any kernel has lanes, through each
// multi-lane kernel this CPU runs, hashing and checking, with one thread and
// two; and a FIFO and standard input among the files, read in their turn.
#include "md5_backend.h"
#include "run_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using morvane::test::Launch;
using morvane::test::Outcome;
using morvane::test::RandomBytes;
using morvane::test::RunProgram;
using morvane::test::TempDir;

std::vector<std::string> Kernels() {
  std::vector<std::string> names;
  for (const auto &kernel : morvane::digest::AllLanesKernels()) {
    if (kernel.supported()) {
      names.emplace_back(kernel.name);
    }
  }
  return names;
}

Outcome RunAs(const std::string &program, const std::vector<std::string> &args,
              const std::string &dir, const std::string &kernel = "", const std::string &input = "",
              const std::string &output_file = "") {
  Launch launch{program, {"md5sum"}, dir,        {"LC_ALL=C", "PATH=/usr/bin:/bin"},
                input,   "",         output_file};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  if (!kernel.empty()) {
    launch.env.push_back("MORVANE_MD5_LANES=" + kernel);
  }
  return RunProgram(launch);
}

std::vector<std::string> With(std::vector<std::string> first,
                              const std::vector<std::string> &rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

class Lanes : public testing::Test {
protected:
  // Sizes around a block, the padding, the 64 KiB chunk and the buffer a
  // block past it, a few MiB, then random ones: 150 files in all.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    std::vector<std::size_t> sizes = {0,     1,      119,    120,    127,          128,   4095,
                                      4096,  4097,   65535,  65536,  65537,        65599, 65600,
                                      65601, 131072, 131136, 131137, (3 << 20) + 5};
    for (std::size_t size = 55; size <= 65; ++size) {
      sizes.push_back(size);
    }
    const std::vector<std::uint8_t> random = RandomBytes(150, 3);
    while (sizes.size() < 150) {
      sizes.push_back(std::size_t{random[sizes.size()]} * 997);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::vector<std::uint8_t> bytes = RandomBytes(sizes[i], i);
      std::array<char, 24> name{};
      std::snprintf(name.data(), name.size(), "f%zu", i);
      files_.emplace_back(name.data());
      dir_->Write(files_.back(), std::string(bytes.begin(), bytes.end()));
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Dir() { return dir_->path().string(); }

  static std::unique_ptr<TempDir> dir_;
  static std::vector<std::string> files_;
};

std::unique_ptr<TempDir> Lanes::dir_;
std::vector<std::string> Lanes::files_;

TEST_F(Lanes, EveryKernelGivesMd5sumsBytes) {
  const Outcome hashed = RunAs(SYSTEM_MD5SUM, files_, Dir());
  ASSERT_EQ(hashed.status, 0);
  dir_->Write("list.md5", hashed.out);
  const Outcome checked = RunAs(SYSTEM_MD5SUM, {"-c", "list.md5"}, Dir());
  for (const std::string &kernel : Kernels()) {
    for (const char *jobs : {"1", "2"}) {
      SCOPED_TRACE(kernel + " -j " + jobs);
      const Outcome ours = RunAs(MORVANE_MD5SUM, With({"-j", jobs}, files_), Dir(), kernel);
      EXPECT_EQ(ours.out, hashed.out);
      EXPECT_EQ(ours.err, "");
      EXPECT_EQ(ours.status, 0);
      const Outcome check = RunAs(MORVANE_MD5SUM, {"-j", jobs, "-c", "list.md5"}, Dir(), kernel);
      EXPECT_EQ(check.out, checked.out);
      EXPECT_EQ(check.status, 0);
    }
  }
}

// Writes `text` into the FIFO at `path` for one reader, once `ready` says so
// (or after a deadline, so that a test fails rather than hangs), as soon as
// a reader has it open.
class FifoWriter {
public:
  FifoWriter(
      std::string path, std::string text, std::function<bool()> ready = [] { return true; })
      : thread_([this, path = std::move(path), text = std::move(text), ready = std::move(ready)] {
          Write(path, text, ready);
        }) {}
  FifoWriter(const FifoWriter &) = delete;
  FifoWriter &operator=(const FifoWriter &) = delete;
  ~FifoWriter() { Join(); }

  // Once the reader is done: whether `ready` said so before the deadline.
  bool was_ready() {
    Join();
    return was_ready_;
  }

private:
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  void Write(const std::string &path, const std::string &text, const std::function<bool()> &ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = -1;
    for (;;) {
      const bool late = std::chrono::steady_clock::now() > deadline;
      was_ready_ = ready();
      // Opening for writing without blocking fails (ENXIO) while no one reads.
      if ((was_ready_ || late) && (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::fcntl(fd, F_SETFL, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  bool was_ready_ = false;
  std::thread thread_;
};

TEST_F(Lanes, FifoAndStandardInputKeepTheirPlaces) {
  const std::string fifo = Dir() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> first(files_.begin(), files_.begin() + 70);
  const std::vector<std::string> rest(files_.begin() + 70, files_.end());
  const std::vector<std::string> args = With(With(With(first, {"fifo"}), rest), {"-", "f3"});
  Outcome expected;
  {
    const FifoWriter writer(fifo, "through a FIFO");
    expected = RunAs(SYSTEM_MD5SUM, args, Dir(), "", "through a pipe");
  }
  for (const char *jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const FifoWriter writer(fifo, "through a FIFO");
    const Outcome ours =
        RunAs(MORVANE_MD5SUM, With({"-j", jobs}, args), Dir(), "", "through a pipe");
    EXPECT_EQ(ours.out, expected.out);
    EXPECT_EQ(ours.status, 0);
  }
  ::unlink(fifo.c_str());
}

// A FIFO whose writer is slow to come holds back only what comes after it:
// the files before it are reported while it waits, as md5sum reports them.
TEST_F(Lanes, FilesBeforeAFifoAreReportedWhileItWaits) {
  const std::string fifo = Dir() + "/slow-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TempDir out;
  const std::string output = out.Write("out", "").string();
  const std::vector<std::string> before(files_.begin(), files_.begin() + 100);
  const std::vector<std::string> args = With(With(before, {"slow-fifo"}), {"f1", "f2"});
  const auto all_before_out = [&] {
    std::ifstream stream(output);
    return std::count(std::istreambuf_iterator<char>(stream), {}, '\n') >= 100;
  };
  const auto run = [&](const std::string &program, const std::vector<std::string> &extra) {
    std::ofstream(output, std::ios::trunc).close();
    FifoWriter writer(fifo, "late", all_before_out);
    const Outcome outcome = RunAs(program, With(extra, args), Dir(), "", "", output);
    EXPECT_TRUE(writer.was_ready()) << program << " reported the files before the FIFO late";
    EXPECT_EQ(outcome.status, 0);
    std::ifstream stream(output, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  };
  const std::string expected = run(SYSTEM_MD5SUM, {});
  for (const char *jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    EXPECT_EQ(run(MORVANE_MD5SUM, {"-j", jobs}), expected);
  }
  ::unlink(fifo.c_str());
}

} // namespace
