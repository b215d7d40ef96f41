#include "test_support.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace morvane::test {

namespace {

// Whether the io_uring ring behind descriptor `fd` holds `path` among its
// registered files. Its fdinfo lists them ("UserFiles:", then "  index: path"
// a line), but only when the kernel got the ring's lock at that moment: a
// ring busy reading may need a few tries.
bool RingHolds(const std::string &fd, const std::filesystem::path &path) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    std::ifstream info("/proc/self/fdinfo/" + fd);
    bool listed = false;
    for (std::string line; std::getline(info, line);) {
      if (line.starts_with("UserFiles:")) {
        listed = true;
        continue;
      }
      const std::size_t colon = line.find(": ");
      if (listed && colon != std::string::npos &&
          line.compare(colon + 2, std::string::npos, path.string()) == 0) {
        return true;
      }
    }
    if (listed) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true; // never seen: it may well hold it
}

} // namespace

bool HeldOpen(const std::filesystem::path &path) {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (target == path ||
        (target == "anon_inode:[io_uring]" && RingHolds(entry.path().filename(), path))) {
      return true;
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
