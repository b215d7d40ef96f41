// A report of the files a run checked, as CSV (RFC 4180): one row a file,
// written as results arrive and flushed with each, so that a run cut short
// loses nothing it already checked. What morvane-md5sum --report and the file
// list window's report both write.
#pragma once

#include "uMd5.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::batch {

struct ReportRow {
  std::string name;                  // as the run names the file, bytes as they are
  std::optional<std::uint64_t> size; // bytes digested, when it was read
  std::optional<Md5Digest> expected; // what a list gave
  std::optional<Md5Digest> computed;
  std::string result; // OK, FAILED, missing, new, moved, or why it could not be read
};

class CsvReport {
public:
  // Writes to `stream`, which stays the caller's; the header row first.
  explicit CsvReport(std::FILE *stream);

  void Add(const ReportRow &row);
  // False once a write failed (a full disk): what was written before stays.
  bool Good() const { return good_; }

private:
  void Write(std::string_view line);

  std::FILE *stream_;
  bool good_ = true;
};

// One field, quoted where it must be: a comma, a quote, a line break, or
// blanks at either end.
std::string CsvField(std::string_view text);

} // namespace morvane::batch
