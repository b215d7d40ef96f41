// The rows of a file list window: each file found, its size, its digest and
// what came of it. Rows arrive in batches from a files::FileRun, so that a
// table of 100,000 rows fills without one signal per file.
#pragma once

#include "file_run.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QSortFilterProxyModel>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class FileListModel final : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { kName, kSize, kDigest, kResult, kColumns };
  // Whether a row shows a problem: Failed, Missing, Unreadable, or a name
  // outside its list's folder.
  static constexpr int kProblemRole = Qt::UserRole;

  // Names are shown below `folder`, the folder the rows came from.
  FileListModel(std::string folder, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  void Append(std::vector<morvane::files::Row> rows);
  void Apply(const std::vector<morvane::files::Result> &results);
  // Two files compared: the verdict their rows show, identical or not.
  void SetPairVerdict(std::optional<bool> same);

  struct Entry {
    morvane::files::Row row;
    morvane::files::Verdict verdict = morvane::files::Verdict::Pending;
    morvane::Md5Digest digest{};
    std::uint64_t size = 0; // bytes digested
    std::string error;
  };
  const Entry &At(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  bool HasDigest(int row) const;
  // How many rows have each verdict, and how many lie outside their lists'
  // folders.
  std::size_t Count(morvane::files::Verdict verdict) const {
    return counts_[static_cast<std::size_t>(verdict)];
  }
  std::size_t Outside() const { return outside_; }

  // md5sum's lines for the rows that have a digest, in lowercase, names
  // relative to `folder`: what md5sum -c run there reads back.
  QByteArray Md5sumLines(const QList<int> &rows, const std::string &folder) const;

private:
  QString ResultText(const Entry &entry, int row) const;
  QVariant ResultColour(const Entry &entry, int row) const;
  QVariant Display(const Entry &entry, int row, int column) const;
  QVariant ToolTip(const Entry &entry, int row, int column) const;

  std::string folder_;
  // Grows in blocks and never moves what it holds: rows come by the
  // thousand, and a vector copied them over at every doubling.
  std::deque<Entry> entries_;
  std::array<std::size_t, 7> counts_{};
  std::size_t outside_ = 0;
  std::optional<bool> pairSame_;
};

// Only the rows with a problem, while `onlyProblems` is on.
class ProblemFilter final : public QSortFilterProxyModel {
  Q_OBJECT
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetOnlyProblems(bool on);

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
  bool onlyProblems_ = false;
};

// A file's name as a line of the table shows it: the file system's bytes
// decoded, with line breaks and other control characters written as escapes.
QString ShownName(const std::string &name);
