// Prints the digest of "abc" through a shared library that holds the engine.
#include "shared.h"

#include <cstdio>

int main() {
  std::puts(SharedAbcHex().c_str());
  return 0;
}
