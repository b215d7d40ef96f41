/*
 * Splits a list into lines, read from a stream or from text in memory. Each line that is neither a
 * comment nor empty goes to ParseCheckLine and then to the shared LineOrder. Next counts every
 * line it reads, including the ones it passes over, so a line's number is its place in the list.
 */
#include "check_list.h"

#include <algorithm>

namespace morvane::batch {

CheckListReader::CheckListReader(std::FILE *stream, LineOrder &order, const ListRules &rules)
    : stream_(stream), order_(order), rules_(rules) {}

CheckListReader::CheckListReader(std::string_view text, LineOrder &order, const ListRules &rules)
    : rest_(text), order_(order), rules_(rules) {}

// Only a stream can fail; a reader over text never does.
bool CheckListReader::Failed() const {
  return stream_ != nullptr && std::ferror(stream_) != 0;
}

bool CheckListReader::ReadLine(bool &too_long) {
  text_.clear();
  too_long = false;
  return stream_ != nullptr ? ReadStreamLine(too_long) : ReadTextLine(too_long);
}

bool CheckListReader::ReadStreamLine(bool &too_long) {
  bool any = false;
  int c = 0;
  // As getline: the bytes up to a '\n', a NUL being a byte like any other.
  while ((c = getc_unlocked(stream_)) != EOF) {
    any = true;
    if (c == '\n') {
      return true;
    }
    // Bytes past max_line are dropped but still read, so the next line starts after this one's
    // '\n'.
    if (text_.size() < rules_.max_line) {
      text_ += static_cast<char>(c);
    } else {
      too_long = true;
    }
  }
  return any;
}

bool CheckListReader::ReadTextLine(bool &too_long) {
  if (rest_.empty()) {
    return false;
  }
  // With no '\n' left, `end` is the size, so the last line is taken whole: "ab\ncd" gives "ab",
  // then "cd". A final '\n' leaves no empty line after it.
  const std::size_t end = std::min(rest_.find('\n'), rest_.size());
  too_long = end > rules_.max_line;
  text_.assign(rest_.substr(0, std::min(end, rules_.max_line)));
  rest_.remove_prefix(std::min(end + 1, rest_.size()));
  return true;
}

std::optional<CheckListReader::Line> CheckListReader::Next() {
  bool too_long = false;
  while (ReadLine(too_long)) {
    ++number_;
    Line line;
    line.number = number_;
    if (too_long) {
      line.misformatted = true;
      return line;
    }
    line.entry = ParseCheckLine(text_);
    if (line.entry.kind == CheckLine::Kind::Ignored) {
      continue;
    }
    // Not let near the order: it would decide how later lines read.
    const bool refused = !rules_.reversed && line.entry.form == LineForm::Reversed;
    line.misformatted = refused || !order_.Admit(line.entry);
    return line;
  }
  return std::nullopt;
}

} // namespace morvane::batch
