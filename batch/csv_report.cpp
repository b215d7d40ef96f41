/*
 * Writes CSV rows to a caller's stream, starting with a header. Each row ends in CRLF and is
 * flushed at once, and nothing more is written after the first failure.
 */
#include "csv_report.h"

#include "names.h"

namespace morvane::batch {
namespace {

std::string Digits(const std::optional<Md5Digest> &digest) {
  return digest ? DigestHex(*digest, false) : std::string();
}

} // namespace

std::string CsvField(std::string_view text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) {
    return std::string(text);
  }
  // Each quote is doubled inside the quotes, so a"b becomes "a""b".
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') {
      field += '"';
    }
    field += c;
  }
  field += '"';
  return field;
}

CsvReport::CsvReport(std::FILE *stream) : stream_(stream) {
  Write("name,size,expected,computed,result\r\n");
}

void CsvReport::Add(const ReportRow &row) {
  std::string line = CsvField(row.name);
  line += ',';
  // A size or digest that is not known leaves its field empty.
  if (row.size) {
    line += std::to_string(*row.size);
  }
  line += ',' + Digits(row.expected) + ',' + Digits(row.computed) + ',' + CsvField(row.result);
  line += "\r\n";
  Write(line);
}

void CsvReport::Write(std::string_view line) {
  // good_ is tested first, so nothing is written once a write or flush has failed.
  if (good_ && (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
                std::fflush(stream_) != 0)) {
    good_ = false;
  }
}

} // namespace morvane::batch
