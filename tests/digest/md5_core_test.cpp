// The MD5 core, run through every compression path this CPU supports.
#include "md5_backend.h"
#include "test_support.h"
#include "uMd5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

namespace {

using morvane::Decode;
using morvane::Encode;
using morvane::Md5;
using morvane::MD5_CTX;
using morvane::Md5Digest;
using morvane::Md5DigestToHex;
using morvane::MD5Final;
using morvane::MD5Init;
using morvane::Md5OfString;
using morvane::Md5StringHex;
using morvane::MD5Update;

using morvane::test::RandomBytes;
using morvane::test::ReferenceMd5;
namespace engine = morvane::digest;

std::vector<std::string> SupportedBackends() {
  std::vector<std::string> names;
  for (const auto &info : engine::AllBackends()) {
    if (info.supported()) {
      names.emplace_back(info.name);
    }
  }
  return names;
}

class Md5Core : public testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    const auto *info = engine::FindBackend(GetParam());
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(engine::ForceBackend(info->id));
  }
  void TearDown() override { engine::ForceBackend(std::nullopt); }
};

// Feeds `data` in pieces whose sizes cycle through `pieces`.
Md5Digest DigestInPieces(const std::vector<std::uint8_t> &data,
                         const std::vector<std::uint32_t> &pieces) {
  MD5_CTX ctx;
  MD5Init(ctx);
  std::size_t at = 0;
  for (std::size_t k = 0; at < data.size(); ++k) {
    const std::size_t n = std::min<std::size_t>(pieces[k % pieces.size()], data.size() - at);
    MD5Update(ctx, data.data() + at, static_cast<std::uint32_t>(n));
    at += n;
  }
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

TEST_P(Md5Core, Rfc1321Suite) {
  const struct {
    const char *text;
    const char *hex;
  } suite[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto &row : suite) {
    EXPECT_EQ(Md5StringHex(row.text), row.hex) << '"' << row.text << '"';
  }
}

// Lengths around the padding's turning points: 55 pending bytes leave room for
// the length in the same block, 56 to 63 push it into the next, 0 pending
// (a multiple of 64) takes a whole block of padding.
TEST_P(Md5Core, LengthsAroundTheBlockEdge) {
  const auto data = RandomBytes(200, 1);
  for (const std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 129}) {
    MD5_CTX ctx;
    MD5Init(ctx);
    MD5Update(ctx, data.data(), static_cast<std::uint32_t>(length));
    Md5Digest digest;
    MD5Final(ctx, digest);
    EXPECT_EQ(digest, ReferenceMd5(data.data(), length)) << "length " << length;
  }
}

TEST_P(Md5Core, AnySplitGivesTheSameDigest) {
  const auto data = RandomBytes(1000, 2);
  const Md5Digest whole = ReferenceMd5(data.data(), data.size());
  const std::vector<std::vector<std::uint32_t>> splits = {
      {1},
      {3},
      {55},
      {56},
      {63},
      {64},
      {65},
      {1000},
      {0, 7, 0, 0, 64, 0, 129}, // empty pieces between real ones
      {63, 1, 64, 65, 55, 9},
  };
  for (const auto &pieces : splits) {
    EXPECT_EQ(DigestInPieces(data, pieces), whole) << "first piece " << pieces.front();
  }
}

TEST_P(Md5Core, MatchesOpenSslOnRandomInputsAndSplits) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const auto data = RandomBytes(random() % 5000, random());
    std::vector<std::uint32_t> pieces;
    pieces.reserve(6);
    for (int k = 0; k < 5; ++k) {
      pieces.push_back(random() % 300);
    }
    pieces.push_back(1); // ensures progress when every draw was 0
    ASSERT_EQ(DigestInPieces(data, pieces), ReferenceMd5(data.data(), data.size()))
        << "round " << round << ", size " << data.size();
  }
}

