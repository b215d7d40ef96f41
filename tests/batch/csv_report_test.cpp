// The CSV report: fields quoted only where they must be, so that a name with
// a comma, a quote or a line break reads back whole, and rows on disk as soon
// as they are added.
#include "csv_report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using morvane::batch::CsvField;
using morvane::batch::CsvReport;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

TEST(CsvField, QuotesOnlyWhatMust) {
  const struct {
    std::string text;
    std::string field;
  } rows[] = {
      {"plain.txt", "plain.txt"},
      {"", ""},
      {"a,b", R"("a,b")"},
      {R"(say "hi")", R"("say ""hi""")"},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" lead", "\" lead\""},
      {"h\xc3\xa9\xff", "h\xc3\xa9\xff"}, // bytes as they are
  };
  for (const auto &row : rows) {
    EXPECT_EQ(CsvField(row.text), row.field) << row.text;
  }
}

TEST(CsvReport, RowsReachTheFileAsTheyAreAdded) {
  const TempDir dir;
  const std::string path = (dir.path() / "report.csv").string();
  std::FILE *stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  CsvReport report(stream);
  report.Add({"a,b", 3, ReferenceMd5("abc"), ReferenceMd5("abc"), "OK"});
  report.Add({"gone", std::nullopt, ReferenceMd5(""), std::nullopt, "missing"});
  // Read back before the stream is closed: nothing waits in a buffer.
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text,
            "name,size,expected,computed,result\r\n"
            "\"a,b\",3,900150983cd24fb0d6963f7d28e17f72,900150983cd24fb0d6963f7d28e17f72,OK\r\n"
            "gone,,d41d8cd98f00b204e9800998ecf8427e,,missing\r\n");
  EXPECT_TRUE(report.Good());
  std::fclose(stream);
}

TEST(CsvReport, AFullDiskIsNoticed) {
  std::FILE *full = std::fopen("/dev/full", "w");
  if (full == nullptr) {
    GTEST_SKIP() << "no /dev/full here";
  }
  CsvReport report(full);
  report.Add({"a", 1, std::nullopt, ReferenceMd5("a"), "OK"});
  EXPECT_FALSE(report.Good());
  std::fclose(full);
}

} // namespace
