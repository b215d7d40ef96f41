// The MD5 core of RFC 1321 and the text and hex helpers.
#include "uMd5.h"

#include "le_bytes.h"
#include "md5_backend.h"
#include "md5_internal.h"

#include <cstring>

using morvane::digest::ActiveBackend;
using morvane::digest::Compress;
using morvane::digest::CompressFn;
using morvane::digest::Load32LE;
using morvane::digest::Store32LE;
using morvane::digest::UpdateInPieces;

namespace {

// MD5Final takes 1 to 64 bytes of this: a single set bit (0x80) followed by zeros.
constexpr std::uint8_t PADDING[64] = {0x80};

} // namespace

namespace morvane {

void Decode(const std::uint8_t *input, std::uint32_t *output, std::size_t length) {
  // Only whole 4-byte groups are decoded; 1 to 3 trailing bytes of `length` are left unread.
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    output[i / 4] = Load32LE(input + i);
  }
}

void Encode(const std::uint32_t *input, std::uint8_t *output, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    Store32LE(output + 4 * i, input[i]);
  }
}

void MD5Init(MD5_CTX &ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.count[0] = 0;
  ctx.count[1] = 0;
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void MD5Transform(const std::uint8_t *block, MD5_CTX &ctx) {
  Compress(ctx.state, block, 1);
}

void MD5Update(MD5_CTX &ctx, const void *input, std::uint32_t length) {
  const auto *in = static_cast<const std::uint8_t *>(input);
  // The bytes already waiting in the buffer: the bit count divided by 8, modulo 64.
  std::uint32_t index = (ctx.count[0] >> 3) & 0x3F;

  const std::uint32_t bits = length << 3;
  ctx.count[0] += bits;
  if (ctx.count[0] < bits) {
    ++ctx.count[1];
  }
  ctx.count[1] += length >> 29;

  const std::uint32_t partLen = 64 - index;
  std::uint32_t i = 0;
  // For example, index 60 and length 10 give partLen 4. Four bytes complete the buffered block, no
  // whole blocks follow, and the other 6 bytes go to the buffer at index 0.
  if (length >= partLen) {
    // Looked up once: small updates pay for every call they make.
    const CompressFn compress = ActiveBackend().compress;
    std::memcpy(ctx.buffer + index, in, partLen);
    compress(ctx.state, ctx.buffer, 1);
    i = partLen;
    // Every further whole block straight from the caller's memory, in one run.
    const std::uint32_t blocks = (length - i) / 64;
    if (blocks != 0) {
      compress(ctx.state, in + i, blocks);
      i += blocks * 64;
    }
    index = 0;
  }
  if (i < length) {
    std::memcpy(ctx.buffer + index, in + i, length - i);
  }
}

void MD5Final(MD5_CTX &ctx, Md5Digest &digest) {
  // The length is taken before the padding adds to it.
  std::uint8_t bits[8];
  Encode(ctx.count, bits, 2);

  const std::uint32_t index = (ctx.count[0] >> 3) & 0x3F;
  // Brings the buffered bytes to 56 modulo 64, leaving 8 for the length: index 55 pads 1 byte,
  // index 56 pads 64.
  const std::uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5Update(ctx, PADDING, padLen);
  MD5Update(ctx, bits, 8);

  Encode(ctx.state, digest.data(), 4);
  // Zeroes the whole context, so it needs MD5Init again before any further use.
  std::memset(&ctx, 0, sizeof ctx);
}

void digest::UpdateInPieces(MD5_CTX &ctx, const std::uint8_t *data, std::size_t size) {
  // The largest whole number of blocks a 32-bit length can hold, so that only
  // the last piece leaves bytes waiting in the buffer.
  constexpr std::size_t kPiece = 0xFFFFFFC0;
  while (size > kPiece) {
    MD5Update(ctx, data, static_cast<std::uint32_t>(kPiece));
    data += kPiece;
    size -= kPiece;
  }
  // Whatever is left is at most kPiece, so it fits in the 32-bit length.
  MD5Update(ctx, data, static_cast<std::uint32_t>(size));
}

Md5::Md5() noexcept : ctx_{} {
  MD5Init(ctx_);
}

Md5 &Md5::Update(std::span<const std::byte> bytes) noexcept {
  digest::UpdateInPieces(ctx_, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  return *this;
}

Md5 &Md5::Update(std::string_view text) noexcept {
  return Update(std::as_bytes(std::span(text)));
}

Md5Digest Md5::Final() const noexcept {
  // Finishing a copy leaves ctx_ untouched, so Update may go on and Final may be called again.
  MD5_CTX ctx = ctx_;
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

Md5Digest Md5OfString(std::string_view text) {
  MD5_CTX ctx;
  MD5Init(ctx);
  UpdateInPieces(ctx, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

std::string Md5DigestToHex(const Md5Digest &digest) {
  std::string hex;
  hex.reserve(32);
  for (const std::uint8_t byte : digest) {
    // The high nibble comes first, so each byte gives two characters.
    hex += HexDigits[byte >> 4];
    hex += HexDigits[byte & 0x0F];
  }
  return hex;
}

std::string Md5StringHex(std::string_view text) {
  return Md5DigestToHex(Md5OfString(text));
}

} // namespace morvane
