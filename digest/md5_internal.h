// Pieces the engine's own files share.
#pragma once

#include "uMd5.h"

#include <cstddef>
#include <cstdint>

namespace morvane::digest {

// MD5Update over any number of bytes: as few calls as the 32-bit length
// allows, each a whole number of blocks but the last.
void UpdateInPieces(MD5_CTX &ctx, const std::uint8_t *data, std::size_t size);

} // namespace morvane::digest
