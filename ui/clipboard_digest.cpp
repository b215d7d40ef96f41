#include "clipboard_digest.h"

#include <QRegularExpression>

namespace {

// md5sum puts a backslash before a line whose name it had to escape.
const QRegularExpression kBare(QStringLiteral(R"(\A([0-9A-Fa-f]{32})\z)"));
const QRegularExpression kSumLine(QStringLiteral(R"(\A\\?([0-9A-Fa-f]{32}) [ *][^\n]+\z)"));
const QRegularExpression kTagLine(QStringLiteral(R"(\A\\?MD5 \([^\n]*\) = ([0-9A-Fa-f]{32})\z)"));

} // namespace

std::optional<QString> DigestInText(const QString &text) {
  const QString trimmed = text.trimmed();
  for (const QRegularExpression *form : {&kBare, &kSumLine, &kTagLine}) {
    const QRegularExpressionMatch match = form->match(trimmed);
    if (match.hasMatch()) {
      return match.captured(1);
    }
  }
  return std::nullopt;
}
