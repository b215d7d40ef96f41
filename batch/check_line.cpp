#include "check_line.h"

#include "names.h"

#include <algorithm>

namespace morvane::batch {
namespace {

constexpr std::size_t kHexDigits = 32;
// The digits, one blank and a name of at least one byte.
constexpr std::size_t kShortestUntagged = kHexDigits + 2;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The byte at `i`, or the terminator md5sum's C strings end with.
char At(std::string_view s, std::size_t i) {
  return i < s.size() ? s[i] : '\0';
}

// md5sum keeps names and digits in C strings: a NUL ends them early.
std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

// Undoes EscapeName; nothing for a stray backslash or a NUL.
std::optional<std::string> Unescape(std::string_view escaped) {
  std::string name;
  name.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\0') {
      return std::nullopt;
    }
    if (c != '\\') {
      name += c;
      continue;
    }
    switch (At(escaped, ++i)) {
    case '\\':
      name += '\\';
      break;
    case 'n':
      name += '\n';
      break;
    case 'r':
      name += '\r';
      break;
    default:
      return std::nullopt; // also a backslash at the very end
    }
  }
  return name;
}

std::optional<std::string> Name(std::string_view text, bool escaped) {
  if (escaped) {
    return Unescape(text);
  }
  return std::string(UpToNul(text));
}

// `rest` follows the "(" of `MD5 (`; the name ends at the last ")".
CheckLine ParseTagged(std::string_view rest, bool escaped) {
  CheckLine line;
  line.form = LineForm::Tagged;
  const std::size_t close = rest.rfind(')');
  if (close == std::string_view::npos) {
    return line;
  }
  std::optional<std::string> name = Name(rest.substr(0, close), escaped);
  std::size_t i = close + 1;
  while (IsBlank(At(rest, i))) {
    ++i;
  }
  if (!name || At(rest, i) != '=') {
    return line;
  }
  ++i;
  while (IsBlank(At(rest, i))) {
    ++i;
  }
  const std::optional<Md5Digest> digest = ParseDigestHex(UpToNul(rest.substr(i)));
  if (!digest) {
    return line;
  }
  line.kind = CheckLine::Kind::Entry;
  line.digest = *digest;
  line.name = std::move(*name);
  return line;
}

// `i` is where the digits should start.
CheckLine ParseUntagged(std::string_view text, std::size_t i, bool escaped) {
  CheckLine line;
  if (text.size() - i < kShortestUntagged + (At(text, i) == '\\' ? 1 : 0)) {
    return line;
  }
  const std::optional<Md5Digest> digest = ParseDigestHex(text.substr(i, kHexDigits));
  i += kHexDigits;
  if (!IsBlank(text[i]) || !digest) {
    return line;
  }
  ++i;
  if (text.size() - i == 1 || (text[i] != ' ' && text[i] != '*')) {
    line.form = LineForm::Reversed;
  } else {
    line.form = LineForm::Untagged;
    line.mode = text[i++];
  }
  line.digest = *digest;
  std::optional<std::string> name = Name(text.substr(i), escaped);
  if (name) {
    line.kind = CheckLine::Kind::Entry;
    line.name = std::move(*name);
  }
  return line;
}

} // namespace

CheckLine ParseCheckLine(std::string_view text) {
  CheckLine ignored;
  ignored.kind = CheckLine::Kind::Ignored;
  if (!text.empty() && text.front() == '#') {
    return ignored;
  }
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return ignored;
  }
  std::size_t i = 0;
  while (IsBlank(At(text, i))) {
    ++i;
  }
  const bool escaped = At(text, i) == '\\';
  if (escaped) {
    ++i;
  }
  if (text.substr(i).starts_with("MD5")) {
    i += 3;
    if (At(text, i) == ' ') {
      ++i;
    }
    if (At(text, i) != '(') {
      return CheckLine{};
    }
    return ParseTagged(text.substr(i + 1), escaped);
  }
  return ParseUntagged(text, i, escaped);
}

bool LineOrder::Admit(CheckLine &line) {
  if (line.form == LineForm::Reversed) {
    if (order_ == LineForm::Untagged) {
      return false;
    }
    order_ = LineForm::Reversed;
  } else if (line.form == LineForm::Untagged) {
    if (order_ == LineForm::Reversed) {
      line.name.insert(line.name.begin(), line.mode);
    } else {
      order_ = LineForm::Untagged;
    }
  }
  return line.kind == CheckLine::Kind::Entry;
}

} // namespace morvane::batch
