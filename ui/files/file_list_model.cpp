/*
 * Serves the rows of a file list window to Qt views and keeps what they need to sort and count
 * them. Append adds a batch of rows as Pending entries. Apply later puts each result's verdict,
 * digest, size and error on the row it names. data turns an entry into its name, size, digest,
 * result text, colour and tooltip. Beside the entries the model keeps a vector of sort keys and a
 * count of rows per verdict; Append, Apply and Clear change these together with the entries, so
 * they never drift apart. ProblemFilter sits on top of the model: it can hide rows that are not
 * problems, and it sorts by those keys rather than by the formatted texts.
 */
#include "file_list_model.h"

#include "native_path.h"

#include "list_paths.h"
#include "names.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

using morvane::files::Verdict;

// Dark enough to read as text on a white row, and told apart by their words
// as well for those who cannot tell the colours apart.
const QColor kGood(0x1b, 0x7f, 0x37);
const QColor kBad(0xc6, 0x28, 0x28);
// Besides rows outside the folder, this colour also marks Moved and New results.
const QColor kOutside(0xa8, 0x55, 0x00);

// A reason longer than this is "unreadable" in the result column, and whole
// in the sentence behind it: the column never cuts a verdict short.
constexpr qsizetype kShortReason = 20;
// What a row shows of an improperly formatted line.
constexpr qsizetype kLineChars = 80;
// The new places of a moved file a sentence names; the rest are counted.
constexpr std::size_t kPlacesNamed = 3;

// Indexes counts_ by the verdict's underlying value; counts_ has kVerdicts slots.
std::size_t Slot(Verdict verdict) {
  return static_cast<std::size_t>(verdict);
}

QString Upper(const morvane::Md5Digest &digest) {
  // The digest as hex from DigestHex with its flag set, the form the digest column and the FAILED
  // sentence both show.
  return QString::fromStdString(morvane::batch::DigestHex(digest, true));
}

// Line breaks and other control characters as escapes.
QString Escaped(const QString &decoded) {
  QString shown;
  // Only a lower bound: every escape adds characters, so the string can still grow past this.
  shown.reserve(decoded.size());
  for (const QChar c : decoded) {
    if (c == u'\n') {
      shown += QStringLiteral("\\n");
    } else if (c == u'\r') {
      shown += QStringLiteral("\\r");
    } else if (c == u'\t') {
      shown += QStringLiteral("\\t");
    } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      // Other C0 controls and DEL become \x and two lowercase hex digits, so 0x1b shows as \x1b;
      // characters from 0x80 up pass through unchanged.
      shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      shown += c;
    }
  }
  return shown;
}

bool Folds(const std::string &path) {
  // True when a "." or ".." segment or a doubled slash is present, the cases lexically_normal
  // would rewrite; "a/./b" and "a//b" fold, while "a/.b" and "a/..b" do not.
  return path.find("/./") != std::string::npos || path.find("/../") != std::string::npos ||
         path.find("//") != std::string::npos || path.ends_with("/.") || path.ends_with("/..");
}

// "a/./b" and "a/x/../b" as the folders they name, read as written: what a
// list says, not where a symbolic link would lead (the result says that).
std::string Folded(const std::string &path) {
  // lexically_normal turns "a/x/../b" into "a/b" but can keep a trailing slash ("a/b/." becomes
  // "a/b/"), which WithoutTrailingSlashes then drops.
  return morvane::files::WithoutTrailingSlashes(
      std::filesystem::path(path).lexically_normal().string());
}

// "folder/", or "/" for the root; nothing while there is no folder.
std::string Below(const std::string &folder) {
  // "/data" gives "/data/", and "/" stays "/". An empty folder gives an empty below_, which every
  // path starts with; Name then keeps nameFrom at 0 and falls back to the whole path.
  return folder.empty() || folder.ends_with('/') ? folder : folder + '/';
}

// Problems first, then what the list does not say, then what is not done,
// then what is fine.
int Rank(const FileListModel::Entry &entry) {
  // Lower ranks sort first in ascending order. The four problem verdicts are tested before
  // outside, so a Failed row outside the folder still ranks 0, not 4.
  switch (entry.verdict) {
  case Verdict::Failed:
    return 0;
  case Verdict::Missing:
    return 1;
  case Verdict::Unreadable:
    return 2;
  case Verdict::Misformatted:
    return 3;
  default:
    break;
  }
  if (entry.row.outside) {
    return 4;
  }
  switch (entry.verdict) {
  case Verdict::Moved:
    return 5;
  case Verdict::New:
    return 6;
  case Verdict::Stopped:
    return 7;
  case Verdict::Pending:
    return 8;
  default:
    // Left here: Ok and Digested, the rows that are fine.
    return 9;
  }
}

