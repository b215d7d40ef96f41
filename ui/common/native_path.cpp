/*
 * Converts between file-system byte strings and QString so that any byte string comes back
 * unchanged. FromNativePath decodes well-formed UTF-8 and turns each other byte into one UTF-16
 * unit from kEscapeBase + 0x80 to kEscapeBase + 0xFF; NativePath reverses that and re-encodes
 * everything else as UTF-8. ShownPath only changes how a path looks: its result no longer converts
 * back to the original bytes.
 */
#include "native_path.h"

#include <cstdint>

namespace {

// Bytes below 0x80 always decode, so only 0x80 to 0xFF need an escape: byte 0xE9 becomes U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00; // + the byte, for bytes 0x80 to 0xFF

bool IsEscape(char16_t unit) {
  return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

// The code point of a well-formed UTF-8 sequence at `bytes`, and its length;
// a length of 0 when it is not one (a stray byte, a truncated or overlong
// sequence, an encoded surrogate, beyond U+10FFFF).
std::pair<char32_t, std::size_t> Decode(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    return {lead, 1};
  }
  // C0 and C1 are left out because any two-byte sequence they lead is overlong; F5 and above could
  // only give points past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    least = 0x10000;
  } else {
    return {0, 0};
  }
  if (bytes.size() < length) {
    return {0, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return {0, 0};
    }
    point = point << 6 | (byte(i) & 0x3F);
  }
  // E0 80 80 decodes to 0 but needs at least 0x800 to be minimal, so it is rejected; ED A0 80
  // gives U+D800, a surrogate, also rejected.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return {0, 0};
  }
  return {point, length};
}

void AppendUtf8(std::string &out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

} // namespace

QString FromNativePath(std::string_view bytes) {
  QString path;
  path.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    const auto [point, length] = Decode(bytes);
    if (length == 0) {
      // Only the first byte is escaped and decoding resumes at the next, so in C3 41 the C3
      // becomes U+DCC3 and the 41 still reads as A.
      path += QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(bytes[0])));
      bytes.remove_prefix(1);
      continue;
    }
    const char32_t one[1] = {point};
    path += QString::fromUcs4(one, 1);
    bytes.remove_prefix(length);
  }
  return path;
}

std::string NativePath(const QString &path) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(path.size()));
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i].unicode();
    if (IsEscape(unit)) {
      bytes += static_cast<char>(unit - kEscapeBase);
    } else if (QChar::isHighSurrogate(unit) && i + 1 < path.size() &&
               QChar::isLowSurrogate(path[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      AppendUtf8(bytes, 0xFFFD); // no name decoded here holds one
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

QString ShownPath(const QString &path) {
  QString shown = path;
  for (QChar &unit : shown) {
    if (IsEscape(unit.unicode())) {
      unit = QChar(QChar::ReplacementCharacter);
    }
  }
  return shown;
}
