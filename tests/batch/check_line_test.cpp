// A checksum list's lines read alone, without the system's md5sum: what each
// form gives, and names with the bytes that trip parsers up. The expected
// readings are what md5sum -c makes of the same lines.
#include "check_line.h"
#include "names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvane::batch::CheckLine;
using morvane::batch::LineForm;
using morvane::batch::LineOrder;
using morvane::batch::ParseCheckLine;

// Every Entry row below is built on these digits, and each must parse back to the same digest, so
// a row that misreads the digits fails on its digest even when its name comes out right.
const std::string kHex = "900150983cd24fb0d6963f7d28e17f72";
// The same digits in capitals, for the row that checks a list written in either case is read
// alike.
const std::string kUpperHex = "900150983CD24FB0D6963F7D28E17F72";
// value() on the parse result throws before any test runs if ParseDigestHex refuses kHex, so every
// row is compared with a digest known to have parsed.
const morvane::Md5Digest kDigest = morvane::batch::ParseDigestHex(kHex).value();

// Short names for the three forms, so that each table row fits on one line.
constexpr auto kUntagged = LineForm::Untagged;
constexpr auto kTagged = LineForm::Tagged;
constexpr auto kReversed = LineForm::Reversed;

// Each row is one list line and what it must yield. Rows with leading blanks, a trailing carriage
// return or a NUL show which bytes are trimmed from a name and which are kept in it.
TEST(ParseCheckLine, Entries) {
  const struct {
    const char *id;
    std::string text;
    std::string name;
    LineForm form;
    // Tagged and reversed rows leave this at zero, and the loop checks it for them too, so a
    // parser that gave them a mode fails.
    char mode = 0; // untagged lines only
  } rows[] = {
      {"Untagged", kHex + "  plain", "plain", kUntagged, ' '},
      {"Binary", kHex + " *plain", "plain", kUntagged, '*'},
      {"UppercaseDigits", kUpperHex + "  plain", "plain", kUntagged, ' '},
      {"LeadingBlanks", " \t" + kHex + "  plain", "plain", kUntagged, ' '},
      {"HashInsideName", kHex + "  #x", "#x", kUntagged, ' '},
      {"TildeBracesColonApostrophe", kHex + "  ~{a}:it's", "~{a}:it's", kUntagged, ' '},
      {"NonPrintingBytes", kHex + "  \x01\t\x7f\xff", "\x01\t\x7f\xff", kUntagged, ' '},
      {"Utf8", kHex + "  h\xc3\xa9llo", "h\xc3\xa9llo", kUntagged, ' '},
      {"UnescapedBackslashesStay", kHex + R"(  a\nb)", R"(a\nb)", kUntagged, ' '},
      {"EscapedBackslash", "\\" + kHex + R"(  a\\b)", "a\\b", kUntagged, ' '},
      {"EscapedNewline", "\\" + kHex + R"(  a\nb)", "a\nb", kUntagged, ' '},
      {"EscapedCarriageReturn", "\\" + kHex + R"(  a\rb)", "a\rb", kUntagged, ' '},
      {"OneCarriageReturnAtTheEndGoes", kHex + "  a\rb\r", "a\rb", kUntagged, ' '},
      {"NulEndsTheName", kHex + "  ab" + '\0' + "cd", "ab", kUntagged, ' '},
      {"ReversedOneBlank", kHex + " plain", "plain", kReversed},
      {"ReversedNameOfOneBlank", kHex + "  ", " ", kReversed},
      {"ReversedNameOfOneStar", kHex + " *", "*", kReversed},
      {"Tagged", "MD5 (plain) = " + kHex, "plain", kTagged},
      {"TaggedNameEndsAtLastParen", "MD5 (a) b)   =   " + kHex, "a) b", kTagged},
      {"TaggedEscaped", R"(\MD5 (a\nb\\) = )" + kHex, "a\nb\\", kTagged},
      {"OpenSsl", "MD5(a:b)= " + kHex, "a:b", kTagged},
  };
  // The row id goes into every failure message, so a failing row can be told apart from the others
  // in the table.
  for (const auto &row : rows) {
    const CheckLine line = ParseCheckLine(row.text);
    EXPECT_EQ(line.kind, CheckLine::Kind::Entry) << row.id;
    EXPECT_EQ(line.name, row.name) << row.id;
    EXPECT_EQ(line.form, row.form) << row.id;
    EXPECT_EQ(line.mode, row.mode) << row.id;
    EXPECT_EQ(line.digest, kDigest) << row.id;
  }
}

TEST(ParseCheckLine, LinesThatNameNoFile) {
  using Kind = CheckLine::Kind;
  // NotHex drops the first digit and appends a 'g', keeping 31 + 1 = 32 characters, so the length
  // is right and only the bad digit can cause the refusal.
  const struct {
    const char *id;
    std::string text;
    Kind kind;
  } rows[] = {
      {"Comment", "#" + kHex + "  plain", Kind::Ignored},
      {"Empty", "", Kind::Ignored},
      {"OnlyACarriageReturn", "\r", Kind::Ignored},
      {"UnknownEscape", "\\" + kHex + R"(  a\tb)", Kind::Malformed},
      {"BackslashAtTheEnd", "\\" + kHex + "  a\\", Kind::Malformed},
      {"NulInEscapedName", "\\" + kHex + "  a" + '\0' + "b", Kind::Malformed},
      {"ShortDigits", "0123 short", Kind::Malformed},
      {"NotHex", kHex.substr(1) + "g  plain", Kind::Malformed},
      {"NoBlankAfterDigits", kHex + "plain", Kind::Malformed},
      {"NoName", kHex + " ", Kind::Malformed},
      {"TaggedNotHex", "MD5 (plain) = nothex", Kind::Malformed},
      {"TaggedNoEquals", "MD5 (plain) " + kHex, Kind::Malformed},
      {"TaggedNoParen", "MD5 plain = " + kHex, Kind::Malformed},
  };
  // Only the kind is checked, since these lines yield no name or digest to compare.
  for (const auto &row : rows) {
    EXPECT_EQ(ParseCheckLine(row.text).kind, row.kind) << row.id;
  }
}

// The first untagged or reversed line decides how the rest are read.
TEST(LineOrder, FirstFormDecides) {
  // Each LineOrder keeps its own record of the first form it admitted, so each order under test
  // needs its own object.
  LineOrder untagged_first;
  CheckLine line = ParseCheckLine(kHex + "  a");
  EXPECT_TRUE(untagged_first.Admit(line));
  // One blank after the digits parses as Reversed, which an order fixed on untagged lines refuses.
  line = ParseCheckLine(kHex + " b");
  EXPECT_FALSE(untagged_first.Admit(line));

  LineOrder reversed_first;
  line = ParseCheckLine(kHex + " b");
  EXPECT_TRUE(reversed_first.Admit(line));
  // Read alone, this line is an untagged binary line named "a", as the Binary row shows; Admit
  // under a reversed order changes the line it is handed, so its name is checked after the call.
  line = ParseCheckLine(kHex + " *a");
  EXPECT_TRUE(reversed_first.Admit(line));
  EXPECT_EQ(line.name, "*a"); // the star belongs to the name now
  // A tagged line marks its own form, so either order admits it.
  line = ParseCheckLine("MD5 (t) = " + kHex);
  EXPECT_TRUE(reversed_first.Admit(line)); // tagged lines fit either
}

} // namespace
