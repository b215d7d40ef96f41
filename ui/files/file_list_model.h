// The rows of a file list window: each file found, its size, its digest and
// what came of it, and each line of a checksum list that could not be read.
// Rows arrive in batches from a files::FileRun, so that a table of 100,000
// rows fills without one signal per file.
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
#include <string_view>
#include <vector>

class FileListModel final : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { kName, kSize, kDigest, kResult, kColumns };
  // Whether a row shows a problem: Failed, Missing, Unreadable, an
  // improperly formatted line, a file outside its list's folder, or, in an
  // audit, a file moved or not in the list.
  static constexpr int kProblemRole = Qt::UserRole;
  // The whole sentence behind a row's short result, for the status line.
  static constexpr int kSentenceRole = Qt::UserRole + 1;

  // Names are shown below `folder`, the folder the rows came from.
  explicit FileListModel(std::string folder, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Names are shown below `folder` from now on.
  void SetFolder(std::string folder);
  const std::string &Folder() const { return folder_; }
  void Clear();
  void Append(std::vector<morvane::files::Row> rows);
  // `results` name rows of a run whose first row is `first` here.
  void Apply(const std::vector<morvane::files::Result> &results, std::size_t first = 0);
  // Two files compared: the verdict their rows show, identical or not.
  void SetPairVerdict(std::optional<bool> same);

  struct Entry {
    morvane::files::Row row;
    morvane::files::Verdict verdict = morvane::files::Verdict::Pending;
    morvane::Md5Digest digest{};
    std::uint64_t size = 0; // bytes digested
    std::string error;
    // The name as shown, below the folder, which the name column sorts by:
    // most often the end of the path, from `nameFrom`; else whole in `name`.
    std::string name;
    std::uint32_t nameFrom = 0;

    std::string_view Name() const {
      return name.empty() ? std::string_view(row.path).substr(nameFrom) : std::string_view(name);
    }
    // A digest of the file at `row.path`, which a saved list can give.
    bool HasDigest() const {
      return verdict == morvane::files::Verdict::Digested ||
             verdict == morvane::files::Verdict::Ok || verdict == morvane::files::Verdict::Failed ||
             verdict == morvane::files::Verdict::New;
    }
    // A moved file's digest is that of its new places, not of its path.
    bool ShowsDigest() const { return HasDigest() || verdict == morvane::files::Verdict::Moved; }
  };
  const Entry &At(int row) const { return entries_[static_cast<std::size_t>(row)]; }

  // What sorting by size, digest or result compares, kept side by side
  // apart from the rows: a sort of 100,000 rows reads these, not the rows.
  // Rows with no digest (yet) have the largest size and digest.
  struct SortKey {
    std::uint64_t size = ~std::uint64_t{0};
    std::array<std::uint64_t, 2> digest{~std::uint64_t{0}, ~std::uint64_t{0}};
    int rank = 0; // problems first
  };
  const SortKey &KeyOf(int row) const { return keys_[static_cast<std::size_t>(row)]; }
  bool HasDigest(int row) const { return At(row).HasDigest(); }
  static bool IsProblem(const Entry &entry);
  // How many rows have each verdict, and how many lie outside their lists'
  // folders.
  std::size_t Count(morvane::files::Verdict verdict) const {
    return counts_[static_cast<std::size_t>(verdict)];
  }
  std::size_t Outside() const { return outside_; }
  // The lines a saved list gets: one a row with a digest, and one for each
  // place a moved file is now.
  std::size_t Digests() const {
    return Count(morvane::files::Verdict::Digested) + Count(morvane::files::Verdict::Ok) +
           Count(morvane::files::Verdict::Failed) + Count(morvane::files::Verdict::New) +
           movedPlaces_;
  }
  // The rows that stand for files, not for a list's lines.
  std::size_t Files() const {
    return entries_.size() - Count(morvane::files::Verdict::Misformatted);
  }

  // md5sum's lines for the rows that have a digest, in lowercase, names
  // relative to `folder`: what md5sum -c run there reads back. A moved file
  // gets a line for each place it is now.
  QByteArray Md5sumLines(const QList<int> &rows, const std::string &folder) const;
  // How many of the rows that have a digest lie outside `folder`: their
  // names in a list made there would need "../" or be whole paths.
  std::size_t OutsideOf(const std::string &folder) const;
  // The files a row gives md5sum lines for: its own, a moved file's new
  // places, or none.
  static std::vector<std::string> LinePaths(const Entry &entry);

  // A path as the name column shows it, below the folder.
  std::string NameOf(const std::string &path) const;
  // The short verdict the result column shows, and the sentence behind it.
  QString ResultText(const Entry &entry, int row) const;
  QString Sentence(const Entry &entry, int row) const;

private:
  QString PlacesOf(const Entry &entry) const;
  QVariant ResultColour(const Entry &entry, int row) const;
  QVariant Display(const Entry &entry, int row, int column) const;
  QVariant ToolTip(const Entry &entry, int row, int column) const;
  void Name(Entry &entry) const;

  std::string folder_;
  std::string below_; // "folder/": what the paths below it start with
  // Grows in blocks and never moves what it holds: rows come by the
  // thousand, and a vector copied them over at every doubling.
  std::deque<Entry> entries_;
  std::vector<SortKey> keys_;
  std::array<std::size_t, morvane::files::kVerdicts> counts_{};
  std::size_t outside_ = 0;
  std::size_t movedPlaces_ = 0;
  std::optional<bool> pairSame_;
};

// Only the rows with a problem, while `onlyProblems` is on; sorted by the
// column whose header was clicked, problems first by result. Sorting reads
// the rows themselves, not their texts: a sort of 100,000 rows must not
// format 100,000 sizes.
class ProblemFilter final : public QSortFilterProxyModel {
  Q_OBJECT
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetOnlyProblems(bool on);
  // Rows whose results changed while the filter was not dynamic: filtered
  // again.
  void Refilter();

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
  bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
  bool onlyProblems_ = false;
};

// A file's name as a line of the table shows it: the file system's bytes
// decoded, with line breaks and other control characters written as escapes.
QString ShownName(const std::string &name);