// Long runs of blocks from unaligned addresses: the state stays in registers
// from block to block, and words load at any alignment.
TEST_P(Md5Core, LongUnalignedRuns) {
  const auto data = RandomBytes(1000 * 64 + 11, 5);
  for (std::size_t offset = 0; offset < 4; ++offset) {
    const std::string_view text(reinterpret_cast<const char *>(data.data()) + offset,
                                data.size() - offset);
    EXPECT_EQ(Md5OfString(text), ReferenceMd5(text)) << "offset " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Md5Core, testing::ValuesIn(SupportedBackends()),
                         [](const auto &info) { return info.param; });

TEST(Md5Context, FinalLeavesEveryByteZero) {
  MD5_CTX ctx;
  MD5Init(ctx);
  MD5Update(ctx, "some bytes left pending", 23);
  Md5Digest digest;
  MD5Final(ctx, digest);
  MD5_CTX zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

// 2^29 bytes are 2^32 bits: the bit count's low word wraps to 0 and the
// carry must reach count[1], both when one call brings the high bits
// (length >> 29) and when a small call makes the low word overflow.
TEST(Md5Large, BitCountCarriesIntoHighWord) {
  constexpr std::uint32_t kSize = std::uint32_t{1} << 29;
  void *mapping = ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const auto *zeros = static_cast<const std::uint8_t *>(mapping);
  const std::vector<std::vector<std::uint32_t>> splits = {{kSize}, {kSize - 1, 1}};
  for (const auto &pieces : splits) {
    MD5_CTX ctx;
    MD5Init(ctx);
    std::uint32_t at = 0;
    for (const std::uint32_t n : pieces) {
      MD5Update(ctx, zeros + at, n);
      at += n;
    }
    EXPECT_EQ(ctx.count[0], 0u) << pieces.size() << " pieces";
    EXPECT_EQ(ctx.count[1], 1u) << pieces.size() << " pieces";
    Md5Digest digest;
    MD5Final(ctx, digest);
    EXPECT_EQ(Md5DigestToHex(digest), "AA559B4E3523A6C931F08F4DF52D58F2");
  }
  ::munmap(mapping, kSize);
}

// Final leaves the value as it was: it can be fed more, and a copy goes on
// from where the original stood.
TEST(Md5Value, FinalKeepsTheValueAndCopiesGoOnAlone) {
  const auto data = RandomBytes(300, 9);
  const auto bytes = std::as_bytes(std::span(data));
  Md5 md5;
  md5.Update(bytes.first(100));
  const Md5 prefix = md5;
  EXPECT_EQ(md5.Final(), ReferenceMd5(data.data(), 100));
  EXPECT_EQ(md5.Final(), ReferenceMd5(data.data(), 100));
  md5.Update(bytes.subspan(100));
  EXPECT_EQ(md5.Final(), ReferenceMd5(data.data(), data.size()));
  EXPECT_EQ(Md5(prefix).Update(bytes.subspan(100, 55)).Final(), ReferenceMd5(data.data(), 155));
  EXPECT_EQ(Md5().Update("abc").Final(), Md5OfString("abc"));
  EXPECT_EQ(Md5().Final(), Md5OfString(""));
}

TEST(Md5Bytes, EncodeAndDecodeAreLittleEndian) {
  const std::uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0xF0, 0xE0, 0xD0, 0xC0};
  std::uint32_t words[2];
  Decode(bytes, words, 8);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xC0D0E0F0u);
  std::uint8_t back[8];
  Encode(words, back, 2);
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
}

TEST(Md5Hex, UppercaseHighNibbleFirst) {
  const Md5Digest digest = {0x00, 0x01, 0x0A, 0x10, 0x9F, 0xA0, 0xAB, 0xCD,
                            0xEF, 0xF0, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9B};
  EXPECT_EQ(Md5DigestToHex(digest), "00010A109FA0ABCDEFF0FF123456789B");
}

} // namespace
