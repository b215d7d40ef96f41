// The many-files path on file systems other than the one the tests run on:
// morvane-md5sum against md5sum, byte for byte (output, errors and status),
// over one small mixed tree on the disk model's FUSE mount (cold for each
// run, so every read goes through FUSE), the same taking the time it charges
// (a spinning disk's pace, which the reader meets with its slow pace), a
// tmpfs, and an overlay whose folders mix two tmpfs layers. Each file system is skipped, saying
// why, where it cannot be mounted.
#include "disk_model_fs.h"
#include "run_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>

namespace {

namespace fs = std::filesystem;
using morvane::test::DiskFigures;
using morvane::test::DiskModelFs;
using morvane::test::Launch;
using morvane::test::Outcome;
using morvane::test::RandomBytes;
using morvane::test::RunProgram;
using morvane::test::TempDir;

constexpr std::size_t kKiB = 1024;

// The tree's regular files, sorted as the walk sorts them (bytes), and what
// they hold in all.
struct Tree {
  TempDir dir;
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
};

Outcome Start(const std::string &program, const fs::path &dir, const std::vector<std::string> &args,
              const std::vector<std::string> &env = {}) {
  // Ours goes by md5sum's name, so that messages name the same program.
  Launch launch;
  launch.path = program;
  launch.argv = {"md5sum"};
  launch.dir = dir.string();
  launch.env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env.insert(launch.env.end(), env.begin(), env.end());
  return RunProgram(launch);
}

// Sizes on both sides of the 64 KiB chunk and of the buffer a block past it,
// a file bigger than a lane's budget, names md5sum escapes, nested folders,
// and more files than a thread has lanes. check.md5 verifies most of them,
// with one digest wrong and one file missing.
std::unique_ptr<Tree> MakeTree() {
  auto tree = std::make_unique<Tree>();
  const TempDir &dir = tree->dir;
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"empty", 0},
      {"s65535", 64 * kKiB - 1},
      {"s65536", 64 * kKiB},
      {"s65537", 64 * kKiB + 1},
      {"s65600", 64 * kKiB + 64},
      {"s65601", 64 * kKiB + 65},
      {"s131072", 128 * kKiB},
      {"big", 3 << 20},
      {"large", (5 << 20) + 3},   // read a piece at a time at a slow pace
      {"larger", (17 << 20) + 5}, // more than one piece
      {"with space", 100},
      {"new\nline", 200},
      {"back\\slash", 300},
      {"h\xc3\xa9llo", 400},
      {"sub/inner/deep", 70 * kKiB},
  };
  fs::create_directories(dir.path() / "sub/inner");
  fs::create_directory(dir.path() / "many");
  auto write = [&](const std::string &name, std::size_t size) {
    const std::vector<std::uint8_t> bytes = RandomBytes(size, tree->files.size());
    dir.Write(name, std::string(bytes.begin(), bytes.end()));
    tree->files.push_back(name);
    tree->bytes += size;
  };
  for (const auto &[name, size] : files) {
    write(name, size);
  }
  for (int i = 0; i < 100; ++i) {
    write("many/f" + std::to_string(i), static_cast<std::size_t>(i) * 1361);
  }

  std::vector<std::string> listed = tree->files;
  std::erase(listed, "big");
  std::string list = Start(SYSTEM_MD5SUM, dir.path(), listed).out;
  const std::size_t wrong = list.find("  s65536\n") - 32;
  list[wrong] = list[wrong] == '0' ? '1' : '0';
  list += "d41d8cd98f00b204e9800998ecf8427e  absent\n";
  dir.Write("check.md5", list);
  tree->files.emplace_back("check.md5");
  tree->bytes += list.size();
  std::sort(tree->files.begin(), tree->files.end());
  return tree;
}

// What each run is given: every file, with a missing one and a folder among
// them; the tree walked; the list checked.
struct Mode {
  const char *id;
  std::vector<std::string> ours;
  std::vector<std::string> md5sum;
  bool reads_all; // every file is read once
};

std::vector<Mode> Modes(const Tree &tree) {
  std::vector<std::string> named = tree.files;
  named.insert(named.begin() + 3, {"absent", "sub"});
  std::vector<std::string> walked;
  for (const std::string &file : tree.files) {
    walked.push_back("./" + file);
  }
  return {{"Files", named, named, true},
          {"Recursive", {"-r", "."}, walked, true},
          {"Check", {"-c", "check.md5"}, {"-c", "check.md5"}, false}};
}

// A mount the test made, undone when it goes.
class Mount {
public:
  Mount(const fs::path &target, const char *type, const std::string &options) : target_(target) {
    fs::create_directories(target);
    if (::mount(type, target.c_str(), type, 0, options.c_str()) != 0) {
      const int error = errno;
      why_not_ = std::string("cannot mount ") + type + ": " + std::strerror(error) +
                 (error == EPERM ? " (mounting needs root)" : "");
    }
  }
  ~Mount() {
    if (why_not_.empty() && ::umount2(target_.c_str(), 0) != 0) {
      ::umount2(target_.c_str(), MNT_DETACH);
    }
  }
  Mount(const Mount &) = delete;
  Mount &operator=(const Mount &) = delete;

