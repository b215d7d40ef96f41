/*
 * Owns the optional --report file: Open creates it and wraps the stream in a CsvReport, Add
 * forwards rows only once it is open, and Close reports a write error when the CSV writer went bad
 * or fclose failed.
 */
#include "report_file.h"

#include "names.h"

#include <cerrno>
#include <cstring>

namespace morvane::cli {

ReportFile::~ReportFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  }
}

bool ReportFile::Open(const std::optional<std::string> &path, const Console &console) {
  if (!path) {
    return true;
  }
  path_ = *path;
  stream_ = std::fopen(path_.c_str(), "we");
  if (stream_ == nullptr) {
    console.Message(batch::QuoteForShell(path_) + ": " + std::strerror(errno));
    return false;
  }
  report_.emplace(stream_);
  return true;
}

void ReportFile::Add(const batch::ReportRow &row) {
  if (report_) {
    report_->Add(row);
  }
}

bool ReportFile::Close(const Console &console) {
  if (stream_ == nullptr) {
    return true;
  }
  const bool closed = std::fclose(stream_) == 0;
  // Cleared first so the destructor does not close the stream a second time.
  stream_ = nullptr;
  const bool good = report_->Good() && closed;
  if (!good) {
    console.Message(batch::QuoteForShell(path_) + ": write error");
  }
  return good;
}

} // namespace morvane::cli