FileListModel::SortKey SortKeyOf(const FileListModel::Entry &entry) {
  FileListModel::SortKey key;
  key.rank = Rank(entry);
  // Rows that show no digest keep SortKey's largest size and digest, so they sort last by either
  // column.
  if (entry.ShowsDigest()) {
    key.size = entry.size;
    key.digest = {}; // its bytes in order, as two numbers
    for (std::size_t i = 0; i < entry.digest.size(); ++i) {
      // Packs the 16 bytes big-endian, bytes 0 to 7 into digest[0] and 8 to 15 into digest[1], so
      // comparing the two numbers orders digests as their bytes do.
      key.digest[i / 8] = key.digest[i / 8] << 8 | entry.digest[i];
    }
  }
  return key;
}

} // namespace

QString ShownName(const std::string &name) {
  // Turns the native bytes into display form, then escapes control characters so that a name
  // holding a line break stays on one table line.
  return Escaped(ShownPath(FromNativePath(name)));
}

FileListModel::FileListModel(std::string folder, QObject *parent)
    : QAbstractTableModel(parent), folder_(std::move(folder)), below_(Below(folder_)) {}

int FileListModel::rowCount(const QModelIndex &parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole) {
    // The result column ranks problems lowest, so ascending order puts them at the top.
    return Qt::AscendingOrder; // a first click sorts up: problems first, names from A
  }
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return {};
  }
  switch (section) {
  case kName:
    return tr("Name");
  case kSize:
    return tr("Size");
  case kDigest:
    return tr("MD5");
  case kResult:
    return tr("Result");
  default:
    return {};
  }
}

bool FileListModel::IsProblem(const Entry &entry) {
  // Moved and New count as problems, and so does any row outside its folder, whatever its verdict;
  // Pending, Stopped, Ok and Digested rows inside the folder do not.
  return entry.verdict == Verdict::Failed || entry.verdict == Verdict::Missing ||
         entry.verdict == Verdict::Unreadable || entry.verdict == Verdict::Misformatted ||
         entry.verdict == Verdict::Moved || entry.verdict == Verdict::New || entry.row.outside;
}

// An absolute name in a list is shown as the list writes it; any other name
// below the folder, with "." and ".." folded. Most paths just start with the
// folder: their names are their ends, and cost nothing to keep.
void FileListModel::Name(Entry &entry) const {
  const std::string &path = entry.row.path;
  // Both are reset first, because SetFolder renames rows that already carry a name.
  entry.name.clear();
  entry.nameFrom = 0;
  if (entry.row.line == 0 && entry.row.listed.starts_with('/')) {
    entry.name = entry.row.listed;
  } else if (path.size() > below_.size() && path.starts_with(below_) && !Folds(path)) {
    entry.nameFrom = static_cast<std::uint32_t>(below_.size());
  } else {
    entry.name = morvane::files::RelativeName(Folds(path) ? Folded(path) : path, folder_);
  }
  // Covers RelativeName returning nothing; the absolute branch cannot get here empty, since its
  // spelling starts with '/'.
  if (entry.name.empty() && entry.nameFrom == 0) {
    entry.name = path; // never shown empty
  }
}

std::string FileListModel::NameOf(const std::string &path) const {
  Entry entry;
  entry.row.path = path;
  Name(entry);
  return std::string(entry.Name());
}

// "b.jpg", "b.jpg, c.jpg and 2 more": where a moved file is now.
QString FileListModel::PlacesOf(const Entry &entry) const {
  const std::vector<std::string> &places = entry.row.moved_to;
  QStringList named;
  // Only the first kPlacesNamed places get their names formatted; the rest are only counted.
  for (std::size_t i = 0; i < places.size() && i < kPlacesNamed; ++i) {
    named.append(ShownName(NameOf(places[i])));
  }
  if (places.size() > kPlacesNamed) {
    // With five places, the first three are joined by ", " and "and 2 more" follows.
    return tr("%1 and %2 more")
        .arg(named.join(QStringLiteral(", ")))
        .arg(places.size() - kPlacesNamed);
  }
  if (named.size() > 1) {
    // Two or three places read as "a and b" or "a, b and c".
    return tr("%1 and %2")
        .arg(named.mid(0, named.size() - 1).join(QStringLiteral(", ")), named.constLast());
  }
  // One place gives its name; none gives an empty string, since value(0) on an empty list returns
  // a default QString.
  return named.value(0);
}

