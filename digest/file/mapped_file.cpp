#include "mapped_file.h"

#include "file_internal.h"

#include <cerrno>

#include <sys/mman.h>

namespace morvane::digest {

FileView::FileView(int fd, std::size_t size, const std::string &path) : size_(size) {
  void *addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (addr == MAP_FAILED) {
    ThrowSystem("Cannot map", path, errno);
  }
  data_ = static_cast<const std::uint8_t *>(addr);
  // Only a hint: readahead in larger steps, drop pages behind the reader.
  ::madvise(addr, size, MADV_SEQUENTIAL);
}

FileView::~FileView() {
  ::munmap(const_cast<std::uint8_t *>(data_), size_);
}

} // namespace morvane::digest
