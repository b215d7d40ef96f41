// The installed engine linked into a shared library, as a plugin or a
// language binding would use it; the bare header name, through the package's
// include folder.
#include "shared.h"

#include "uMd5.h"

std::string SharedAbcHex() {
  return morvane::Md5StringHex("abc");
}
