// Reading an MD5 digest out of text someone copied, and deciding whether it
// is a claim about the input the window has just digested.
#pragma once

#include "uMd5.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QClipboard;
class QMimeData;

// The digest the text claims for the input. Surrounding white space aside,
// the text is one of:
// - a bare digest, or "md5: digest" / "MD5: digest";
// - one checksum line: md5sum's ("digest  name", "digest *name"), BSD's
//   ("MD5 (name) = digest") or OpenSSL's ("MD5(name)= digest"), whatever the
//   name;
// - several lines of a checksum list, when `fileName` (the digested file's
//   name, empty for a typed text) is given: the lines that name a file of
//   that name, in any folder, count, and only when they agree.
// Anything else holds no digest.
std::optional<morvane::Md5Digest> DigestInText(const QString &text,
                                               const QString &fileName = QString());

// The digests the window has shown, and for which inputs. A digest the window
// put on screen for one input, and the user then copied, is no claim about
// another input. One that was on the clipboard before the window first showed
// it was not copied from the window: it is a claim like any other.
class ShownDigests {
public:
  ShownDigests();

  // `input` names what was digested, told apart by kind (a text, a file).
  void Add(const QString &digest, const QString &input);
  // Call whenever the clipboard's contents change.
  void ClipboardChanged() { ++clipboardChanges_; }
  // Whether the clipboard's `digest` (in either case) may have been copied
  // from the window while it showed it for an input other than `input`.
  bool CopiedFromAnotherInput(const QString &digest, const QString &input) const;

  // Puts `text` on `clipboard` as the window's own copy, made while it showed
  // `input`. The copy carries a mark of this window's, so that it is known
  // for its own for as long as it stays on the clipboard, whoever reads it.
  void Copy(QClipboard &clipboard, const QString &text, const QString &input);
  // The input the window showed when it made the copy `contents` holds;
  // nothing when they are not its own copy.
  std::optional<QString> CopiedFor(const QMimeData *contents) const;

private:
  struct Entry {
    QString digest; // uppercase
    QString input;
    quint64 shownAt; // clipboardChanges_ when first shown
  };
  QList<Entry> entries_; // the most recently shown last, at most kKept
  quint64 clipboardChanges_ = 0;

  struct Copied {
    quint64 serial; // in the order the copies were made
    QString input;
  };
  QByteArray owner_;     // unique to this window: another one's marks are not its own
  QList<Copied> copies_; // the latest last, at most kKept
  quint64 copySerial_ = 0;
};

enum class Verdict { None, Match, Mismatch };

// What the window says about `digest`, shown for `input`, given what the
// clipboard claims: a claim copied from the window's own digest of another
// input gives no verdict, and one the window copied out while it showed this
// same input tells nothing when it matches; any other match shows, and any
// other claim that differs is a mismatch. `copiedFromThisInput`: the
// clipboard holds the window's own copy, made while it showed `input`.
Verdict ClipboardVerdict(const std::optional<morvane::Md5Digest> &claim, const QString &digest,
                         const QString &input, const ShownDigests &shown,
                         bool copiedFromThisInput = false);