  const std::string &why_not() const { return why_not_; }

private:
  fs::path target_;
  std::string why_not_;
};

enum class Kind { kDiskModel, kSpinningDisk, kTmpfs, kOverlay };

const char *NameOf(Kind kind) {
  switch (kind) {
  case Kind::kDiskModel:
    return "DiskModel";
  case Kind::kSpinningDisk:
    return "SpinningDisk";
  case Kind::kTmpfs:
    return "Tmpfs";
  case Kind::kOverlay:
    return "Overlay";
  }
  return "";
}

std::ostream &operator<<(std::ostream &os, Kind kind) {
  return os << NameOf(kind);
}

class FileSystems : public testing::TestWithParam<Kind> {
protected:
  static void SetUpTestSuite() { tree_ = MakeTree(); }
  static void TearDownTestSuite() { tree_.reset(); }

  static std::unique_ptr<Tree> tree_;
};

std::unique_ptr<Tree> FileSystems::tree_;

TEST_P(FileSystems, SameBytesAndStatusAsMd5sum) {
  const fs::path source = tree_->dir.path();
  const TempDir scratch;
  std::unique_ptr<Mount> tmpfs;
  std::unique_ptr<Mount> overlay;
  std::unique_ptr<DiskModelFs> model;
  fs::path root;
  // The disk model is mounted afresh for every run, so that nothing comes
  // from the page cache; the others keep their files there anyway.
  auto fresh = [&] {
    if (GetParam() == Kind::kDiskModel || GetParam() == Kind::kSpinningDisk) {
      model.reset();
      model = std::make_unique<DiskModelFs>(
          source, morvane::test::Disk{.sleep = GetParam() == Kind::kSpinningDisk});
      root = model->root();
    }
    return model == nullptr || model->mounted();
  };
  switch (GetParam()) {
  case Kind::kDiskModel:
  case Kind::kSpinningDisk:
    if (!fresh()) {
      GTEST_SKIP() << model->why_not();
    }
    break;
  case Kind::kTmpfs:
    root = scratch.path() / "tmpfs";
    tmpfs = std::make_unique<Mount>(root, "tmpfs", "mode=0755");
    if (!tmpfs->why_not().empty()) {
      GTEST_SKIP() << tmpfs->why_not();
    }
    fs::copy(source, root, fs::copy_options::recursive);
    break;
  case Kind::kOverlay: {
    // Every other file of many/ lies in the upper layer: that folder is
    // merged from both.
    const fs::path layers = scratch.path() / "layers";
    tmpfs = std::make_unique<Mount>(layers, "tmpfs", "mode=0755");
    if (!tmpfs->why_not().empty()) {
      GTEST_SKIP() << tmpfs->why_not();
    }
    fs::copy(source, layers / "lower", fs::copy_options::recursive);
    fs::create_directories(layers / "upper/many");
    fs::create_directories(layers / "work");
    for (int i = 0; i < 100; i += 2) {
      const std::string name = "many/f" + std::to_string(i);
      fs::rename(layers / "lower" / name, layers / "upper" / name);
    }
    root = layers / "merged";
    overlay = std::make_unique<Mount>(root, "overlay",
                                      "lowerdir=" + (layers / "lower").string() +
                                          ",upperdir=" + (layers / "upper").string() +
                                          ",workdir=" + (layers / "work").string());
    if (!overlay->why_not().empty()) {
      GTEST_SKIP() << overlay->why_not();
    }
    break;
  }
  }

  // At a spinning disk's pace, md5sum's answer comes from the tree itself
  // (the same bytes, the same names), and only the ring is tried: a slow
  // pace is a system call a request either way.
  const bool spinning = GetParam() == Kind::kSpinningDisk;
  std::vector<std::vector<std::string>> ios = {{}};
  if (!spinning) {
    ios.push_back({"MORVANE_MD5_IO=calls"});
  }
  for (const Mode &mode : Modes(*tree_)) {
    SCOPED_TRACE(mode.id);
    ASSERT_TRUE(fresh()) << model->why_not();
    const Outcome expected = Start(SYSTEM_MD5SUM, spinning ? source : root, mode.md5sum);
    ASSERT_NE(expected.out, "");
    for (const char *jobs : {"1", "2"}) {
      for (const std::vector<std::string> &io : ios) {
        SCOPED_TRACE(std::string("-j ") + jobs + (io.empty() ? "" : ", a call a request"));
        ASSERT_TRUE(fresh()) << model->why_not();
        std::vector<std::string> args = {"-j", jobs};
        args.insert(args.end(), mode.ours.begin(), mode.ours.end());
        const Outcome actual = Start(MORVANE_MD5SUM, root, args, io);
        EXPECT_EQ(actual.out, expected.out);
        EXPECT_EQ(actual.err, expected.err);
        EXPECT_EQ(actual.status, expected.status);
        if (model != nullptr && mode.reads_all) {
          // From the disk once each, and nothing else.
          EXPECT_EQ(model->Unmount().bytes, tree_->bytes);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(On, FileSystems,
                         testing::Values(Kind::kDiskModel, Kind::kSpinningDisk, Kind::kTmpfs,
                                         Kind::kOverlay),
                         [](const testing::TestParamInfo<Kind> &info) {
                           return std::string(NameOf(info.param));
                         });

} // namespace