QString FileListModel::ResultText(const Entry &entry, int row) const {
  QString text;
  switch (entry.verdict) {
  case Verdict::Pending:
    return {};
  case Verdict::Digested:
    // The identical/different verdict is shown only while a pair verdict is set, and only on the
    // first two rows; other Digested rows keep an empty text.
    if (pairSame_ && row < 2) {
      text = *pairSame_ ? tr("identical") : tr("different");
    }
    break;
  case Verdict::Ok:
    text = QStringLiteral("OK");
    break;
  case Verdict::Failed:
    text = QStringLiteral("FAILED");
    break;
  case Verdict::Missing:
    text = tr("missing");
    break;
  case Verdict::Unreadable:
    text = QString::fromLocal8Bit(entry.error);
    // A short error is shown whole; a longer one becomes "unreadable", and the full error stays in
    // Sentence.
    if (text.size() > kShortReason) {
      text = tr("unreadable");
    }
    break;
  case Verdict::Stopped:
    // Stopped and Misformatted return here, so they never get the ", outside" suffix; Pending
    // already returned empty.
    return tr("stopped");
  case Verdict::Misformatted:
    return tr("improperly formatted");
  case Verdict::Moved:
    text = tr("moved to %1").arg(PlacesOf(entry));
    break;
  case Verdict::New:
    text = tr("new");
    break;
  }
  if (entry.row.outside) {
    // Gives "OK, outside", or just "outside" when the verdict text was empty, as for a Digested
    // row not in a compared pair.
    text += text.isEmpty() ? tr("outside") : tr(", outside");
  }
  return text;
}

QString FileListModel::Sentence(const Entry &entry, int row) const {
  QString text;
  switch (entry.verdict) {
  case Verdict::Pending:
    text = tr("Not read yet.");
    break;
  case Verdict::Digested:
    if (pairSame_ && row < 2) {
      text = *pairSame_ ? tr("The two files are identical.") : tr("The two files are different.");
    } else {
      text = tr("Digested.");
    }
    break;
  case Verdict::Ok:
    text = tr("OK: its digest is the one the list gives.");
    break;
  case Verdict::Failed:
    text = tr("FAILED: the list gives %1, its digest is %2.")
               .arg(Upper(*entry.row.expected), Upper(entry.digest));
    break;
  case Verdict::Missing:
    text = tr("Missing: there is no such file.");
    break;
  case Verdict::Unreadable:
    text = tr("Could not be read: %1.").arg(QString::fromLocal8Bit(entry.error));
    break;
  case Verdict::Stopped:
    text = tr("Not read: the run was stopped.");
    break;
  case Verdict::Misformatted:
    // For an improperly formatted line, row.path is the list's path and row.line is its line
    // number.
    return tr("Line %1 of %2 is improperly formatted: md5sum -c cannot read it.")
        .arg(entry.row.line)
        .arg(ShownName(entry.row.path));
  case Verdict::Moved:
    text = tr("Moved: it is no longer here, and %1, which the list does not name, has its digest.")
               .arg(PlacesOf(entry));
    break;
  case Verdict::New:
    text = tr("New: the list does not name it.");
    break;
  }
  if (entry.row.outside) {
    // Appended after a space, giving the whole path, since the name column may not show where such
    // a file lies.
    text += u' ' + tr("It lies outside the list's folder: %1").arg(ShownName(entry.row.path));
  }
  return text;
}

QVariant FileListModel::ResultColour(const Entry &entry, int row) const {
  switch (entry.verdict) {
  case Verdict::Ok:
    // An OK file outside the folder is coloured as a warning, not as good.
    return QBrush(entry.row.outside ? kOutside : kGood);
  case Verdict::Failed:
  case Verdict::Missing:
  case Verdict::Unreadable:
  case Verdict::Misformatted:
    return QBrush(kBad);
  case Verdict::Moved:
  case Verdict::New:
    return QBrush(kOutside);
  case Verdict::Digested:
    if (pairSame_ && row < 2) {
      return QBrush(*pairSame_ ? kGood : kBad);
    }
    // No brush means the view's default text colour, as for Pending and Stopped.
    return {};
  default:
    return {};
  }
}

