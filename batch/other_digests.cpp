/*
 * Recognises checksum-list lines that carry a SHA-1 or SHA-2 digest rather than MD5, using one
 * table of each digest's display name, hex digit count and tag spellings. OtherDigestOfLine trims
 * the line, sends lines starting with "SHA" to the tagged parser and the rest to a lookup by the
 * length of the leading hex run; OtherDigestName reads the same table.
 */
#include "other_digests.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvane::batch {
namespace {

struct Known {
  OtherDigest kind;
  std::string_view name;
  std::size_t digits;
  std::array<std::string_view, 2> tags;
};

// ByDigits takes the first row with a matching count, and each count appears once; a 32-digit run
// matches no row, which keeps MD5 lines out.
constexpr Known kKnown[] = {
    {OtherDigest::Sha1, "SHA-1", 40, {"SHA1", "SHA1"}},
    {OtherDigest::Sha224, "SHA-224", 56, {"SHA224", "SHA2-224"}},
    {OtherDigest::Sha256, "SHA-256", 64, {"SHA256", "SHA2-256"}},
    {OtherDigest::Sha384, "SHA-384", 96, {"SHA384", "SHA2-384"}},
    {OtherDigest::Sha512, "SHA-512", 128, {"SHA512", "SHA2-512"}},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::size_t HexRun(std::string_view text) {
  const auto *const end = std::find_if(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) == 0;
  });
  return static_cast<std::size_t>(end - text.begin());
}

const Known *ByDigits(std::size_t digits) {
  const auto *const found =
      std::find_if(std::begin(kKnown), std::end(kKnown),
                   [&](const Known &known) { return known.digits == digits; });
  return found != std::end(kKnown) ? &*found : nullptr;
}

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  return text;
}

// What follows `tag (name) = ` or `tag(name)= ` in `line`, or nothing when
// the line is not of that form.
std::optional<std::string_view> AfterTag(std::string_view line, std::string_view tag) {
  if (!line.starts_with(tag)) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(tag.size());
  if (rest.starts_with(' ')) {
    rest.remove_prefix(1);
  }
  // The last ')' closes the name, so a name holding ')' still parses: for "SHA256(a)b)= ff" the
  // text after it is "= ff" and "ff" is returned.
  const std::size_t close = rest.rfind(')');
  if (!rest.starts_with('(') || close == std::string_view::npos) {
    return std::nullopt;
  }
  rest = WithoutBlanks(rest.substr(close + 1));
  if (!rest.starts_with('=')) {
    return std::nullopt;
  }
  return WithoutBlanks(rest.substr(1));
}

// `SHA256 (name) = hex`, `SHA256(name)= hex`: the tag, its name in brackets,
// and as many digits as the tag's digest has.
std::optional<OtherDigest> Tagged(std::string_view line) {
  for (const Known &known : kKnown) {
    for (const std::string_view tag : known.tags) {
      const std::optional<std::string_view> digits = AfterTag(line, tag);
      // The text after '=' must be exactly the digest's length and all hex, so trailing text or a
      // short digest rejects this tag and the next one is tried.
      if (digits && digits->size() == known.digits && HexRun(*digits) == known.digits) {
        return known.kind;
      }
    }
  }
  return std::nullopt;
}

} // namespace

std::string_view OtherDigestName(OtherDigest kind) {
  for (const Known &known : kKnown) {
    if (known.kind == kind) {
      return known.name;
    }
  }
  return {};
}

std::optional<OtherDigest> OtherDigestOfLine(std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && IsBlank(line.front())) {
    line.remove_prefix(1);
  }
  if (line.starts_with('\\')) {
    line.remove_prefix(1); // an escaped name follows
  }
  // A line starting with "SHA" never falls back to the bare-hex form; 'S' is not a hex digit, so
  // that form could not match it anyway.
  if (line.starts_with("SHA")) {
    return Tagged(line);
  }
  // For 64 hex digits then "  name", digits is 64, the row is SHA-256, line[64] is a blank and
  // more follows; a run ending in a non-blank, or nothing after the blank, gives nothing.
  const std::size_t digits = HexRun(line);
  const Known *known = ByDigits(digits);
  // The digits, a blank, and a name.
  if (known == nullptr || line.size() < digits + 2 || !IsBlank(line[digits])) {
    return std::nullopt;
  }
  return known->kind;
}

} // namespace morvane::batch
