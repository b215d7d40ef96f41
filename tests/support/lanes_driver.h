// Feeds messages through an Md5Lanes as a reader of files would: lanes taken
// as they free up, chunks handed in as the lanes ask. Shared by the tests and
// the fuzzer, which make its choices differently.
#pragma once

#include "md5_lanes.h"
#include "uMd5.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace morvane::test {

// `choose` decides, each time it is asked:
//   std::size_t Chunk()  the next chunk's size (cut to what is left)
//   bool Wait()          whether a Hungry lane waits one round more
//   bool EndApart()      whether a message's end comes as an empty chunk of
//                        its own, as to a reader that sees the end of a file
//                        only on its next read
// With `buffers`, chunks are copied into the lanes' own buffers first.
template <class Choices>
std::vector<Md5Digest> DigestThroughLanes(Md5Lanes &lanes,
                                          const std::vector<std::string_view> &messages,
                                          Choices &choose, bool buffers = false) {
  using State = Md5Lanes::State;
  std::vector<Md5Digest> digests(messages.size());
  std::vector<std::size_t> message(lanes.size());
  std::vector<std::size_t> offset(lanes.size());
  std::size_t started = 0;
  std::size_t finished = 0;
  while (finished < messages.size()) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (lanes.state(i) == State::Done) {
        digests[message[i]] = lanes.Take(i);
        ++finished;
      }
      if (lanes.state(i) == State::Free) {
        if (started == messages.size()) {
          continue;
        }
        message[i] = started++;
        offset[i] = 0;
      } else if (lanes.state(i) != State::Hungry || choose.Wait()) {
        continue;
      }
      const std::string_view text = messages[message[i]];
      std::size_t size = std::min(choose.Chunk(), text.size() - offset[i]);
      if (buffers) {
        size = std::min(size, lanes.Buffer(i).size());
        std::copy_n(text.data() + offset[i], size, lanes.Buffer(i).begin());
      }
      const bool last = offset[i] + size == text.size() && (size == 0 || !choose.EndApart());
      if (buffers) {
        lanes.FeedBuffer(i, size, last);
      } else {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
        lanes.Feed(i, std::span(bytes + offset[i], size), last);
      }
      offset[i] += size;
    }
    lanes.Run();
  }
  return digests;
}

} // namespace morvane::test