QVariant FileListModel::Display(const Entry &entry, int row, int column) const {
  switch (column) {
  case kName:
    if (entry.row.line != 0) {
      const QString line = QString::fromUtf8(entry.row.listed).left(kLineChars);
      return tr("%1, line %2: %3")
          .arg(ShownName(std::string(entry.Name())))
          .arg(entry.row.line)
          .arg(Escaped(line));
    }
    return ShownName(std::string(entry.Name()));
  case kSize: // known once read
    if (!entry.ShowsDigest()) {
      return {};
    }
    // One decimal, in IEC units: 1536 bytes shows as "1.5 KiB".
    return QLocale().formattedDataSize(static_cast<qint64>(entry.size), 1,
                                       QLocale::DataSizeIecFormat);
  case kDigest:
    return entry.ShowsDigest() ? Upper(entry.digest) : QString();
  case kResult:
    return ResultText(entry, row);
  default:
    return {};
  }
}

QVariant FileListModel::ToolTip(const Entry &entry, int row, int column) const {
  if (column == kName) {
    // A list's name as it spells it; any other file by its whole path.
    return entry.row.line == 0 && !entry.row.listed.empty() ? ShownName(entry.row.listed)
                                                            : ShownName(entry.row.path);
  }
  if (column == kSize && entry.ShowsDigest()) {
    // The exact byte count, with the locale's digit grouping.
    return tr("%L1 bytes").arg(entry.size);
  }
  if (column == kResult && entry.verdict != Verdict::Pending) {
    return Sentence(entry, row);
  }
  return {};
}

QVariant FileListModel::data(const QModelIndex &index, int role) const {
  // Rejects rows past the end, so At is never called out of range.
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const Entry &entry = At(index.row());
  const int column = index.column();
  switch (role) {
  case kProblemRole:
    return IsProblem(entry);
  case kSentenceRole:
    return Sentence(entry, index.row());
  case Qt::DisplayRole:
    return Display(entry, index.row(), column);
  case Qt::ToolTipRole:
  // Screen readers get the same text as the tooltip.
  case Qt::AccessibleDescriptionRole:
    return ToolTip(entry, index.row(), column);
  case Qt::ForegroundRole:
    return column == kResult ? ResultColour(entry, index.row()) : QVariant();
  case Qt::FontRole:
    // A fixed-width font keeps the hex digits of every row lined up.
    return column == kDigest ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QVariant();
  case Qt::TextAlignmentRole:
    return column == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  default:
    return {};
  }
}

void FileListModel::SetFolder(std::string folder) {
  // An unchanged folder skips renaming every row.
  if (folder == folder_) {
    return;
  }
  folder_ = std::move(folder);
  below_ = Below(folder_);
  for (Entry &entry : entries_) {
    Name(entry);
  }
  if (!entries_.empty()) {
    // Only the name column changes; sizes, digests and results do not depend on the folder.
    emit dataChanged(index(0, kName), index(rowCount() - 1, kName));
  }
}

void FileListModel::Clear() {
  // Everything, counters included, is reset between begin and end, so views never see the old
  // counts with the new rows.
  beginResetModel();
  entries_.clear();
  keys_.clear();
  counts_ = {};
  outside_ = 0;
  movedPlaces_ = 0;
  pairSame_.reset();
  endResetModel();
}

void FileListModel::Append(std::vector<morvane::files::Row> rows) {
  if (rows.empty()) {
    return;
  }
  const int first = rowCount();
  // Views are told of the new rows before any entry is added.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (morvane::files::Row &row : rows) {
    outside_ += row.outside ? 1 : 0;
    // A deque keeps the references of earlier entries valid while it grows.
    Entry &entry = entries_.emplace_back();
    entry.row = std::move(row);
    Name(entry);
    keys_.push_back(SortKeyOf(entry));
  }
  // Each new entry starts Pending, so the whole batch is counted in one step; rows.size() is still
  // the batch size, since moving out of the elements does not shrink the vector.
  counts_[Slot(Verdict::Pending)] += rows.size();
  endInsertRows();
}

