/*
 * Turns dropped or pasted text and addresses into local paths. Every address goes through
 * LocalPathOfUrl, which keeps a name's raw bytes by way of FromNativePath.
 */
#include "pasted_path.h"

#include "native_path.h"
#include "sysutils.h"

namespace {

QString WithoutTrailingSpace(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) {
    --end;
  }
  return text.left(end);
}

// "'x'" and "\"x\"" give x; anything else is left as it is.
QString Unquoted(const QString &text) {
  if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
      text.back() == text.front()) {
    return text.mid(1, text.size() - 2);
  }
  return text;
}

} // namespace

std::optional<QString> LocalPathOfUrl(const QUrl &url) {
  const QString host = url.host();
  if (!url.isValid() || url.scheme() != u"file" || url.hasQuery() || url.hasFragment() ||
      !(host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0)) {
    return std::nullopt;
  }
  // Decoded to bytes, not to text: an address holds a name's bytes, UTF-8
  // or not.
  const QString path = FromNativePath(
      QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
  if (!path.startsWith(u'/')) {
    return std::nullopt;
  }
  return path;
}

QStringList PastedPathCandidates(const QString &typed, const QString &home) {
  QStringList candidates;
  const auto add = [&](const QString &candidate) {
    // Skips empty strings, `typed` itself and repeats, so the order in which candidates are first
    // added is their ranking.
    if (!candidate.isEmpty() && candidate != typed && !candidates.contains(candidate)) {
      candidates.append(candidate);
    }
  };
  // The outer loop trims and the inner loop unquotes: with home /h, the text '~/a b' followed by a
  // newline yields '~/a b', then ~/a b, then /h/a b.
  for (const QString &trimmed : {typed, WithoutTrailingSpace(typed)}) {
    for (const QString &inner : {trimmed, Unquoted(trimmed)}) {
      add(inner);
      if (inner.startsWith(u"file:", Qt::CaseInsensitive)) {
        if (const auto path = LocalPathOfUrl(QUrl(inner, QUrl::StrictMode))) {
          add(*path);
        }
      } else if (inner.startsWith(u"~/") && !home.isEmpty()) {
        add(home + inner.mid(1));
      }
    }
  }
  return candidates;
}

std::optional<QStringList> LocalEntries(const QList<QUrl> &urls) {
  QStringList paths;
  for (const QUrl &url : urls) {
    std::optional<QString> path = LocalPathOfUrl(url);
    // One entry that is not a local address, or that does not exist, rejects the whole list;
    // dangling symbolic links count as existing.
    if (!path || !EntryExists(*path)) {
      return std::nullopt;
    }
    paths.append(*path);
  }
  if (paths.isEmpty()) {
    return std::nullopt;
  }
  return paths;
}
