/*
 * Pulls an MD5 digest out of clipboard text and judges it against the digest the window shows.
 * DigestInText tries three readings in turn: a bare digest, then one checksum line, then, for text
 * of several lines, only the lines that name the digested file's base name. ShownDigests keeps two
 * bounded lists, oldest first. One holds the digests shown per input, each stamped with the
 * clipboard change count when it was first shown. The other holds the window's own marked copies,
 * keyed by a serial and a per-instance UUID. ClipboardVerdict uses both to discard claims that are
 * only the window's own digests read back.
 */
#include "clipboard_digest.h"

#include "check_list.h"
#include "names.h"

#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <string>

namespace {

// An optional "md5:" prefix and blanks, then exactly 32 hex digits spanning the whole text; the
// case-insensitive option lets "MD5:" through too.
const QRegularExpression kBare(QStringLiteral(R"(\A(?:md5:[ \t]*)?([0-9A-Fa-f]{32})\z)"),
                               QRegularExpression::CaseInsensitiveOption);

// The shown digests remembered; far more than a session shows.
constexpr qsizetype kKept = 1000;

// What marks the window's own copies, beside their text: "owner serial".
const QString kCopyMark = QStringLiteral("application/x-morvane-md5-copy");

using morvane::Md5Digest;
using morvane::batch::CheckListReader;

// The checksum lines of `lines`, each trimmed as text copied from a page
// needs, in the forms download pages print. md5 -r's "digest name", with one
// blank, is left out: a digest followed by a word of prose would read as one.
std::vector<morvane::batch::CheckLine> ListLines(const QStringList &lines) {
  QByteArray text;
  for (const QString &line : lines) {
    // Trimming also drops a '\r' left by splitting Windows line ends on '\n'.
    text += line.trimmed().toUtf8() + '\n';
  }
  morvane::batch::LineOrder order;
  CheckListReader reader(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                         order, {.reversed = false});
  std::vector<morvane::batch::CheckLine> found;
  while (std::optional<CheckListReader::Line> line = reader.Next()) {
    // Misformatted lines, such as prose around a list, are skipped rather than spoiling the whole
    // text.
    if (!line->misformatted) {
      found.push_back(std::move(line->entry));
    }
  }
  return found;
}

QString BaseName(const std::string &name) {
  const QString path = QString::fromStdString(name);
  // lastIndexOf gives -1 without a '/', so mid(0) keeps the whole name; "dir/a.iso" gives "a.iso".
  return path.mid(path.lastIndexOf(u'/') + 1);
}

// The digest the lines naming `fileName` agree on.
std::optional<Md5Digest> DigestInList(const QStringList &lines, const QString &fileName) {
  std::optional<Md5Digest> agreed;
  for (const morvane::batch::CheckLine &line : ListLines(lines)) {
    if (BaseName(line.name) != fileName) {
      continue;
    }
    if (!agreed) {
      agreed = line.digest;
    } else if (*agreed != line.digest) {
      // Two lines naming the file with different digests cancel out: no claim rather than a guess.
      return std::nullopt;
    }
  }
  return agreed;
}

} // namespace

std::optional<Md5Digest> DigestInText(const QString &text, const QString &fileName) {
  const QString trimmed = text.trimmed();
  const QStringList lines = trimmed.split(u'\n');
  if (lines.size() > 1) {
    // A list only counts when there is a file name to look for, so a typed text never draws a
    // claim from several lines.
    return fileName.isEmpty() ? std::nullopt : DigestInList(lines, fileName);
  }
  const QRegularExpressionMatch bare = kBare.match(trimmed);
  if (bare.hasMatch()) {
    return morvane::batch::ParseDigestHex(bare.captured(1).toStdString());
  }
  // Not bare: the text must read as exactly one checksum line, whatever name it carries.
  const std::vector<morvane::batch::CheckLine> line = ListLines(lines);
  if (line.size() == 1) {
    return line.front().digest;
  }
  return std::nullopt;
}

ShownDigests::ShownDigests() : owner_(QUuid::createUuid().toByteArray(QUuid::WithoutBraces)) {}

void ShownDigests::Add(const QString &digest, const QString &input) {
  // shownAt takes the current change count, so any later clipboard change counts as after this
  // showing.
  Entry entry{digest.toUpper(), input, clipboardChanges_};
  // Shown again: still first shown when it was.
  const auto same = [&](const Entry &old) {
    return old.digest == entry.digest && old.input == entry.input;
  };
  if (const auto old = std::find_if(entries_.cbegin(), entries_.cend(), same);
      old != entries_.cend()) {
    entry.shownAt = old->shownAt;
    // Erased and appended again so the list stays ordered by latest showing, and the bound evicts
    // the least recently shown.
    entries_.erase(old);
  } else if (entries_.size() == kKept) {
    entries_.removeFirst();
  }
  entries_.append(std::move(entry));
}

bool ShownDigests::CopiedFromAnotherInput(const QString &digest, const QString &input) const {
  const QString upper = digest.toUpper();
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &entry) {
    // The clipboard must have changed since the digest was first shown; a digest already there
    // before that is a genuine claim.
    return entry.digest == upper && entry.input != input && clipboardChanges_ > entry.shownAt;
  });
}

void ShownDigests::Copy(QClipboard &clipboard, const QString &text, const QString &input) {
  if (copies_.size() == kKept) {
    copies_.removeFirst();
  }
  // Pre-incremented, so serials start at 1.
  copies_.append({++copySerial_, input});
  // setMimeData takes ownership of the data, so it is not deleted here.
  auto *contents = new QMimeData;
  contents->setText(text);
  contents->setData(kCopyMark, owner_ + ' ' + QByteArray::number(copySerial_));
  clipboard.setMimeData(contents);
}

std::optional<QString> ShownDigests::CopiedFor(const QMimeData *contents) const {
  if (contents == nullptr || !contents->hasFormat(kCopyMark)) {
    return std::nullopt;
  }
  const QList<QByteArray> mark = contents->data(kCopyMark).split(' ');
  // A malformed mark, or one from another window's owner, is not this window's copy.
  if (mark.size() != 2 || mark.at(0) != owner_) {
    return std::nullopt;
  }
  // An unparsable serial reads as 0, which no copy has.
  const quint64 serial = mark.at(1).toULongLong();
  for (const Copied &copy : copies_) {
    if (copy.serial == serial) {
      return copy.input;
    }
  }
  return std::nullopt;
}

Verdict ClipboardVerdict(const std::optional<Md5Digest> &claim, const QString &digest,
                         const QString &input, const ShownDigests &shown,
                         bool copiedFromThisInput) {
  if (!claim) {
    return Verdict::None;
  }
  if (claim == morvane::batch::ParseDigestHex(digest.toStdString())) {
    // The window's own digest of this input, read back: no reassurance.
    return copiedFromThisInput ? Verdict::None : Verdict::Match;
  }
  const QString hex = QString::fromStdString(morvane::batch::DigestHex(*claim, true));
  // A differing claim that the window showed for another input gives no verdict rather than a
  // false mismatch.
  return shown.CopiedFromAnotherInput(hex, input) ? Verdict::None : Verdict::Mismatch;
}
