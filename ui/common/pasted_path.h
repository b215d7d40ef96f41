// Paths as people paste them from terminals, file managers and browsers: as a
// file:// address, with a leading "~/", in quotes, or with the line's end
// still attached.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The local path a file:// address names, percent-decoded. Nothing for any
// other address, for another machine's file, and for an address with a query
// or fragment, which no file's address has: those are parts of a name that
// was not percent-encoded, and reading them as a path would name another file.
std::optional<QString> LocalPathOfUrl(const QUrl &url);

// The entries a drag or a paste of `urls` names, when every one is a local
// file or folder that exists; nothing otherwise, or when there are none.
std::optional<QStringList> LocalEntries(const QList<QUrl> &urls);

// What `typed` may have meant, most likely first, each once and none equal to
// `typed`: without trailing white space, without matching quotes around it,
// read as a file:// address, with a leading "~/" meaning `home`, and the
// sensible combinations of those. Only strings: nothing here looks at files.
QStringList PastedPathCandidates(const QString &typed, const QString &home);
