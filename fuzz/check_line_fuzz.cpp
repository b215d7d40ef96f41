// Reads the input as a checksum list, as a stream the way check mode does and
// as a text held whole the way the window does, and checks that both readings
// give the same lines, and that every entry has a form and a name no longer
// than the input. A crash, a hang or runaway memory shows as a finding.
#include "check_list.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morvane::batch::CheckListReader;

std::vector<std::string> Read(CheckListReader &reader, std::size_t size) {
  std::vector<std::string> lines;
  while (const std::optional<CheckListReader::Line> line = reader.Next()) {
    if (line->misformatted) {
      lines.push_back(std::to_string(line->number) + " bad");
      continue;
    }
    // A name may come out empty: like md5sum, a NUL ends it.
    if (!line->entry.form || line->entry.name.size() > size) {
      std::abort();
    }
    lines.push_back(std::to_string(line->number) + ' ' + line->entry.name);
  }
  return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  for (const bool reversed : {true, false}) {
    const morvane::batch::ListRules rules{.max_line = 256, .reversed = reversed};
    morvane::batch::LineOrder text_order;
    CheckListReader from_text(text, text_order, rules);
    const std::vector<std::string> lines = Read(from_text, size);

    std::string copy(text); // fmemopen wants a buffer it may keep
    std::FILE *stream = size == 0 ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), size, "r");
    if (stream == nullptr) {
      std::abort();
    }
    morvane::batch::LineOrder stream_order;
    CheckListReader from_stream(stream, stream_order, rules);
    const bool same = Read(from_stream, size) == lines;
    std::fclose(stream);
    if (!same) {
      std::abort();
    }
  }
  return 0;
}
