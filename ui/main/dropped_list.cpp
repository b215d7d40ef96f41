#include "dropped_list.h"

#include "check_list.h"
#include "open_file.h"

namespace {

// As the file list window reads a list: a longer line is never held whole.
constexpr std::size_t kMaxListLine = std::size_t{64} << 10;

} // namespace

std::optional<std::size_t> ListedFileCount(const std::string &list) {
  std::string reason;
  const morvane::read::Stream stream = morvane::read::OpenRegularStream(list, reason);
  if (!stream) {
    return std::nullopt;
  }
  morvane::batch::LineOrder order;
  morvane::batch::CheckListReader reader(stream.get(), order, {.max_line = kMaxListLine});
  std::size_t files = 0;
  while (const std::optional<morvane::batch::CheckListReader::Line> line = reader.Next()) {
    files += line->misformatted ? 0 : 1;
  }
  if (reader.Failed()) {
    return std::nullopt;
  }
  return files;
}
