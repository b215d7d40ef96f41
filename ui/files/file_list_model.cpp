#include "file_list_model.h"

#include "list_paths.h"
#include "names.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace {

using morvane::files::Verdict;

// Dark enough to read as text on a white row, and told apart by their words
// as well for those who cannot tell the colours apart.
const QColor kGood(0x1b, 0x7f, 0x37);
const QColor kBad(0xc6, 0x28, 0x28);
const QColor kOutside(0xa8, 0x55, 0x00);

const QString kOutsideNote = QStringLiteral("outside the list's folder");

std::size_t Slot(Verdict verdict) {
  return static_cast<std::size_t>(verdict);
}

QString Upper(const morvane::Md5Digest &digest) {
  return QString::fromStdString(morvane::batch::DigestHex(digest, true));
}

bool IsProblem(const FileListModel::Entry &entry) {
  return entry.verdict == Verdict::Failed || entry.verdict == Verdict::Missing ||
         entry.verdict == Verdict::Unreadable || entry.row.outside;
}

} // namespace

QString ShownName(const std::string &name) {
  const QString decoded = QFile::decodeName(QByteArray::fromStdString(name));
  QString shown;
  shown.reserve(decoded.size());
  for (const QChar c : decoded) {
    if (c == u'\n') {
      shown += QStringLiteral("\\n");
    } else if (c == u'\r') {
      shown += QStringLiteral("\\r");
    } else if (c == u'\t') {
      shown += QStringLiteral("\\t");
    } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      shown += c;
    }
  }
  return shown;
}

FileListModel::FileListModel(std::string folder, QObject *parent)
    : QAbstractTableModel(parent), folder_(std::move(folder)) {}

int FileListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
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

bool FileListModel::HasDigest(int row) const {
  const Verdict verdict = At(row).verdict;
  return verdict == Verdict::Digested || verdict == Verdict::Ok || verdict == Verdict::Failed;
}

QString FileListModel::ResultText(const Entry &entry, int row) const {
  QString text;
  switch (entry.verdict) {
  case Verdict::Pending:
    return {};
  case Verdict::Digested:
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
    if (entry.row.expected) {
      text = tr("unreadable: %1").arg(text);
    }
    break;
  case Verdict::Stopped:
    return tr("stopped");
  }
  if (entry.row.outside) {
    text += text.isEmpty() ? kOutsideNote : QStringLiteral(", ") + kOutsideNote;
  }
  return text;
}

QVariant FileListModel::ResultColour(const Entry &entry, int row) const {
  switch (entry.verdict) {
  case Verdict::Ok:
    return QBrush(entry.row.outside ? kOutside : kGood);
  case Verdict::Failed:
  case Verdict::Missing:
  case Verdict::Unreadable:
    return QBrush(kBad);
  case Verdict::Digested:
    if (pairSame_ && row < 2) {
      return QBrush(*pairSame_ ? kGood : kBad);
    }
    return {};
  default:
    return {};
  }
}

QVariant FileListModel::Display(const Entry &entry, int row, int column) const {
  switch (column) {
  case kName:
    return ShownName(morvane::files::NameUnder(entry.row.path, folder_));
  case kSize: // known once read
    if (!HasDigest(row)) {
      return {};
    }
    return QLocale().formattedDataSize(static_cast<qint64>(entry.size), 1,
                                       QLocale::DataSizeIecFormat);
  case kDigest:
    return HasDigest(row) ? Upper(entry.digest) : QString();
  case kResult:
    return ResultText(entry, row);
  default:
    return {};
  }
}

QVariant FileListModel::ToolTip(const Entry &entry, int row, int column) const {
  if (column == kName) {
    return ShownName(entry.row.path);
  }
  if (column == kSize && HasDigest(row)) {
    return tr("%L1 bytes").arg(entry.size);
  }
  if (column == kResult && entry.verdict == Verdict::Failed) {
    return tr("Listed: %1\nComputed: %2").arg(Upper(*entry.row.expected), Upper(entry.digest));
  }
  if (column == kResult && entry.row.outside) {
    return tr("The list names a file outside its own folder: %1").arg(ShownName(entry.row.path));
  }
  return {};
}

QVariant FileListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const Entry &entry = At(index.row());
  const int column = index.column();
  switch (role) {
  case kProblemRole:
    return IsProblem(entry);
  case Qt::DisplayRole:
    return Display(entry, index.row(), column);
  case Qt::ToolTipRole:
    return ToolTip(entry, index.row(), column);
  case Qt::ForegroundRole:
    return column == kResult ? ResultColour(entry, index.row()) : QVariant();
  case Qt::FontRole:
    return column == kDigest ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QVariant();
  case Qt::TextAlignmentRole:
    return column == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  default:
    return {};
  }
}

void FileListModel::Append(std::vector<morvane::files::Row> rows) {
  if (rows.empty()) {
    return;
  }
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (morvane::files::Row &row : rows) {
    outside_ += row.outside ? 1 : 0;
    entries_.push_back(Entry{std::move(row), Verdict::Pending, {}, 0, {}});
  }
  counts_[Slot(Verdict::Pending)] += rows.size();
  endInsertRows();
}

void FileListModel::Apply(const std::vector<morvane::files::Result> &results) {
  if (results.empty()) {
    return;
  }
  std::size_t low = results.front().row;
  std::size_t high = low;
  for (const morvane::files::Result &result : results) {
    Entry &entry = entries_[result.row];
    --counts_[Slot(entry.verdict)];
    entry.verdict = morvane::files::VerdictOf(entry.row, result.outcome);
    ++counts_[Slot(entry.verdict)];
    entry.digest = result.outcome.digest;
    entry.error = result.outcome.error;
    entry.size = result.outcome.size;
    low = std::min(low, result.row);
    high = std::max(high, result.row);
  }
  // One signal for the batch: the results of a batch lie close together.
  emit dataChanged(index(static_cast<int>(low), 0), index(static_cast<int>(high), kColumns - 1));
}

void FileListModel::SetPairVerdict(std::optional<bool> same) {
  pairSame_ = same;
  if (rowCount() > 0) {
    emit dataChanged(index(0, kResult), index(std::min(rowCount(), 2) - 1, kResult));
  }
}

QByteArray FileListModel::Md5sumLines(const QList<int> &rows, const std::string &folder) const {
  std::string lines;
  for (const int row : rows) {
    if (HasDigest(row)) {
      lines += morvane::batch::DigestLine(At(row).digest,
                                          morvane::files::RelativeName(At(row).row.path, folder),
                                          morvane::batch::LineStyle{});
    }
  }
  return QByteArray::fromStdString(lines);
}

void ProblemFilter::SetOnlyProblems(bool on) {
  if (on != onlyProblems_) {
    onlyProblems_ = on;
    invalidateFilter();
  }
}

bool ProblemFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
  return !onlyProblems_ || sourceModel()
                               ->index(sourceRow, 0, sourceParent)
                               .data(FileListModel::kProblemRole)
                               .toBool();
}
