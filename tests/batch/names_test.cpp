// How names are written, without the system's md5sum: digest lines, check
// verdicts, escapes and shell quoting, each a table of awkward names. The
// expected texts are md5sum's own output for the same names.
#include "names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using morvane::Md5Digest;
using morvane::batch::DigestLine;
using morvane::batch::EscapeName;
using morvane::batch::LineStyle;
using morvane::batch::QuoteForShell;
using morvane::batch::VerdictLine;

// The sixteen bytes that kHex spells two digits at a time, so DigestLine's output can be compared
// with fixed text.
const Md5Digest kAbc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
const std::string kHex = "900150983cd24fb0d6963f7d28e17f72";

// Only backslash, newline and carriage return are rewritten; the row of punctuation, tab, control
// bytes and a high byte shows every other byte passing through unchanged, and an empty name stays
// empty.
TEST(EscapeName, WritesBackslashNewlineAndCarriageReturnAsEscapes) {
  const struct {
    std::string name;
    std::string escaped;
  } rows[] = {
      {"plain", "plain"},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"\\\n\r", R"(\\\n\r)"},
      {"#~{}:'\t\x01\x7f\xff", "#~{}:'\t\x01\x7f\xff"}, // left as they are
      {"h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"", ""},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(EscapeName(row.name), row.escaped) << row.name;
  }
}

// A name holding a backslash, newline or carriage return gets a backslash before the line, ahead
// of the digits or of "MD5", and its name escaped. With zero set the line ends in NUL instead of a
// newline and the name is written raw, as the "a\\b\n" row shows.
TEST(DigestLine, EscapesWhatWouldNotReadBackUnlessZero) {
  const LineStyle plain;
  // Fields left out of the initializer keep their defaults, which the plain row shows to be two
  // blanks, no tag and lowercase digits.
  const LineStyle binary{.binary = true};
  // Binary is set here, yet the tagged row has no star: in tag form the binary flag leaves no
  // mark.
  const LineStyle tag{.tag = true, .binary = true};
  const LineStyle zero{.zero = true};
  // Tag and zero together write the newline raw inside the parentheses and end the line with NUL.
  const LineStyle tag_zero{.tag = true, .binary = true, .zero = true};
  const LineStyle upper{.upper = true};
  const struct {
    std::string name;
    LineStyle style;
    std::string line;
  } rows[] = {
      {"plain", plain, kHex + "  plain\n"},
      {"plain", binary, kHex + " *plain\n"},
      {"plain", tag, "MD5 (plain) = " + kHex + "\n"},
      {"plain", upper, "900150983CD24FB0D6963F7D28E17F72  plain\n"},
      {"#x", plain, kHex + "  #x\n"},
      {"~{a}:it's", plain, kHex + "  ~{a}:it's\n"},
      {"\x01\t\x7f\xff", plain, kHex + "  \x01\t\x7f\xff\n"},
      {"h\xc3\xa9llo", plain, kHex + "  h\xc3\xa9llo\n"},
      {"a\\b", plain, "\\" + kHex + "  a\\\\b\n"},
      {"a\nb", binary, "\\" + kHex + " *a\\nb\n"},
      {"a\rb", plain, "\\" + kHex + "  a\\rb\n"},
      {"a\nb", tag, "\\MD5 (a\\nb) = " + kHex + "\n"},
      {"a) b", tag, "MD5 (a) b) = " + kHex + "\n"},
      {"a\\b\n", zero, kHex + "  a\\b\n" + '\0'},
      {"a\nb", tag_zero, "MD5 (a\nb) = " + kHex + '\0'},
  };
  for (const auto &row : rows) {
    // A closing parenthesis inside a tagged name is written as it is; the tagged reading takes the
    // name up to the last parenthesis, so it still reads back.
    EXPECT_EQ(DigestLine(kAbc, row.name, row.style), row.line) << row.name;
  }
}

