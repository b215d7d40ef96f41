// disk_model_fs, which bench/disk-bench's figures rest on, charges as one disk
// head: a seek for a read that does not go on from the last one and for a
// metadata touch outside the folder of the last, size / rate for every byte;
// requests of 128 KiB at most; nothing read stays cached into the next mount.
// Reads here are O_DIRECT where the requests must be exactly the reads made.
#include "disk_model_fs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using morvane::test::Disk;
using morvane::test::DiskFigures;
using morvane::test::DiskModelFs;
using morvane::test::RandomBytes;
using morvane::test::TempDir;

constexpr std::size_t kKiB = 1024;

class DiskModel : public testing::Test {
protected:
  static void SetUpTestSuite() {
    backing_ = std::make_unique<TempDir>();
    std::filesystem::create_directory(backing_->path() / "sub");
    for (const auto &[name, size] : kFiles) {
      const std::vector<std::uint8_t> bytes = RandomBytes(size, size);
      backing_->Write(name, std::string(bytes.begin(), bytes.end()));
    }
  }
  static void TearDownTestSuite() { backing_.reset(); }

  static inline const std::map<std::string, std::size_t> kFiles = {
      {"a", 512 * kKiB}, {"b", 512 * kKiB}, {"sub/c", 128 * kKiB}};
  static std::unique_ptr<TempDir> backing_;
};

std::unique_ptr<TempDir> DiskModel::backing_;

// A read of `size` bytes at `offset` of a file, or with no size a stat.
struct Step {
  const char *name;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Runs the steps, opening each file at its first read, and checks what was
// read against the backing file.
void Take(const DiskModelFs &fs, const std::filesystem::path &backing,
          const std::vector<Step> &steps) {
  std::map<std::string, int> open;
  const std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char *>(std::aligned_alloc(4096, 512 * kKiB)), &std::free);
  for (const Step &step : steps) {
    const std::string path = (fs.root() / step.name).string();
    if (step.size == 0) {
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << step.name;
      continue;
    }
    if (!open.contains(step.name)) {
      open[step.name] = ::open(path.c_str(), O_RDONLY | O_DIRECT);
      ASSERT_GE(open[step.name], 0) << step.name;
    }
    ASSERT_EQ(::pread(open[step.name], buffer.get(), step.size, static_cast<off_t>(step.offset)),
              static_cast<ssize_t>(step.size));
    std::string expected(step.size, '\0');
    const int file = ::open((backing / step.name).c_str(), O_RDONLY);
    ASSERT_EQ(::pread(file, expected.data(), step.size, static_cast<off_t>(step.offset)),
              static_cast<ssize_t>(step.size));
    ::close(file);
    EXPECT_EQ(expected, std::string(buffer.get(), step.size)) << step.name;
  }
  for (const auto &[name, fd] : open) {
    ::close(fd);
  }
}

TEST_F(DiskModel, ChargesAsOneHead) {
  const struct {
    const char *id;
    std::vector<Step> steps;
    DiskFigures figures; // seconds aside
    Disk disk = {};
  } cases[] = {
      // The lookup of a, then one seek for the whole file: the O_DIRECT
      // reads go to the model in requests of 128 KiB.
      {"Sequential",
       {{"a", 0, 256 * kKiB}, {"a", 256 * kKiB, 256 * kKiB}},
       {0, 2, 4, 512 * kKiB, 1}},
      // Every switch between files moves the head, lookups included.
      {"Interleaved",
       {{"a", 0, 128 * kKiB},
        {"b", 0, 128 * kKiB},
        {"a", 128 * kKiB, 128 * kKiB},
        {"b", 128 * kKiB, 128 * kKiB}},
       {0, 6, 4, 512 * kKiB, 2}},
      {"Backwards",
       {{"a", 128 * kKiB, 128 * kKiB}, {"a", 0, 128 * kKiB}},
       {0, 3, 2, 256 * kKiB, 1}},
      // a and b lie in one folder, as does sub; sub/c in another. Names are
      // looked up once a mount: the second stat of a reaches nothing.
      {"TouchesInOneFolder", {{"a"}, {"b"}, {"sub/c"}, {"a"}}, {0, 2, 0, 0, 4}},
      {"AnotherDisk", {{"a", 0, 512 * kKiB}}, {0, 2, 4, 512 * kKiB, 1}, {2, 100}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    DiskModelFs fs(backing_->path(), c.disk);
    if (!fs.mounted()) {
      GTEST_SKIP() << fs.why_not();
    }
    Take(fs, backing_->path(), c.steps);
    const DiskFigures figures = fs.Unmount();
    EXPECT_EQ(figures.seeks, c.figures.seeks);
    EXPECT_EQ(figures.reads, c.figures.reads);
    EXPECT_EQ(figures.bytes, c.figures.bytes);
    EXPECT_EQ(figures.touches, c.figures.touches);
    EXPECT_NEAR(figures.seconds,
                figures.seeks * c.disk.seek_ms / 1e3 + figures.bytes / (c.disk.mbps * 1e6), 2e-6);
  }
}

// Buffered reads, as every program makes them: the kernel's readahead sends
// requests of 128 KiB, a file read twice in one mount is read from the disk
// once, and the next mount of the same folder starts cold.
TEST_F(DiskModel, PageCacheLastsAsLongAsTheMount) {
  for (int mount = 0; mount < 2; ++mount) {
    SCOPED_TRACE(mount);
    DiskModelFs fs(backing_->path());
    if (!fs.mounted()) {
      GTEST_SKIP() << fs.why_not();
    }
    std::vector<char> buffer(1 << 20);
    for (int pass = 0; pass < 2; ++pass) {
      const int fd = ::open((fs.root() / "a").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      std::size_t total = 0;
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        total += static_cast<std::size_t>(n);
      }
      ::close(fd);
      EXPECT_EQ(total, 512 * kKiB);
    }
    const DiskFigures figures = fs.Unmount();
    EXPECT_EQ(figures.bytes, 512 * kKiB);
    EXPECT_EQ(figures.reads, 4u);
    EXPECT_EQ(figures.seeks, 2u);
  }
}

// Sleeping, the model takes at least what it charges: three seeks of 40 ms
// (sub, sub/c and its first read).
TEST_F(DiskModel, SleepingTakesTheTimeCharged) {
  const auto start = std::chrono::steady_clock::now();
  DiskModelFs fs(backing_->path(), {.seek_ms = 40, .mbps = 150, .sleep = true});
  if (!fs.mounted()) {
    GTEST_SKIP() << fs.why_not();
  }
  Take(fs, backing_->path(), {{"sub/c", 0, 128 * kKiB}});
  const DiskFigures figures = fs.Unmount();
  EXPECT_EQ(figures.seeks, 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::duration<double>(figures.seconds));
}

} // namespace
