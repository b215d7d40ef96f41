// Little-endian loads and stores built from byte shifts: correct on any host
// and any alignment, and compilers turn them into single moves.
#pragma once

#include <cstdint>

namespace morvane::digest {

inline std::uint32_t Load32LE(const std::uint8_t *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void Store32LE(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace morvane::digest
