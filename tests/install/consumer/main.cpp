// Prints the digest of "abc" through the installed engine's public header.
#include "uMd5.h"

#include <cstdio>

int main() {
  std::puts(Md5StringHex("abc").c_str());
  return 0;
}
