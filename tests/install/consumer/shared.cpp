// The installed engine linked into a shared library, as a plugin or a
// language binding would use it.
#include "shared.h"

#include "uMd5.h"

std::string SharedAbcHex() {
  return Md5StringHex("abc");
}
