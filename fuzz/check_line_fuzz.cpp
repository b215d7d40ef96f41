// Reads the input as a checksum list, line by line, the way check mode does,
// and checks that every line taken as an entry is one: 32 hexadecimal digits
// and a name no longer than the line. A crash, a hang or runaway memory shows as a finding.
#include "check_line.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool IsHexDigest(const std::string &hex) {
  if (hex.size() != 32) {
    return false;
  }
  for (const char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using morvane::batch::CheckLine;
  std::string_view list(reinterpret_cast<const char *>(data), size);
  morvane::batch::LineOrder order;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    const std::string_view text = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);

    CheckLine line = morvane::batch::ParseCheckLine(text);
    if (line.kind != CheckLine::Kind::Entry) {
      continue;
    }
    // A name may come out empty: like md5sum, a NUL ends it.
    if (!line.form || !IsHexDigest(line.hex) || line.name.size() > text.size()) {
      std::abort();
    }
    order.Admit(line);
  }
  return 0;
}
