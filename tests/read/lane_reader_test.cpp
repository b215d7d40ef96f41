// The reader behind each of morvane-md5sum's threads: regular files go side
// by side into lanes, and are digested as read even when they change
// meanwhile; other inputs wait until the lanes are empty and are read whole.
// Each test runs with the requests batched through io_uring (where the
// kernel allows it) and with a system call each.
#include "lane_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using morvane::read::LaneReader;
using morvane::read::Outcome;
using morvane::read::ReadControl;
using morvane::read::ReadRules;
using morvane::read::Request;
using morvane::test::RandomBytes;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

// Small, so that a few KiB make several chunks.
constexpr std::size_t kChunk = 4096;

struct Read {
  std::string name;
  Outcome input;
};

class Reader {
public:
  explicit Reader(LaneReader::Io io, std::size_t chunk = kChunk, ReadRules rules = {})
      : rules_(rules), reader_(chunk, &control_, io) {}

  ReadControl &control() { return control_; }

  LaneReader &operator*() { return reader_; }
  LaneReader *operator->() { return &reader_; }

  void Take(const std::string &name) {
    requests_.push_back(std::make_unique<Request>(Request{name, rules_, {}}));
    reader_.Take(*requests_.back(), requests_.size() - 1);
  }

  // Works until every request taken is done; what each gave, in the order
  // they finished.
  const std::vector<Read> &Finish() {
    for (int rounds = 0; done_.size() < requests_.size() && rounds < 100000; ++rounds) {
      reader_.Work(done_);
    }
    for (const std::uint64_t tag : done_) {
      reads_.push_back({requests_.at(tag)->name, requests_.at(tag)->outcome});
    }
    return reads_;
  }

  // Works once; the jobs finished meanwhile are given back by Finish.
  void Work() { reader_.Work(done_); }
  // Works until the first bytes are read.
  void ReadSome() {
    for (int rounds = 0; control_.bytes.load() == 0 && rounds < 100000; ++rounds) {
      Work();
    }
  }

private:
  ReadRules rules_;
  ReadControl control_;
  LaneReader reader_;
  std::vector<std::unique_ptr<Request>> requests_;
  std::vector<std::uint64_t> done_;
  std::vector<Read> reads_;
};

class LaneReaderTest : public testing::TestWithParam<LaneReader::Io> {};

std::string Text(std::size_t size, std::uint64_t seed) {
  const std::vector<std::uint8_t> bytes = RandomBytes(size, seed);
  return {bytes.begin(), bytes.end()};
}

TEST_P(LaneReaderTest, RegularFilesShareTheLanesOtherInputsWaitForThem) {
  const TempDir dir;
  const std::string big = Text(3 * kChunk + 1, 1);
  const std::string a = dir.Write("a", big).string();
  const std::string b = dir.Write("b", "").string();
  const std::string c = dir.Write("c", "abc").string();
  const std::string absent = (dir.path() / "absent").string();
  const std::string folder = (dir.path() / "folder").string();
  std::filesystem::create_directory(folder);

  Reader reader(GetParam());
  const std::size_t room = reader->Room();
  EXPECT_GE(room, reader->Lanes());
  for (const std::string &name : {a, b, c, absent, folder, std::string("/dev/null")}) {
    reader.Take(name);
  }
  EXPECT_EQ(reader->Room(), room - 6); // held until looked up
  // A device could wait for ever: once it is found, nothing more is taken
  // until it is read, after the files taken before it.
  for (int rounds = 0; reader->Room() != 0 && rounds < 1000; ++rounds) {
    reader.Work();
  }
  EXPECT_EQ(reader->Room(), 0u);

  const std::vector<Read> &reads = reader.Finish();
  ASSERT_EQ(reads.size(), 6u);
  EXPECT_EQ(reads.back().name, "/dev/null");
  std::map<std::string, Outcome> by_name;
  for (const Read &read : reads) {
    by_name[read.name] = read.input;
  }
  // Those that fail at once, in md5sum's words.
  EXPECT_EQ(by_name[absent].error, "No such file or directory");
  EXPECT_EQ(by_name[folder].error, "Is a directory");
  for (const auto &[name, text] :
       std::map<std::string, std::string>{{a, big}, {b, ""}, {c, "abc"}, {"/dev/null", ""}}) {
    EXPECT_EQ(by_name[name].error, "") << name;
    EXPECT_EQ(by_name[name].digest, ReferenceMd5(text)) << name;
    EXPECT_EQ(by_name[name].size, text.size()) << name;
  }
  EXPECT_EQ(reader->Room(), room);
}

