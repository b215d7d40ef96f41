// --report FILE: a CSV row a file, written as results arrive (batch's
// CsvReport), for -c, --audit and --update.
#pragma once

#include "console.h"
#include "csv_report.h"

#include <cstdio>
#include <optional>
#include <string>

namespace morvane::cli {

class ReportFile {
public:
  ReportFile() = default;
  ReportFile(const ReportFile &) = delete;
  ReportFile &operator=(const ReportFile &) = delete;
  ~ReportFile();

  // Creates `path` when given; false, said on the console, when it cannot be.
  bool Open(const std::optional<std::string> &path, const Console &console);
  void Add(const batch::ReportRow &row);
  // Closes the file; false, said on the console, when a write failed.
  bool Close(const Console &console);

private:
  std::string path_;
  std::FILE *stream_ = nullptr;
  std::optional<batch::CsvReport> report_;
};

} // namespace morvane::cli
