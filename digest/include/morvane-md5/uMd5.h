// MD5 message digest (RFC 1321): the incremental core over a caller-owned
// context, the same as a C++ value (Md5), and helpers that digest a text or a
// whole file and render a digest as 32 uppercase hexadecimal digits.
//
// Nothing here keeps state between calls, so any number of contexts may be in
// use at once, on any threads. Everything is in the namespace morvane, so that
// a program may also include another MD5 header such as OpenSSL's
// <openssl/md5.h>, which declares an MD5_CTX of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace morvane {

// A plain record, owned by the caller. Valid bytes in `buffer`:
// (count[0] >> 3) & 0x3F.
struct MD5_CTX {
  std::uint32_t state[4];  // chaining values A, B, C, D
  std::uint32_t count[2];  // message length in bits mod 2^64, low word first
  std::uint8_t buffer[64]; // the block not yet complete
};

// The digest in RFC 1321 byte order: A, B, C, D, each little-endian.
using Md5Digest = std::array<std::uint8_t, 16>;

inline constexpr std::string_view HexDigits = "0123456789ABCDEF";

void MD5Init(MD5_CTX &ctx);
// `length` may be 0; `input` may then be null.
void MD5Update(MD5_CTX &ctx, const void *input, std::uint32_t length);
// Leaves every byte of the context zero; MD5Init it again before reuse.
void MD5Final(MD5_CTX &ctx, Md5Digest &digest);
// Compresses one 64-byte block into ctx.state; count and buffer are untouched.
void MD5Transform(const std::uint8_t *block, MD5_CTX &ctx);

// `length` bytes into length / 4 words, least significant byte first.
void Decode(const std::uint8_t *input, std::uint32_t *output, std::size_t length);
// `words` words into 4 * words bytes, least significant byte first.
void Encode(const std::uint32_t *input, std::uint8_t *output, std::size_t words);

// The incremental digest as a value: feed it spans of any length, take the
// digest of what it was fed so far, and feed it more if need be. A copy goes
// on from where the original stood, so a common prefix is digested once.
//
//   morvane::Md5 md5;
//   md5.Update(std::as_bytes(std::span(header))).Update(body);
//   const morvane::Md5Digest digest = md5.Final();
class Md5 {
public:
  Md5() noexcept;
  Md5 &Update(std::span<const std::byte> bytes) noexcept;
  Md5 &Update(std::string_view text) noexcept;
  // The digest of everything fed so far; the object is left as it was.
  Md5Digest Final() const noexcept;

private:
  MD5_CTX ctx_;
};

// Thrown by the file digests when a file cannot be digested. what() names the
// path and the reason, e.g. `Cannot open "/data/x.iso": Permission denied`.
class Md5FileError : public std::runtime_error {
public:
  Md5FileError(const std::string &message, std::string path, std::error_code code = {});
  const std::string &path() const noexcept { return path_; }
  // The system's reason, or empty when the failure is not a system error.
  std::error_code code() const noexcept { return code_; }

private:
  std::string path_;
  std::error_code code_;
};

// The digest of the text's bytes; no terminating zero is fed.
Md5Digest Md5OfString(std::string_view text);
// The digest of the whole file at `path` (bytes, as the file system takes
// them). Throws Md5FileError when the file cannot be opened or mapped, is not
// a regular file, or shrinks or fails while it is read.
Md5Digest Md5OfFile(const std::string &path);

// Told between the slices of a file digest: the bytes digested so far and the
// file's size. Returning false stops the digest.
using Md5Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Md5OfFile for callers that show progress or let the user stop: the same one
// read-only view, fed in slices of 2 MiB with `progress` called between them,
// on the caller's thread, and once more at the end, after the view is
// unmapped and the file closed, with done == total. Gives the same digest as
// Md5OfFile, or std::nullopt when `progress` returned false (at any call, the
// last included), by which time the view is unmapped and the file closed.
// Throws as Md5OfFile does, and passes on what `progress` throws.
//
// Files that are read rather than mapped (empty ones; those under /proc,
// which report a size of 0; those whose file system cannot map them) are
// told about every 2 MiB read, with total the larger of their reported size
// and what was read; the last call has done == total == the bytes read. An
// empty file gets one call, (0, 0).
std::optional<Md5Digest> Md5OfFileWithProgress(const std::string &path,
                                               const Md5Progress &progress);

std::string Md5DigestToHex(const Md5Digest &digest);
std::string Md5StringHex(std::string_view text);
std::string Md5FileHex(const std::string &path);

} // namespace morvane