// A file is digested as read, up to where a read finds its end, whatever
// size it had when opened: as md5sum reads it. The change comes after the
// first chunk is read.
TEST_P(LaneReaderTest, FilesAreDigestedAsRead) {
  const struct {
    const char *id;
    std::size_t size;
    std::size_t grow_by = 0;
    std::size_t cut_to = SIZE_MAX;
    std::size_t digested = SIZE_MAX; // bytes of the final contents; all when SIZE_MAX
  } cases[] = {
      {"WholeChunks", 4 * kChunk},
      {"WholeChunksAndABlock", kChunk + 64},
      {"AfterOneChunk", kChunk + 1},
      {"Grows", 3 * kChunk + 10, 5000},
      {"GrowsFromAWholeChunk", 2 * kChunk, kChunk},
      {"Shrinks", 5 * kChunk, 0, 2 * kChunk + 7},
      {"ShrinksBelowWhatWasRead", 3 * kChunk, 0, 100, kChunk},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.id);
    const TempDir dir;
    std::string text = Text(row.size, 7);
    const std::string path = dir.Write("f", text).string();
    Reader reader(GetParam());
    reader.Take(path);
    reader.ReadSome();
    std::string digested = text;
    if (row.grow_by != 0) {
      const std::string more = Text(row.grow_by, 8);
      std::ofstream(path, std::ios::binary | std::ios::app) << more;
      digested += more;
    }
    if (row.cut_to != SIZE_MAX) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(row.cut_to)), 0);
      digested.resize(row.cut_to);
    }
    if (row.digested != SIZE_MAX) {
      digested = text.substr(0, row.digested);
    }
    const std::vector<Read> &reads = reader.Finish();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].input.error, "");
    EXPECT_EQ(reads[0].input.digest, ReferenceMd5(digested));
  }
}

// Files under /proc say they hold nothing and hold something.
TEST_P(LaneReaderTest, FileWhoseSizeSaysNothing) {
  std::ifstream stream("/proc/version", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(stream), {}};
  ASSERT_FALSE(text.empty());
  Reader reader(GetParam(), 64); // a chunk smaller than the file
  reader.Take("/proc/version");
  const std::vector<Read> &reads = reader.Finish();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].input.digest, ReferenceMd5(text));
}

// Names from a list that came from elsewhere: nothing but a regular file is
// opened, so that a FIFO with no writer or an endless device cannot hold the
// run up. A folder is still md5sum's "Is a directory".
TEST_P(LaneReaderTest, RegularOnlyOpensNothingElse) {
  const TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  const std::string file = dir.Write("file", "abc").string();
  Reader reader(GetParam(), kChunk, {.regular_only = true});
  for (const std::string &name :
       {fifo, std::string("/dev/zero"), (dir.path() / "folder").string(), file}) {
    reader.Take(name);
  }
  const std::vector<Read> &reads = reader.Finish();
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].input.error, "not a regular file");
  EXPECT_EQ(reads[1].input.error, "not a regular file");
  EXPECT_EQ(reads[2].input.error, "Is a directory");
  EXPECT_EQ(reads[3].name, file);
  EXPECT_EQ(reads[3].input.digest, ReferenceMd5("abc"));
  EXPECT_EQ(reads[3].input.size, 3u);
  EXPECT_EQ(reader.control().bytes.load(), 3u);
}

// Once told to stop, the files being read and those taken later come back
// `stopped`, with nothing more read.
TEST_P(LaneReaderTest, StopsWhenTold) {
  const TempDir dir;
  const std::string big = dir.Write("big", Text(8 * kChunk, 3)).string();
  const std::string later = dir.Write("later", "abc").string();
  Reader reader(GetParam());
  reader.Take(big);
  reader.ReadSome();
  const std::uint64_t read = reader.control().bytes.load();
  EXPECT_GT(read, 0u);
  reader.control().stop = true;
  reader.Take(later);
  const std::vector<Read> &reads = reader.Finish();
  ASSERT_EQ(reads.size(), 2u);
  for (const Read &r : reads) {
    EXPECT_TRUE(r.input.stopped) << r.name;
    EXPECT_EQ(r.input.error, "") << r.name;
  }
  EXPECT_EQ(reader.control().bytes.load(), read);
}

INSTANTIATE_TEST_SUITE_P(LaneReader, LaneReaderTest,
                         testing::Values(LaneReader::Io::kBatched, LaneReader::Io::kCalls),
                         [](const auto &info) {
                           return info.param == LaneReader::Io::kBatched ? "Batched" : "Calls";
                         });

} // namespace
