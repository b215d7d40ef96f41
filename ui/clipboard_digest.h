// Reading an MD5 digest out of text someone copied: a bare digest, or one line
// of md5sum's output in either of its formats.
#pragma once

#include <QString>

#include <optional>

// The 32 hexadecimal digits the text holds, in the case they were given, when
// the text (surrounding white space aside) is exactly a digest, an md5sum line
// ("digest  name" or "digest *name") or a BSD tag line ("MD5 (name) = digest").
// Anything else, several lines included, holds no digest.
std::optional<QString> DigestInText(const QString &text);
