// Lines of other digests' checksum lists told apart from MD5 lines and from
// lines that are no checksum line at all.
#include "other_digests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using morvane::batch::OtherDigest;
using morvane::batch::OtherDigestOfLine;

// Builds a digit string of any length by cycling through the sixteen digits, so rows can ask for
// lengths such as 63 that no digest has; Hex(18), for example, gives "0123456789abcdef01".
std::string Hex(std::size_t digits, bool upper = false) {
  const char *const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < digits; ++i) {
    hex += set[i % 16];
  }
  return hex;
}

// The kind is told by the digit count, 40, 56, 64, 96 or 128, in the plain, tagged and OpenSSL
// forms. 32 digits, a tag whose name and length disagree, digits with no name, a comment and prose
// all give no kind.
TEST(OtherDigestOfLine, TellsTheKind) {
  const struct {
    const char *id;
    std::string line;
    std::optional<OtherDigest> kind;
  } rows[] = {
      {"Sha1sum", Hex(40) + "  a.iso", OtherDigest::Sha1},
      {"Sha224sum", Hex(56) + "  a.iso", OtherDigest::Sha224},
      {"Sha256sumBinary", Hex(64) + " *a.iso", OtherDigest::Sha256},
      {"Sha256sumCrlfAndEscaped", std::string(1, '\\').append(Hex(64)).append("  a\\nb\r"),
       OtherDigest::Sha256},
      {"Sha384sum", Hex(96) + "  a.iso", OtherDigest::Sha384},
      {"Sha512sumUppercase", Hex(128, true) + "  a.iso", OtherDigest::Sha512},
      {"BsdTag", "SHA256 (a.iso) = " + Hex(64), OtherDigest::Sha256},
      {"BsdTagBracketInName", "SHA1 (a) b.iso) = " + Hex(40), OtherDigest::Sha1},
      {"OpenSsl", "SHA512(a.iso)= " + Hex(128), OtherDigest::Sha512},
      {"OpenSsl3", "SHA2-256(a.iso)= " + Hex(64), OtherDigest::Sha256},
      {"Md5Line", Hex(32) + "  a.iso", std::nullopt},
      {"Md5Tag", "MD5 (a.iso) = " + Hex(32), std::nullopt},
      {"TagOfTheWrongLength", "SHA256 (a.iso) = " + Hex(40), std::nullopt},
      {"DigitsWithoutAName", Hex(64), std::nullopt},
      {"OddDigitCount", Hex(63) + "  a.iso", std::nullopt},
      {"Comment", "# " + Hex(64) + "  a.iso", std::nullopt},
      {"Prose", "SHA256 checksums for the release", std::nullopt},
      {"Empty", "", std::nullopt},
  };
  // Comparing optionals also compares empty with empty, so a nullopt row passes only when no kind
  // is found.
  for (const auto &row : rows) {
    EXPECT_EQ(OtherDigestOfLine(row.line), row.kind) << row.id;
  }
}

} // namespace
