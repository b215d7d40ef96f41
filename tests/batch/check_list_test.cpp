// The checksum-list reader that -c, the list window, the lookup beside a file
// and the clipboard share: the same lines whether the list is a stream or a
// text held whole; line numbers count every line; a capped reader never holds
// a long line whole; md5 -r lines can be refused without deciding the order.
#include "check_list.h"
#include "names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using morvane::batch::CheckListReader;
using morvane::batch::LineOrder;
using morvane::batch::ListRules;
using morvane::batch::ParseDigestHex;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

std::string Hex(std::string_view contents, bool upper = false) {
  return morvane::batch::DigestHex(ReferenceMd5(contents), upper);
}

TEST(ParseDigestHex, EitherCaseOnly32Digits) {
  EXPECT_EQ(ParseDigestHex(Hex("abc")), ReferenceMd5("abc"));
  EXPECT_EQ(ParseDigestHex(Hex("abc", true)), ReferenceMd5("abc"));
  EXPECT_FALSE(ParseDigestHex(Hex("abc").substr(1)));
  std::string notHex = Hex("abc");
  notHex[5] = 'g';
  EXPECT_FALSE(ParseDigestHex(notHex));
}

// "number name" for an entry, "number bad" for an improperly formatted line.
std::vector<std::string> Lines(CheckListReader &reader) {
  std::vector<std::string> got;
  while (auto line = reader.Next()) {
    got.push_back(std::to_string(line->number) +
                  (line->misformatted ? " bad" : " " + line->entry.name));
  }
  return got;
}

std::vector<std::string> FromStream(const std::string &text, const ListRules &rules) {
  const TempDir dir;
  const std::string path = dir.Write("l", text).string();
  std::FILE *stream = std::fopen(path.c_str(), "r");
  EXPECT_NE(stream, nullptr);
  LineOrder order;
  CheckListReader reader(stream, order, rules);
  std::vector<std::string> got = Lines(reader);
  EXPECT_FALSE(reader.Failed());
  std::fclose(stream);
  return got;
}

std::vector<std::string> FromText(const std::string &text, const ListRules &rules) {
  LineOrder order;
  CheckListReader reader(text, order, rules);
  return Lines(reader);
}

TEST(CheckListReader, StreamAndTextReadAlike) {
  const std::string reversed = Hex("r") + " r"; // md5 -r's one blank
  const struct {
    const char *id;
    std::string text;
    ListRules rules;
    std::vector<std::string> lines;
  } rows[] = {
      {"NumbersEveryLine", "# c\n\n" + Hex("a") + "  a\r\n" + Hex("b") + "  b", {}, {"3 a", "4 b"}},
      {"CapsLongLines",
       Hex("a") + "  a\n" + std::string(5000, 'z') + "\n" + Hex("b") + "  b\n",
       {.max_line = 100},
       {"1 a", "2 bad", "3 b"}},
      {"LongLineAtTheEnd",
       Hex("a") + "  a\n" + std::string(101, 'z'),
       {.max_line = 100},
       {"1 a", "2 bad"}},
      {"ReversedReadByDefault", reversed + "\n" + Hex("b") + " *b\n", {}, {"1 r", "2 *b"}},
      // Refused, it leaves the order to the next line: "*b" stays a binary name.
      {"ReversedRefused",
       reversed + "\n" + Hex("b") + " *b\n",
       {.reversed = false},
       {"1 bad", "2 b"}},
      {"Empty", "", {}, {}},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(FromStream(row.text, row.rules), row.lines) << row.id;
    EXPECT_EQ(FromText(row.text, row.rules), row.lines) << row.id;
  }
}

} // namespace
