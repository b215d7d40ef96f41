#include "test_support.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace morvane::test {

bool HeldOpen(const std::filesystem::path &path) {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (target == path) {
      return true;
    }
    if (target == "anon_inode:[io_uring]") {
      // Its fdinfo lists the registered files, a line each: "  index: path".
      std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
      for (std::string line; std::getline(info, line);) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos &&
            line.compare(colon + 2, std::string::npos, path.string()) == 0) {
          return true;
        }
      }
    }
  }
  return false;
}

Md5Digest ReferenceMd5(const void *data, std::size_t size) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("OpenSSL MD5 failed");
  }
  return digest;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto &byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string &name, std::string_view contents) const {
  auto file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + file.string());
  }
  return file;
}

} // namespace morvane::test
