// The reader behind each of morvane-md5sum's threads: regular files go side
// by side into lanes, and are digested as read even when they change
// meanwhile; other inputs wait until the lanes are empty and are read whole.
// Each test runs with the requests batched through io_uring (where the
// kernel allows it) and with a system call each.
#include "lane_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using morvane::read::Completion;
using morvane::read::FileIo;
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
  Reader(std::unique_ptr<FileIo> io, std::size_t chunk)
      : reader_(chunk, &control_, std::move(io)) {}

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

// The kernel's answers as a FileIo script makes them, over real system calls:
// a ring that stops taking requests, reads answered EAGAIN by a file system
// that cannot read without waiting, short reads, answers that come late.
struct Script {
  int broken_from_flush = 0; // from this Flush on, nothing is taken (0: never)
  bool eagain = false;       // reads of a file the reader did not open itself
  bool short_reads = false;  // at most half of what is asked
  int late = 0;              // answers held back for as many Flushes
  bool slow = false;         // every request waited for as long as a seek takes
  bool busy = false;         // the waits only: the reader's own reads are quick
};

class ScriptedIo final : public FileIo {
public:
  ScriptedIo(const Script &script, unsigned slots)
      : script_(script), inner_(morvane::read::MakeCallIo(slots)), adopted_(slots, false) {}

  int eagains = 0;

  std::size_t Room() const override { return inner_->Room(); }
  std::size_t Pending() const override { return inner_->Pending() + held_.size(); }
  void Stat(const char *path, struct statx *out, std::uint64_t tag) override {
    inner_->Stat(path, out, tag);
  }
  void OpenAndRead(const char *path, unsigned slot, std::span<std::uint8_t> buffer,
                   std::uint64_t open_tag, std::uint64_t read_tag) override {
    adopted_[slot] = false;
    inner_->OpenAndRead(path, slot, Shortened(buffer), open_tag, read_tag);
    Refuse(slot, read_tag);
  }
  void Read(unsigned slot, std::span<std::uint8_t> buffer, std::uint64_t offset,
            std::uint64_t tag) override {
    inner_->Read(slot, Shortened(buffer), offset, tag);
    Refuse(slot, tag);
  }
  void Close(unsigned slot) override { inner_->Close(slot); }
  void Adopt(unsigned slot, morvane::digest::UniqueFd file) override {
    adopted_[slot] = true;
    inner_->Adopt(slot, std::move(file));
  }
  std::chrono::nanoseconds TakeWaited() override {
    const std::chrono::nanoseconds waited = inner_->TakeWaited();
    return script_.slow || script_.busy ? std::chrono::seconds(1) : waited;
  }
  std::optional<std::chrono::nanoseconds> TimedRead(const std::string &path,
                                                    std::uint64_t offset) override {
    const std::optional<std::chrono::nanoseconds> took = inner_->TimedRead(path, offset);
    return script_.slow && took ? std::chrono::milliseconds(9) : took;
  }
  bool Flush(bool wait, std::vector<Completion> &done) override {
    if (script_.broken_from_flush != 0 && ++flushes_ >= script_.broken_from_flush) {
      return false;
    }
    std::vector<Completion> answers;
    if (!inner_->Flush(wait, answers)) {
      return false;
    }
    for (Completion &answer : answers) {
      if (eagain_tags_.erase(answer.tag) != 0) {
        answer.result = -EAGAIN;
        ++eagains;
      }
      held_.emplace_back(answer, script_.late);
    }
    for (auto held = held_.begin(); held != held_.end();) {
      if (held->second-- <= 0) {
        done.push_back(held->first);
        held = held_.erase(held);
      } else {
        ++held;
      }
    }
    return true;
  }

private:
  std::span<std::uint8_t> Shortened(std::span<std::uint8_t> buffer) const {
    return script_.short_reads ? buffer.first(std::max<std::size_t>(1, buffer.size() / 2)) : buffer;
  }
  void Refuse(unsigned slot, std::uint64_t tag) {
    if (script_.eagain && !adopted_[slot]) {
      eagain_tags_.insert(tag);
    }
  }

  Script script_;
  std::unique_ptr<FileIo> inner_;
  std::vector<bool> adopted_;
  std::set<std::uint64_t> eagain_tags_;
  std::deque<std::pair<Completion, int>> held_;
  int flushes_ = 0;
};

TEST(LaneReaderScripted, EveryFileDigestedWhateverTheKernelAnswers) {
  const struct {
    const char *id;
    Script script;
  } rows[] = {
      {"RingStopsTakingRequestsAtOnce", {.broken_from_flush = 1}},
      {"RingStopsTakingRequestsMidRun", {.broken_from_flush = 6}},
      {"ReadsThatWouldWaitAnswerEagain", {.eagain = true}},
      {"ShortReads", {.short_reads = true}},
      {"LateAnswers", {.late = 3}},
      {"AllAtOnce", {.broken_from_flush = 9, .eagain = true, .short_reads = true, .late = 2}},
      // Large files a piece at a time, the others as before.
      {"SlowStorage", {.slow = true}},
      // Reads waited for long, but the reader's own reads are quick: a busy
      // machine, not a disk head.
      {"BusyMachine", {.busy = true}},
      {"SlowStorageShortReads", {.short_reads = true, .slow = true}},
  };
  const TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  char name = 'a';
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 64, 3 * kChunk + 5, 9 * kChunk,
        5 * kMiB + 3, 16 * kMiB + 64, 33 * kMiB + 7}) {
    const std::string text = Text(size, size + 1);
    files.emplace_back(dir.Write(std::string(1, name++), text).string(), text);
  }
  for (const auto &row : rows) {
    SCOPED_TRACE(row.id);
    auto io = std::make_unique<ScriptedIo>(row.script, static_cast<unsigned>(LaneReader::Lanes()));
    ScriptedIo &scripted = *io;
    Reader reader(std::move(io), kChunk);
    for (const auto &[path, text] : files) {
      reader.Take(path);
    }
    const std::vector<Read> &reads = reader.Finish();
    ASSERT_EQ(reads.size(), files.size());
    std::map<std::string, Outcome> by_name;
    for (const Read &read : reads) {
      by_name[read.name] = read.input;
    }
    std::uint64_t total = 0;
    for (const auto &[path, text] : files) {
      EXPECT_EQ(by_name[path].error, "") << path;
      EXPECT_EQ(by_name[path].digest, ReferenceMd5(text)) << path;
      EXPECT_EQ(by_name[path].size, text.size()) << path;
      total += text.size();
    }
    EXPECT_EQ(reader.control().bytes.load(), total);
    if (row.script.eagain && row.script.broken_from_flush == 0) {
      EXPECT_GT(scripted.eagains, 0);
    }
    if (row.script.broken_from_flush != 0 || row.script.slow) {
      EXPECT_EQ(reader->io(), LaneReader::Io::kCalls);
    }
    if (row.script.busy) {
      EXPECT_FALSE(reader.control().slow.load());
    }
    if (row.script.slow) {
      EXPECT_TRUE(reader.control().slow.load());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LaneReader, LaneReaderTest,
                         testing::Values(LaneReader::Io::kBatched, LaneReader::Io::kCalls),
                         [](const auto &info) {
                           return info.param == LaneReader::Io::kBatched ? "Batched" : "Calls";
                         });

} // namespace
