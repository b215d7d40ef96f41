// Prints Md5FileHex of each path given, one line each, like md5sum: the
// program the file benchmark times against md5sum and openssl. With
// --sliced first it digests through Md5OfFileWithProgress instead, to time
// what the slices and their reports cost.
#include "uMd5.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using morvane::Md5DigestToHex;
using morvane::Md5FileError;
using morvane::Md5FileHex;
using morvane::Md5OfFileWithProgress;

std::string Hex(const char *path, bool sliced) {
  if (!sliced) {
    return Md5FileHex(path);
  }
  const auto digest =
      Md5OfFileWithProgress(path, [](std::uint64_t, std::uint64_t) { return true; });
  return Md5DigestToHex(*digest);
}

} // namespace

int main(int argc, char **argv) {
  int status = 0;
  const bool sliced = argc > 1 && std::strcmp(argv[1], "--sliced") == 0;
  for (int i = sliced ? 2 : 1; i < argc; ++i) {
    try {
      std::printf("%s  %s\n", Hex(argv[i], sliced).c_str(), argv[i]);
    } catch (const Md5FileError &error) {
      std::fprintf(stderr, "%s\n", error.what());
      status = 1;
    }
  }
  return status;
}
