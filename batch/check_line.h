// The lines of a checksum list, read the way md5sum reads them.
#pragma once

#include "uMd5.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvane::batch {

enum class LineForm {
  Tagged,   // `MD5 (name) = hex`, or OpenSSL's `MD5(name)= hex`
  Untagged, // `hex  name` or `hex *name`: what this tool writes by default
  Reversed, // `hex name`, one blank: what BSD's `md5 -r` writes
};

struct CheckLine {
  enum class Kind {
    Ignored,   // a comment or an empty line
    Malformed, // counts as improperly formatted
    Entry,     // a digest to verify
  };
  Kind kind = Kind::Malformed;
  // Known as soon as the digits and the blank after them were read, even when
  // the name is then refused: the form still counts for the list's order.
  std::optional<LineForm> form;
  Md5Digest digest{}; // what the line claims
  std::string name;   // unescaped
  char mode = 0;      // Untagged: the ' ' or '*' between the blank and the name
};

// One line of a list, without its '\n'. Pure: what a line means alone. Any
// bytes are accepted.
CheckLine ParseCheckLine(std::string_view text);

// A list must not mix untagged and reversed lines (a name with a leading
// blank or star would read differently in each): the first such line decides,
// and lines of the other kind count as improperly formatted. Once the order
// is reversed, the blank or star of an untagged-looking line belongs to the
// name. As in md5sum, the decision holds for every list read after it.
class LineOrder {
public:
  // Applies the rule to `line`; false when it counts as improperly formatted.
  bool Admit(CheckLine &line);

private:
  std::optional<LineForm> order_;
};

} // namespace morvane::batch
