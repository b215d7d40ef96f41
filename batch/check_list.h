// A checksum list read a line at a time, the way md5sum -c reads it: what
// the command-line tool, the file list window, the lookup beside a digested
// file and the clipboard share of reading one.
#pragma once

#include "check_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::batch {

// How a list is read, beyond md5sum's rules.
struct ListRules {
  // A line longer than this counts as improperly formatted and is never held
  // whole, for lists from elsewhere.
  std::size_t max_line = std::numeric_limits<std::size_t>::max();
  // md5 -r's `hex name`, with one blank, is a line like the others. Off for
  // text where a digest followed by a word of prose would read as one.
  bool reversed = true;
};

class CheckListReader {
public:
  struct Line {
    std::uintmax_t number = 0; // the first line is 1
    bool misformatted = false; // counts as improperly formatted; `entry` is then unused
    CheckLine entry;
  };

  // Reads `stream`, which stays the caller's. `order` too: md5sum keeps it
  // from one list to the next.
  CheckListReader(std::FILE *stream, LineOrder &order, const ListRules &rules = {});
  // Reads the lines of `text`, which must outlive the reader.
  CheckListReader(std::string_view text, LineOrder &order, const ListRules &rules = {});

  // The next line that names a file or counts as improperly formatted;
  // comments and empty lines are passed over. Nothing at the end of the list
  // or once reading failed (Failed says which).
  std::optional<Line> Next();
  // Reading the stream failed.
  bool Failed() const;
  // The line Next returned last, as read: without its '\n', and no longer
  // than the rules' max_line.
  std::string_view Text() const { return text_; }

private:
  // One line without its '\n' into text_; false at the end or on an error.
  // A last line with no '\n' still counts.
  bool ReadLine(bool &too_long);
  bool ReadStreamLine(bool &too_long);
  bool ReadTextLine(bool &too_long);

  std::FILE *stream_ = nullptr;
  std::string_view rest_; // of the text, when there is no stream
  LineOrder &order_;
  ListRules rules_;
  std::string text_;
  std::uintmax_t number_ = 0;
};

} // namespace morvane::batch
