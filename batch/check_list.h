// A checksum list read a line at a time, the way md5sum -c reads it: what
// the command-line tool and the window share of reading one.
#pragma once

#include "check_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace morvane::batch {

class CheckListReader {
public:
  struct Line {
    std::uintmax_t number = 0; // the first line is 1
    bool misformatted = false; // counts as improperly formatted; `entry` is then unused
    CheckLine entry;
  };

  // Reads `stream`, which stays the caller's. `order` too: md5sum keeps it
  // from one list to the next. A line longer than `max_line` bytes counts as
  // improperly formatted and is never held whole, for lists from elsewhere.
  CheckListReader(std::FILE *stream, LineOrder &order,
                  std::size_t max_line = std::numeric_limits<std::size_t>::max());

  // The next line that names a file or counts as improperly formatted;
  // comments and empty lines are passed over. Nothing at the end of the list
  // or once reading failed (ferror says which).
  std::optional<Line> Next();

private:
  // One line without its '\n' into text_; false at the end or on an error.
  // A last line with no '\n' still counts.
  bool ReadLine(bool &too_long);

  std::FILE *stream_;
  LineOrder &order_;
  std::size_t max_line_;
  std::string text_;
  std::uintmax_t number_ = 0;
};

} // namespace morvane::batch
