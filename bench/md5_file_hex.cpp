// Prints Md5FileHex of each path given, one line each, like md5sum: the
// program the file benchmark times against md5sum and openssl.
#include "uMd5.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      std::printf("%s  %s\n", Md5FileHex(argv[i]).c_str(), argv[i]);
    } catch (const Md5FileError &error) {
      std::fprintf(stderr, "%s\n", error.what());
      status = 1;
    }
  }
  return status;
}
