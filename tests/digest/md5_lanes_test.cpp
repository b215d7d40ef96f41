// The multi-lane engine, through every kernel this CPU runs: each digest
// must equal the one-stream digest of the same bytes, however the messages
// are cut into chunks and whenever their lanes are refilled.
#include "lanes_driver.h"
#include "md5_backend.h"
#include "md5_lanes.h"
#include "test_support.h"
#include "uMd5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morvane::Md5Digest;
using morvane::Md5DigestToHex;
using morvane::Md5Lanes;
using morvane::Md5StringHex;

namespace engine = morvane::digest;
using morvane::test::RandomBytes;
using State = Md5Lanes::State;

std::string RandomText(std::size_t size, std::uint64_t seed) {
  const auto bytes = RandomBytes(size, seed);
  return {bytes.begin(), bytes.end()};
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// How a caller feeds its messages: chunk sizes, its own memory or the lanes'
// buffers, and whether it leaves Hungry lanes waiting now and then.
struct Feeding {
  std::size_t (*chunk)(std::mt19937 &);
  bool buffers = false;
  bool lazy = false;
};

std::vector<Md5Digest> DigestAll(Md5Lanes &lanes, const std::vector<std::string> &messages,
                                 const Feeding &feeding) {
  struct Choices {
    const Feeding &feeding;
    std::mt19937 random{1};
    std::size_t Chunk() { return feeding.chunk(random); }
    bool Wait() { return feeding.lazy && random() % 3 == 0; }
    bool EndApart() { return random() % 4 == 0; }
    std::size_t Needing() { return random() % 12; }
  } choose{feeding};
  const std::vector<std::string_view> views(messages.begin(), messages.end());
  return morvane::test::DigestThroughLanes(lanes, views, choose, feeding.buffers);
}

void ExpectDigests(const std::vector<std::string> &messages,
                   const std::vector<Md5Digest> &digests) {
  ASSERT_EQ(digests.size(), messages.size());
  for (std::size_t m = 0; m < messages.size(); ++m) {
    EXPECT_EQ(Md5DigestToHex(digests[m]), Md5StringHex(messages[m]))
        << "message " << m << " of " << messages.size() << ", " << messages[m].size() << " bytes";
  }
}

std::size_t Whole(std::mt19937 & /*random*/) {
  return std::string::npos;
}

// A kernel and a number of its groups: every kernel the CPU runs, with every
// count of groups it takes (a portable group is one lane, and one lane alone
// goes through the one-stream path, so from two), and as the dispatcher sets
// it up.
struct Kernel {
  engine::LanesKernel id;
  std::string name;
  std::size_t groups;
};

void PrintTo(const Kernel &kernel, std::ostream *out) {
  *out << kernel.name;
}

std::vector<Kernel> Kernels() {
  std::vector<Kernel> kernels;
  for (const auto &info : engine::AllLanesKernels()) {
    if (!info.supported()) {
      continue;
    }
    for (std::size_t groups = info.width == 1 ? 2 : 1; groups <= info.max_groups; ++groups) {
      kernels.push_back({info.id, std::string(info.name) + "_" + std::to_string(groups), groups});
    }
    // As the dispatcher sets it up: few running lanes as scalar streams.
    kernels.push_back({info.id, std::string(info.name) + "_usual", 0});
  }
  return kernels;
}

class Md5LanesEveryKernel : public testing::TestWithParam<Kernel> {
protected:
  void SetUp() override { ASSERT_TRUE(engine::ForceLanesKernel(GetParam().id, GetParam().groups)); }
  void TearDown() override { engine::ForceLanesKernel(std::nullopt); }
};

// Around the padding's turning points (55 bytes leave room for the length,
// 56 to 63 push it into a block of its own) and past a block's end, each
// message whole in one chunk, or in chunks of the lanes' buffers, where the
// last is padded in place; the lanes finish at different times.
TEST_P(Md5LanesEveryKernel, LengthsAroundTheBlockEdge) {
  std::vector<std::string> messages;
  for (const std::size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 4095, 4096, 4097,
                                 4151, 4152, 4160, (1 << 20) + 3}) {
    messages.push_back(RandomText(size, size));
  }
  for (const bool buffers : {false, true}) {
    SCOPED_TRACE(buffers ? "in the lanes' buffers" : "in the caller's memory");
    Md5Lanes lanes(buffers ? 4096 + 64 : 0);
    ExpectDigests(messages, DigestAll(lanes, messages, {&Whole, buffers}));
  }
}

