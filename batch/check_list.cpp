#include "check_list.h"

namespace morvane::batch {

CheckListReader::CheckListReader(std::FILE *stream, LineOrder &order, std::size_t max_line)
    : stream_(stream), order_(order), max_line_(max_line) {}

bool CheckListReader::ReadLine(bool &too_long) {
  text_.clear();
  too_long = false;
  bool any = false;
  int c = 0;
  // As getline: the bytes up to a '\n', a NUL being a byte like any other.
  while ((c = getc_unlocked(stream_)) != EOF) {
    any = true;
    if (c == '\n') {
      return true;
    }
    if (text_.size() < max_line_) {
      text_ += static_cast<char>(c);
    } else {
      too_long = true;
    }
  }
  return any;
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
    line.misformatted = !order_.Admit(line.entry);
    return line;
  }
  return std::nullopt;
}

} // namespace morvane::batch
