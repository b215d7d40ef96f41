// The portable compression path, always built: plain C++ that any compiler
// schedules well. The faster CPU-specific paths must match it bit for bit.
#include "md5_backend.h"
#include "md5_portable_path.h"

namespace morvane::digest {

void CompressPortable(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks) {
  CompressWords<PortablePath>(state, data, blocks);
}

} // namespace morvane::digest
