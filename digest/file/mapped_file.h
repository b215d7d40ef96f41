// A file's bytes through a read-only view of it, and reading that view
// safely: a file cut short, or whose storage fails, faults on the pages it no
// longer backs (SIGBUS) instead of returning an error.
#pragma once

#include "uMd5.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::digest {

// The whole of an open file mapped read-only; unmapped when it goes. Throws
// Md5FileError "Cannot map ..." when the file cannot be mapped (ENODEV where
// its file system cannot map at all).
class FileView {
public:
  FileView(int fd, std::size_t size, const std::string &path);
  FileView(const FileView &) = delete;
  FileView &operator=(const FileView &) = delete;
  ~FileView();

  const std::uint8_t *data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  const std::uint8_t *data_ = nullptr;
  std::size_t size_;
};

// Like UpdateInPieces over a mapped file, but a fault while the mapping is
// read (the file shrank, its storage failed: SIGBUS) makes it return false
// instead of ending the process. Safe on several threads at once.
bool UpdateFromMapping(MD5_CTX &ctx, const std::uint8_t *data, std::size_t size);

} // namespace morvane::digest
