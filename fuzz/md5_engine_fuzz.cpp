// Feeds the input through MD5Init/MD5Update/MD5Final in pieces the fuzzer
// chooses, on every compression path this CPU supports, and checks the digest
// against the one-shot digest and against OpenSSL's.
#include "md5_backend.h"
#include "uMd5.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using morvane::MD5_CTX;
using morvane::Md5Digest;
using morvane::MD5Final;
using morvane::MD5Init;
using morvane::Md5OfString;
using morvane::MD5Update;

Md5Digest OpenSslMd5(const std::vector<std::uint8_t> &message) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) {
    std::abort();
  }
  return digest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::uint32_t> pieces(input.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (auto &piece : pieces) {
    piece = input.ConsumeIntegralInRange<std::uint32_t>(0, 300);
  }
  // Empty pieces go through MD5Update like any other; a split made only of
  // them would never end, so it takes the message whole.
  const bool progresses = std::any_of(pieces.begin(), pieces.end(), [](auto n) { return n > 0; });
  const std::vector<std::uint8_t> message = input.ConsumeRemainingBytes<std::uint8_t>();
  const Md5Digest expected = OpenSslMd5(message);

  for (const auto &backend : morvane::digest::AllBackends()) {
    if (!morvane::digest::ForceBackend(backend.id)) {
      continue;
    }
    MD5_CTX ctx;
    MD5Init(ctx);
    std::size_t at = 0;
    for (std::size_t k = 0; at < message.size(); ++k) {
      const std::size_t n =
          progresses ? std::min<std::size_t>(pieces[k % pieces.size()], message.size() - at)
                     : message.size();
      MD5Update(ctx, message.data() + at, static_cast<std::uint32_t>(n));
      at += n;
    }
    Md5Digest digest;
    MD5Final(ctx, digest);
    const std::string_view text(reinterpret_cast<const char *>(message.data()), message.size());
    if (digest != expected || Md5OfString(text) != expected) {
      std::abort();
    }
  }
  return 0;
}
