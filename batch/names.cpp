/*
 * Produces the text md5sum prints about files: digest lines and check verdicts, each with its own
 * escaping, hexadecimal in both directions, and shell quoting for names in messages. QuoteForShell
 * splits a name into Pieces, one per byte or per printable multibyte character, each saying
 * whether it may stand bare, inside double quotes, or needs a $'...' escape. The whole name then
 * takes the loosest form that every piece allows. What counts as printable follows the current C
 * locale, so the quoting can change with setlocale.
 */
#include "names.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace morvane::batch {

std::string EscapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
      break;
    }
  }
  return out;
}

std::string DigestHex(const Md5Digest &digest, bool upper) {
  std::string hex = Md5DigestToHex(digest);
  if (!upper) {
    for (char &c : hex) { // digits and A to F only: no locale involved
      // Digits sort below 'A', so only letters change: 'C' - 'A' + 'a' gives 'c'.
      if (c >= 'A') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
  }
  return hex;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

} // namespace

std::optional<Md5Digest> ParseDigestHex(std::string_view hex) {
  Md5Digest digest{};
  if (hex.size() != 2 * digest.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // High digit first, so "a5" gives 10 << 4 | 5 = 165.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

std::string DigestLine(const Md5Digest &digest, std::string_view name, const LineStyle &style) {
  // A NUL-ended record can hold any newline or backslash, so `zero` never escapes. Otherwise
  // "a\nb" gives a line of a backslash, the hex, two spaces and a\nb written with a backslash and
  // n.
  const bool escape = !style.zero && name.find_first_of("\\\n\r") != std::string_view::npos;
  const std::string shown = escape ? EscapeName(name) : std::string(name);
  std::string line = escape ? "\\" : "";
  if (style.tag) {
    line += "MD5 (" + shown + ") = " + DigestHex(digest, style.upper);
  } else {
    line += DigestHex(digest, style.upper) + ' ' + (style.binary ? '*' : ' ') + shown;
  }
  line += style.zero ? '\0' : '\n';
  return line;
}

std::string VerdictLine(std::string_view name, std::string_view verdict) {
  std::string line;
  // Only a newline triggers escaping, but once triggered EscapeName also doubles any backslash and
  // escapes carriage returns in the name.
  if (name.find('\n') != std::string_view::npos) {
    line = '\\';
    line += EscapeName(name);
  } else {
    line = name;
  }
  line += ": ";
  line += verdict;
  line += '\n';
  return line;
}

namespace {

// One character of a name and what quoting it needs.
struct Piece {
  explicit Piece(std::string_view t) : text(t) {}

  std::string_view text;
  bool bare = true;          // may stand unquoted
  bool double_quoted = true; // may stand inside "..." (used only for names with an apostrophe)
  std::string escape;        // non-empty: written as $'\<escape>'
};

char EscapeLetter(char c) {
  switch (c) {
  case '\a':
    return 'a';
  case '\b':
    return 'b';
  case '\f':
    return 'f';
  case '\n':
    return 'n';
  case '\r':
    return 'r';
  case '\t':
    return 't';
  case '\v':
    return 'v';
  default:
    return 0;
  }
}

// Three octal digits, high bits first: byte 27 is 0*64 + 3*8 + 3, giving "033".
std::string Octal(unsigned char byte) {
  return {static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
          static_cast<char>('0' + (byte & 7))};
}

// How many bytes from the start of `rest` form one character that prints in
// the current locale; 0 when the first byte does not start one.
std::size_t PrintableLength(std::string_view rest) {
  const auto first = static_cast<unsigned char>(rest.front());
  // In a single-byte locale each byte stands alone, and isprint alone decides.
  if (MB_CUR_MAX == 1) {
    return std::isprint(first) != 0 ? 1 : 0;
  }
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
  // mbrtowc returns 0 for NUL, and (size_t)-1 or -2 for an invalid or cut-off sequence, both
  // larger than rest.size(). Each of these, and a wide character that does not print, gives 0 and
  // so an octal escape.
  if (n == 0 || n > rest.size() || std::iswprint(static_cast<wint_t>(wide)) == 0) {
    return 0;
  }
  return n;
}

// Never quoted: besides letters and digits, these.
constexpr std::string_view kSafe = "%+,-./]_";
// Special to the shell wherever they stand; inside "..." too.
constexpr std::string_view kSpecial = "!\"$&()*;<=>?[\\^`|";

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Piece NextPiece(std::string_view name, std::size_t at) {
  const char c = name[at];
  Piece piece(name.substr(at, 1));
  if (IsAsciiAlnum(c) || kSafe.find(c) != std::string_view::npos) {
    return piece;
  }
  if (c == ' ' || c == '\'' || c == ':') {
    piece.bare = false;
    return piece;
  }
  // At the start of a name these can only be quoted. Later they may stand bare, but they then rule
  // out the double-quoted form.
  if (c == '#' || c == '~') { // special only where a word starts
    piece.bare = at != 0;
    piece.double_quoted = at == 0;
    return piece;
  }
  if (c == '{' || c == '}') { // special only standing alone
    piece.bare = name.size() != 1;
    piece.double_quoted = name.size() == 1;
    return piece;
  }
  // From here nothing may be bare or double-quoted. A kSpecial character still needs no escape,
  // since single quotes hold it as plain text.
  piece.bare = false;
  piece.double_quoted = false;
  if (kSpecial.find(c) != std::string_view::npos) {
    return piece;
  }
  if (const char letter = EscapeLetter(c); letter != 0) {
    piece.escape = std::string(1, letter);
    return piece;
  }
  // A printing character that is neither safe nor special, such as '@' or a multibyte letter in a
  // UTF-8 locale, gets a fresh Piece whose defaults let it stand bare.
  if (const std::size_t length = PrintableLength(name.substr(at)); length != 0) {
    return Piece(name.substr(at, length));
  }
  piece.escape = Octal(static_cast<unsigned char>(c));
  return piece;
}

std::string SingleQuoted(const std::vector<Piece> &pieces) {
  std::string out = "'";
  bool in_escapes = false; // inside a $'...' run
  for (const Piece &piece : pieces) {
    if (!piece.escape.empty()) {
      if (!in_escapes) {
        // This closes the open '...' run and starts $'...'. For "a\nb" the result is 'a'$'\n''b',
        // where the final "b" first closes the escape run with ''.
        out += "'$'";
        in_escapes = true;
      }
      out += '\\';
      out += piece.escape;
    } else if (piece.text == "'") {
      // Each apostrophe closes the current quote, adds an escaped one, and reopens a plain '...',
      // even from inside a $'...' run.
      out += "'\\''";
      in_escapes = false;
    } else {
      if (in_escapes) {
        out += "''";
        in_escapes = false;
      }
      out += piece.text;
    }
  }
  out += '\'';
  return out;
}

} // namespace

std::string QuoteForShell(std::string_view name) {
  std::vector<Piece> pieces;
  // An empty name is never bare. With no pieces and no apostrophe, it falls through to
  // SingleQuoted and comes out as ''.
  bool bare = !name.empty();
  bool double_quoted = true;
  for (std::size_t at = 0; at < name.size();) {
    Piece piece = NextPiece(name, at);
    at += piece.text.size();
    bare = bare && piece.bare;
    double_quoted = double_quoted && piece.double_quoted;
    pieces.push_back(std::move(piece));
  }
  if (bare) {
    return std::string(name);
  }
  // "it's" fails to be bare only because of its apostrophe, so it is written as "it's" inside
  // double quotes. A name like "a b" has no apostrophe and goes to single quotes instead.
  if (double_quoted && name.find('\'') != std::string_view::npos) {
    return '"' + std::string(name) + '"';
  }
  return SingleQuoted(pieces);
}

} // namespace morvane::batch