// A leading backslash appears only when the name holds a newline; then backslashes are doubled
// too, as "x\\y\nz" turns into "\\x\\\\y\\nz". A backslash or carriage return on its own is
// printed raw.
TEST(VerdictLine, EscapesOnlyNamesWithANewline) {
  const struct {
    std::string name;
    std::string line;
  } rows[] = {
      {"plain", "plain: OK\n"},       {"a\\b", "a\\b: OK\n"},    {"a\rb", "a\rb: OK\n"},
      {"a:b #~{}", "a:b #~{}: OK\n"}, {"a\nb", "\\a\\nb: OK\n"}, {"x\\y\nz", "\\x\\\\y\\nz: OK\n"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(VerdictLine(row.name, "OK"), row.line) << row.name;
  }
  // A failure verdict's text follows the colon and blank unchanged.
  EXPECT_EQ(VerdictLine("f", "FAILED open or read"), "f: FAILED open or read\n");
}

// setlocale changes the whole process, so TearDown puts back "C" after every test, passing or
// failing, and no later test runs under UTF-8.
class QuoteForShellTest : public testing::Test {
protected:
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Plain single quotes are the default. A name with an apostrophe but no "$" or backslash goes in
// double quotes; otherwise the apostrophe closes the quote, is written as \' and the quote
// reopens. Bytes the shell cannot take literally become octal $'...' pieces; under C every
// non-ASCII byte does, while under C.UTF-8 only invalid bytes, cut-short characters and control
// characters do.
TEST_F(QuoteForShellTest, QuotesWhatTheShellWouldReadOtherwise) {
  const struct {
    const char *locale;
    std::string name;
    std::string quoted;
  } rows[] = {
      {"C", "plain", "plain"},
      {"C", "%+,-./]_@", "%+,-./]_@"},
      {"C", "with space", "'with space'"},
      {"C", "", "''"},
      {"C", "a:b", "'a:b'"},
      {"C", "a=b", "'a=b'"},
      {"C", "a*", "'a*'"},
      {"C", "!x", "'!x'"},
      {"C", "#a", "'#a'"}, // a comment only where a word starts
      {"C", "a#", "a#"},
      {"C", "~a", "'~a'"}, // a home folder only where a word starts
      {"C", "a~", "a~"},
      {"C", "{", "'{'"}, // a group only standing alone
      {"C", "}", "'}'"},
      {"C", "{a}", "{a}"},
      {"C", "a\\b", "'a\\b'"},
      {"C", "it's", "\"it's\""},
      {"C", "a'b c", "\"a'b c\""},
      {"C", "a'b:c", "\"a'b:c\""},
      {"C", "it's $x", "'it'\\''s $x'"}, // "$x" would expand inside "..."
      {"C", "it's\\n", "'it'\\''s\\n'"},
      {"C", "a\nb", "'a'$'\\n''b'"},
      {"C", "a\rb", "'a'$'\\r''b'"},
      {"C", "a\tb", "'a'$'\\t''b'"},
      {"C", "\x01x", "''$'\\001''x'"},
      {"C", "\x7f", "''$'\\177'"},
      {"C", "\xff", "''$'\\377'"},
      {"C", "h\xc3\xa9llo", "'h'$'\\303\\251''llo'"},
      {"C.UTF-8", "h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"C.UTF-8", "it's\xc3\xa9", "\"it's\xc3\xa9\""},
      {"C.UTF-8",
       "a\xff"
       "b",
       "'a'$'\\377''b'"},
      {"C.UTF-8", "\xc3", "''$'\\303'"},              // a character cut short
      {"C.UTF-8", "\xc2\x85x", "''$'\\302\\205''x'"}, // a control character
  };
  for (const auto &row : rows) {
    // An ASSERT rather than an EXPECT: if a locale is not installed the test stops instead of
    // comparing quoting made under the wrong locale.
    ASSERT_NE(std::setlocale(LC_ALL, row.locale), nullptr) << row.locale;
    EXPECT_EQ(QuoteForShell(row.name), row.quoted) << row.locale << ' ' << row.name;
  }
}

} // namespace
