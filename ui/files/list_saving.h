// What leaves the file list window: md5sum lists that verify where they are
// saved, a CSV report written as results come in, and copies with the bytes
// md5sum writes. The window's own Save, ExportReport and Copy… are in
// list_saving.cpp.
#pragma once

#include "csv_report.h"

#include <QString>

#include <cstdio>
#include <memory>

class FileListModel;

// A CSV report of a window's rows (name, size, expected, computed, result),
// one row written and flushed as each result comes in, so that a crash
// loses nothing already checked.
class CsvExport {
public:
  // Nothing, with the reason in `error`, when the file cannot be made.
  static std::unique_ptr<CsvExport> Create(const QString &path, QString &error);
  ~CsvExport();
  CsvExport(const CsvExport &) = delete;
  CsvExport &operator=(const CsvExport &) = delete;

  void Add(const FileListModel &model, int row);
  // False once a write failed (a full disk): what was written before stays.
  bool Good() const { return report_.Good(); }
  const QString &Path() const { return path_; }

private:
  CsvExport(QString path, std::FILE *file);

  QString path_;
  std::FILE *file_;
  morvane::batch::CsvReport report_;
};
