// Digests fuzzer-chosen messages through the multi-lane engine, on every
// kernel this CPU runs at its usual width and at its narrowest, with
// fuzzer-chosen chunk sizes, refills, endings and counts of lanes that Run
// goes on until, and checks each digest against the one-stream digest of the
// same bytes and each list of changed lanes against the lanes' states.
#include "lanes_driver.h"
#include "md5_backend.h"
#include "md5_lanes.h"
#include "uMd5.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morvane::Md5Digest;
using morvane::Md5Lanes;
using morvane::Md5OfString;

// The choices come from the input; once it is spent, chunks take all that is
// left and nothing waits, so the run always ends.
struct FuzzedChoices {
  FuzzedDataProvider &input;
  std::size_t Chunk() {
    return input.remaining_bytes() != 0 ? input.ConsumeIntegralInRange<std::size_t>(0, 600)
                                        : std::string_view::npos;
  }
  bool Wait() { return input.ConsumeBool(); }
  bool EndApart() { return input.ConsumeBool(); }
  std::size_t Needing() { return input.ConsumeIntegralInRange<std::size_t>(0, 20); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  namespace engine = morvane::digest;
  FuzzedDataProvider input(data, size);
  // Message lengths first, then the bytes the messages are cut from; the rest
  // steers the feeding.
  std::vector<std::size_t> lengths(input.ConsumeIntegralInRange<std::size_t>(1, 40));
  for (auto &length : lengths) {
    length = input.ConsumeIntegralInRange<std::size_t>(0, 3000);
  }
  const std::string pool = input.ConsumeRandomLengthString(4096);
  std::vector<std::string> messages;
  std::size_t at = 0;
  for (const std::size_t length : lengths) {
    std::string message(length, '\0');
    for (char &byte : message) {
      byte = pool.empty() ? '\0' : pool[at++ % pool.size()];
    }
    messages.push_back(std::move(message));
  }
  const std::vector<std::string_view> views(messages.begin(), messages.end());
  const bool buffers = input.ConsumeBool();
  const std::vector<std::uint8_t> steering = input.ConsumeRemainingBytes<std::uint8_t>();

  for (const auto &kernel : engine::AllLanesKernels()) {
    for (const std::size_t groups : {std::size_t{0}, kernel.width == 1 ? 2 : std::size_t{1}}) {
      if (!engine::ForceLanesKernel(kernel.id, groups)) {
        continue;
      }
      Md5Lanes lanes(buffers ? 256 : 0);
      FuzzedDataProvider steer(steering.data(), steering.size());
      FuzzedChoices choose{steer};
      std::vector<Md5Digest> digests;
      try {
        digests = morvane::test::DigestThroughLanes(lanes, views, choose, buffers);
      } catch (const std::logic_error &) {
        std::abort();
      }
      for (std::size_t m = 0; m < messages.size(); ++m) {
        if (digests[m] != Md5OfString(messages[m])) {
          std::abort();
        }
      }
    }
  }
  engine::ForceLanesKernel(std::nullopt);
  return 0;
}
