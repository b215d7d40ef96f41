// Picks the compression path once, from what the CPU has, and caches it.
#include "md5_backend.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace morvane::digest {
namespace {

bool Always() { return true; }

constexpr std::array kBackends{
    BackendInfo{Backend::Portable, "portable", &CompressPortable, &Always},
};

const BackendInfo *Choose() {
  if (const char *wanted = std::getenv("MORVANE_MD5_BACKEND")) {
    const BackendInfo *info = FindBackend(wanted);
    if (info != nullptr && info->supported()) {
      return info;
    }
  }
  for (auto it = kBackends.rbegin(); it != kBackends.rend(); ++it) {
    if (it->supported()) {
      return &*it;
    }
  }
  return &kBackends.front();
}

// Racing first calls all compute the same answer, so a plain store is enough.
std::atomic<const BackendInfo *> g_active{nullptr};

} // namespace

std::span<const BackendInfo> AllBackends() { return kBackends; }

const BackendInfo *FindBackend(std::string_view name) {
  for (const BackendInfo &info : kBackends) {
    if (info.name == name) {
      return &info;
    }
  }
  return nullptr;
}

const BackendInfo &ActiveBackend() {
  const BackendInfo *info = g_active.load(std::memory_order_acquire);
  if (info == nullptr) {
    info = Choose();
    g_active.store(info, std::memory_order_release);
  }
  return *info;
}

bool ForceBackend(std::optional<Backend> id) {
  if (!id) {
    g_active.store(Choose(), std::memory_order_release);
    return true;
  }
  for (const BackendInfo &info : kBackends) {
    if (info.id == *id && info.supported()) {
      g_active.store(&info, std::memory_order_release);
      return true;
    }
  }
  return false;
}

} // namespace morvane::digest
