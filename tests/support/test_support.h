// Helpers the test programs share.
#pragma once

#include "uMd5.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::test {

// OpenSSL's MD5, the reference the engine is checked against.
Md5Digest ReferenceMd5(const void *data, std::size_t size);
inline Md5Digest ReferenceMd5(std::string_view text) {
  return ReferenceMd5(text.data(), text.size());
}

// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed);

// Whether this process holds `path` open: through a descriptor, or as one
// of the files an io_uring ring holds for its direct descriptors.
bool HeldOpen(const std::filesystem::path &path);

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
public:
  TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir();

  const std::filesystem::path &path() const { return path_; }
  // Writes `contents` to `name` inside the directory and returns its path.
  std::filesystem::path Write(const std::string &name, std::string_view contents) const;

private:
  std::filesystem::path path_;
};

} // namespace morvane::test
