/*
 * Finds an MD5 digest in copied text and decides how it compares with a computed digest.
 * DigestInText accepts a single line that is a bare digest, optionally after "md5:", or one
 * checksum-list line. Several lines are read as a list: only lines naming `fileName` count, and
 * they must all agree. ShownDigests records each digest the program showed, with its input and the
 * clipboard change count at that moment. ClipboardVerdict uses that record so that a digest shown
 * for another input and copied afterwards raises no mismatch. Add must therefore be called
 * whenever a digest is shown, for the suppression to work.
 */
#include "clipboard_digest.h"

#include "check_line.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <string>

namespace {

// \A and \z anchor the whole text. The option makes "MD5:" and any case of hex digits match, and
// group 1 keeps the digits as given.
const QRegularExpression kBare(QStringLiteral(R"(\A(?:md5:[ \t]*)?([0-9A-Fa-f]{32})\z)"),
                               QRegularExpression::CaseInsensitiveOption);

// The shown digests remembered; far more than a session shows.
constexpr qsizetype kKept = 1000;

using morvane::batch::CheckLine;
using morvane::batch::LineForm;

// A line of a checksum list in the forms download pages print. md5 -r's
// "digest name", with one blank, is left out: a digest followed by a word of
// prose would read as one.
std::optional<CheckLine> ListLine(const QString &line) {
  const QByteArray bytes = line.toUtf8();
  CheckLine parsed =
      morvane::batch::ParseCheckLine(std::string_view(bytes.constData(), bytes.size()));
  if (parsed.kind != CheckLine::Kind::Entry || parsed.form == LineForm::Reversed) {
    return std::nullopt;
  }
  return parsed;
}

// lastIndexOf returns -1 when there is no slash, so mid(0) keeps the whole name. "sub/a.iso" gives
// "a.iso".
QString BaseName(const std::string &name) {
  const QString path = QString::fromStdString(name);
  return path.mid(path.lastIndexOf(u'/') + 1);
}

// The digest the lines naming `fileName` agree on.
std::optional<QString> DigestInList(const QStringList &lines, const QString &fileName) {
  // Stays empty until a line names the file, so a list that never names it gives nothing.
  std::optional<QString> agreed;
  for (const QString &line : lines) {
    // Trimming also drops the '\r' of CRLF lists before parsing.
    const std::optional<CheckLine> parsed = ListLine(line.trimmed());
    if (!parsed || BaseName(parsed->name) != fileName) {
      continue;
    }
    const QString hex = QString::fromStdString(parsed->hex);
    if (!agreed) {
      agreed = hex;
    } else if (agreed->compare(hex, Qt::CaseInsensitive) != 0) {
      return std::nullopt;
    }
  }
  return agreed;
}

} // namespace

std::optional<QString> DigestInText(const QString &text, const QString &fileName) {
  const QString trimmed = text.trimmed();
  const QStringList lines = trimmed.split(u'\n');
  // Several lines are only searched for a named file, so with no file name there is nothing to
  // look for.
  if (lines.size() > 1) {
    return fileName.isEmpty() ? std::nullopt : DigestInList(lines, fileName);
  }
  // A bare digest is tried before the line forms.
  const QRegularExpressionMatch bare = kBare.match(trimmed);
  if (bare.hasMatch()) {
    return bare.captured(1);
  }
  if (const std::optional<CheckLine> line = ListLine(trimmed)) {
    return QString::fromStdString(line->hex);
  }
  return std::nullopt;
}

void ShownDigests::Add(const QString &digest, const QString &input) {
  // The digest is uppercased so that later comparisons ignore case. shownAt is the clipboard
  // change count when the digest was shown.
  Entry entry{digest.toUpper(), input, clipboardChanges_};
  // Shown again: still first shown when it was.
  const auto same = [&](const Entry &old) {
    return old.digest == entry.digest && old.input == entry.input;
  };
  // An entry shown again moves to the back but keeps its first shownAt. Only a new entry can push
  // the oldest one out, which keeps the size at kKept at most.
  if (const auto old = std::find_if(entries_.cbegin(), entries_.cend(), same);
      old != entries_.cend()) {
    entry.shownAt = old->shownAt;
    entries_.erase(old);
  } else if (entries_.size() == kKept) {
    entries_.removeFirst();
  }
  entries_.append(std::move(entry));
}

bool ShownDigests::CopiedFromAnotherInput(const QString &digest, const QString &input) const {
  const QString upper = digest.toUpper();
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &entry) {
    // The count must be strictly greater, so the clipboard must have changed after the digest was
    // shown.
    return entry.digest == upper && entry.input != input && clipboardChanges_ > entry.shownAt;
  });
}

Verdict ClipboardVerdict(const std::optional<QString> &claim, const QString &digest,
                         const QString &input, const ShownDigests &shown) {
  if (!claim) {
    return Verdict::None;
  }
  if (claim->compare(digest, Qt::CaseInsensitive) == 0) {
    return Verdict::Match;
  }
  // A differing claim is a mismatch unless it is a digest shown for another input and copied
  // since.
  return shown.CopiedFromAnotherInput(*claim, input) ? Verdict::None : Verdict::Mismatch;
}