// More messages than lanes, exactly as many, fewer, and one.
TEST_P(Md5LanesEveryKernel, AnyNumberOfMessages) {
  Md5Lanes lanes;
  const std::size_t n = lanes.size();
  for (const std::size_t count : {3 * n + 1, n, n - 1, std::size_t{1}}) {
    std::mt19937 random(static_cast<std::uint32_t>(count));
    std::vector<std::string> messages;
    for (std::size_t m = 0; m < count; ++m) {
      messages.push_back(RandomText(random() % 3000, m));
    }
    ExpectDigests(messages, DigestAll(lanes, messages, {&Whole}));
  }
}

// Chunks of uneven sizes, block-aligned or not, empty ones among them; in the
// caller's memory or read into the lanes' own buffers; with lanes left
// Hungry for a while as their neighbours run on.
TEST_P(Md5LanesEveryKernel, UnevenChunks) {
  std::vector<std::string> messages;
  std::mt19937 sizes(7);
  for (std::size_t m = 0; m < 100; ++m) {
    messages.push_back(RandomText(sizes() % 5000, 100 + m));
  }
  const struct {
    const char *name;
    Feeding feeding;
  } rows[] = {
      {"any size", {[](std::mt19937 &r) -> std::size_t { return r() % 300; }}},
      {"whole blocks", {[](std::mt19937 &r) -> std::size_t { return 64 * (r() % 8); }}},
      {"one byte or a lot",
       {[](std::mt19937 &r) -> std::size_t { return r() % 2 != 0 ? 1 : 1000; }}},
      {"own buffers", {[](std::mt19937 &r) -> std::size_t { return r() % 400; }, true}},
      {"lazy refills", {[](std::mt19937 &r) -> std::size_t { return r() % 700; }, false, true}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Md5Lanes lanes(row.feeding.buffers ? 200 : 0);
    ExpectDigests(messages, DigestAll(lanes, messages, row.feeding));
  }
}

// Lanes of a register that run while a neighbour waits for its next chunk
// must leave the neighbour's state as it was.
TEST_P(Md5LanesEveryKernel, WaitingLaneKeepsItsState) {
  Md5Lanes lanes;
  ASSERT_GE(lanes.size(), 2u);
  const std::string waiting = RandomText(300, 1);
  const std::string running = RandomText(64000, 2);
  lanes.Feed(0, Bytes(waiting).first(128), false);
  for (std::size_t i = 1; i < lanes.size(); ++i) {
    lanes.Feed(i, Bytes(running), true);
  }
  while (lanes.state(1) != State::Done) {
    lanes.Run();
  }
  ASSERT_EQ(lanes.state(0), State::Hungry);
  lanes.Feed(0, Bytes(waiting).subspan(128), true);
  while (lanes.Busy()) {
    lanes.Run();
  }
  EXPECT_EQ(Md5DigestToHex(lanes.Take(0)), Md5StringHex(waiting));
  EXPECT_EQ(Md5DigestToHex(lanes.Take(1)), Md5StringHex(running));
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, Md5LanesEveryKernel, testing::ValuesIn(Kernels()),
                         [](const auto &info) { return info.param.name; });

// --- the contract --------------------------------------------------------

TEST(Md5LanesContract, StatesFollowTheMessage) {
  Md5Lanes lanes;
  const std::string text = RandomText(200, 3);
  EXPECT_EQ(lanes.state(0), State::Free);
  EXPECT_FALSE(lanes.Busy());
  lanes.Run(); // nothing Loaded: returns at once

  lanes.Feed(0, {}, false); // starts a message that waits for its bytes
  EXPECT_EQ(lanes.state(0), State::Hungry);
  EXPECT_FALSE(lanes.Busy());
  lanes.Feed(0, Bytes(text).first(100), false);
  EXPECT_EQ(lanes.state(0), State::Loaded);
  EXPECT_TRUE(lanes.Busy());
  lanes.Run();
  EXPECT_EQ(lanes.state(0), State::Hungry);
  lanes.Feed(0, {}, false);
  EXPECT_EQ(lanes.state(0), State::Hungry);
  lanes.Feed(0, Bytes(text).subspan(100), true);
  lanes.Run();
  EXPECT_EQ(lanes.state(0), State::Done);
  EXPECT_EQ(Md5DigestToHex(lanes.Take(0)), Md5StringHex(text));
  EXPECT_EQ(lanes.state(0), State::Free);
}

// Run(n) goes on past the first lanes that need the caller and names them
// all, in the order they changed: here the shortest messages first.
TEST(Md5LanesContract, RunNamesTheLanesThatChanged) {
  Md5Lanes lanes;
  ASSERT_GE(lanes.size(), 4u);
  const std::string text = RandomText(4000, 8);
  lanes.Feed(0, Bytes(text).first(3000), true);
  lanes.Feed(1, Bytes(text).first(1000), false);
  lanes.Feed(2, Bytes(text).first(100), true);
  lanes.Feed(3, Bytes(text).first(4000), true);
  const std::span<const std::size_t> first = lanes.Run(3);
  EXPECT_EQ(std::vector<std::size_t>(first.begin(), first.end()),
            (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(lanes.state(1), State::Hungry);
  EXPECT_EQ(lanes.state(3), State::Loaded);
  // Fewer left to change than asked for: it returns once none is Loaded.
  const std::span<const std::size_t> rest = lanes.Run(5);
  EXPECT_EQ(std::vector<std::size_t>(rest.begin(), rest.end()), std::vector<std::size_t>{3});
  EXPECT_TRUE(lanes.Run(1).empty());
  EXPECT_EQ(Md5DigestToHex(lanes.Take(2)), Md5StringHex(text.substr(0, 100)));
  EXPECT_EQ(Md5DigestToHex(lanes.Take(0)), Md5StringHex(text.substr(0, 3000)));
  EXPECT_EQ(Md5DigestToHex(lanes.Take(3)), Md5StringHex(text));
}

// The end of a message may come as a chunk of nothing at all, after bytes
// that left a block begun.
TEST(Md5LanesContract, EndsWithAnEmptyChunk) {
  Md5Lanes lanes;
  const std::string text = RandomText(100, 7);
  lanes.Feed(0, Bytes(text), false);
  lanes.Run();
  ASSERT_EQ(lanes.state(0), State::Hungry);
  lanes.Feed(0, {}, true);
  lanes.Run();
  EXPECT_EQ(Md5DigestToHex(lanes.Take(0)), Md5StringHex(text));
}

TEST(Md5LanesContract, DroppedLaneStartsAfresh) {
  Md5Lanes lanes;
  const std::string first = RandomText(500, 4);
  const std::string second = RandomText(70, 5);
  lanes.Feed(0, Bytes(first).first(130), false);
  lanes.Run();
  lanes.Drop(0);
  EXPECT_EQ(lanes.state(0), State::Free);
  lanes.Feed(0, Bytes(second), true);
  lanes.Run();
  EXPECT_EQ(Md5DigestToHex(lanes.Take(0)), Md5StringHex(second));
}

// Whole blocks, aligned, apart from one another with room for the padding
// after each, and staggered by an odd number of blocks so that lanes' blocks
// at one offset spread over the caches' sets.
TEST(Md5LanesContract, BuffersAreWholeBlocksInOneRegion) {
  EXPECT_TRUE(Md5Lanes().Buffer(0).empty());
  for (const std::size_t asked : {1, 100, 128, 65536}) {
    Md5Lanes lanes(asked);
    const std::size_t size = (asked + 63) / 64 * 64;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      ASSERT_EQ(lanes.Buffer(i).size(), size);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lanes.Buffer(i).data()) % 64, 0u);
      if (i != 0) {
        const auto stride =
            static_cast<std::size_t>(lanes.Buffer(i).data() - lanes.Buffer(i - 1).data());
        EXPECT_GE(stride, size + 128); // room for the padding after a last chunk
        EXPECT_LE(stride, size + 192);
        EXPECT_EQ(stride / 64 % 2, 1u) << asked << " bytes asked";
      }
    }
  }
}

TEST(Md5LanesContract, MisuseThrowsAndChangesNothing) {
  Md5Lanes lanes(64);
  const std::string text = RandomText(10, 6);
  const std::size_t beyond = lanes.size();
  EXPECT_THROW(lanes.state(beyond), std::out_of_range);
  EXPECT_THROW(lanes.Feed(beyond, Bytes(text), true), std::out_of_range);
  EXPECT_THROW(lanes.Take(0), std::logic_error); // Free: no digest
  EXPECT_THROW(lanes.FeedBuffer(0, 65, true), std::logic_error);
  EXPECT_EQ(lanes.state(0), State::Free);

  lanes.Feed(0, Bytes(text), true);
  EXPECT_THROW(lanes.Feed(0, Bytes(text), true), std::logic_error); // Loaded
  EXPECT_THROW(lanes.Take(0), std::logic_error);
  lanes.Run();
  EXPECT_THROW(lanes.Feed(0, Bytes(text), true), std::logic_error); // Done
  EXPECT_EQ(Md5DigestToHex(lanes.Take(0)), Md5StringHex(text));
}

} // namespace