void FileListModel::Apply(const std::vector<morvane::files::Result> &results, std::size_t first) {
  if (results.empty()) {
    return;
  }
  std::size_t low = first + results.front().row;
  std::size_t high = low;
  for (const morvane::files::Result &result : results) {
    // result.row counts from this run's first row; first maps it to a model row.
    const std::size_t at = first + result.row;
    Entry &entry = entries_[at];
    // Moves the row from its old verdict's count to its new one, so the counts always add up to
    // the row count.
    --counts_[Slot(entry.verdict)];
    entry.verdict = morvane::files::VerdictOf(entry.row, result.outcome);
    ++counts_[Slot(entry.verdict)];
    if (entry.verdict == Verdict::Moved) {
      // Feeds Digests(): a moved file adds one saved line for each of its new places.
      movedPlaces_ += entry.row.moved_to.size();
    }
    entry.digest = result.outcome.digest;
    entry.error = result.outcome.error;
    entry.size = result.outcome.size;
    // The cached sort key must follow the new size, digest and verdict, or sorting would read
    // stale values.
    keys_[at] = SortKeyOf(entry);
    low = std::min(low, at);
    high = std::max(high, at);
  }
  // One signal for the batch: the results of a batch lie close together.
  // Names do not change: a table sorted by name is not sorted again.
  emit dataChanged(index(static_cast<int>(low), kSize),
                   index(static_cast<int>(high), kColumns - 1));
}

void FileListModel::SetPairVerdict(std::optional<bool> same) {
  pairSame_ = same;
  if (rowCount() > 0) {
    // Only the first two rows show the pair verdict; with a single row, only row 0 is updated. One
    // signal for the result column covers its text, colour and sentence.
    emit dataChanged(index(0, kResult), index(std::min(rowCount(), 2) - 1, kResult));
  }
}

QByteArray FileListModel::Md5sumLines(const QList<int> &rows, const std::string &folder) const {
  std::string lines;
  for (const int row : rows) {
    // `rows` are model rows. A moved file's digest is written once for each of its new places.
    for (const std::string &path : LinePaths(At(row))) {
      lines += morvane::batch::DigestLine(
          At(row).digest, morvane::files::RelativeName(path, folder), morvane::batch::LineStyle{});
    }
  }
  return QByteArray::fromStdString(lines);
}

std::size_t FileListModel::OutsideOf(const std::string &folder) const {
  std::size_t outside = 0;
  for (int row = 0; row < rowCount(); ++row) {
    for (const std::string &path : LinePaths(At(row))) {
      const std::string name = morvane::files::RelativeName(path, folder);
      // Counts paths, not rows: a moved file with two places outside `folder` adds 2.
      outside += name.starts_with("../") || name.starts_with('/') ? 1 : 0;
    }
  }
  return outside;
}

std::vector<std::string> FileListModel::LinePaths(const Entry &entry) {
  if (entry.verdict == Verdict::Moved) {
    // A moved file's lines name where it is now, not its old path.
    return entry.row.moved_to;
  }
  // Rows without a digest (Pending, Missing, Unreadable and the like) give no lines.
  return entry.HasDigest() ? std::vector<std::string>{entry.row.path} : std::vector<std::string>{};
}

void ProblemFilter::SetOnlyProblems(bool on) {
  // The filter is only recomputed when the setting really changes.
  if (on != onlyProblems_) {
    onlyProblems_ = on;
    invalidateFilter();
  }
}

void ProblemFilter::Refilter() {
  // With the filter off every row passes, so there is nothing to recompute.
  if (onlyProblems_) {
    invalidateFilter();
  }
}

bool ProblemFilter::filterAcceptsRow(int sourceRow, const QModelIndex & /*sourceParent*/) const {
  return !onlyProblems_ ||
         FileListModel::IsProblem(static_cast<const FileListModel *>(sourceModel())->At(sourceRow));
}

// Ties keep the order rows came in, so that rows arriving in a sorted table
// find one place each.
bool ProblemFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const {
  // QSortFilterProxyModel hands lessThan source indexes, so row() numbers match the model's rows
  // and keys.
  const auto *model = static_cast<const FileListModel *>(sourceModel());
  const auto byRow = [&](const auto &keyA, const auto &keyB) {
    // Equal keys fall back to source row order, which makes the order total and stable.
    return keyA != keyB ? keyA < keyB : left.row() < right.row();
  };
  const FileListModel::SortKey &a = model->KeyOf(left.row());
  const FileListModel::SortKey &b = model->KeyOf(right.row());
  switch (left.column()) {
  case FileListModel::kName:
    // Names compare byte by byte as string_views, with no locale collation.
    return byRow(model->At(left.row()).Name(), model->At(right.row()).Name());
  case FileListModel::kSize:
    return byRow(a.size, b.size);
  case FileListModel::kDigest:
    return byRow(a.digest, b.digest);
  case FileListModel::kResult:
    return byRow(a.rank, b.rank);
  default:
    // Any other column keeps the order the rows came in.
    return left.row() < right.row();
  }
}
