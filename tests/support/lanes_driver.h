// Feeds messages through an Md5Lanes as a reader of files would: lanes taken
// as they free up, chunks handed in as the lanes ask, and only the lanes Run
// says changed looked at again. Shared by the tests and the fuzzer, which
// make its choices differently.
#pragma once

#include "md5_lanes.h"
#include "uMd5.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::test {

// `choose` decides, each time it is asked:
//   std::size_t Chunk()    the next chunk's size (cut to what is left)
//   bool Wait()            whether a Hungry lane waits one round more
//   bool EndApart()        whether a message's end comes as an empty chunk of
//                          its own, as to a reader that sees the end of a file
//                          only on its next read
//   std::size_t Needing()  how many lanes Run goes on until
// With `buffers`, chunks are copied into the lanes' own buffers first.
// Throws std::logic_error when Run's list of changed lanes is not what the
// lanes' states say.
template <class Choices>
std::vector<Md5Digest> DigestThroughLanes(Md5Lanes &lanes,
                                          const std::vector<std::string_view> &messages,
                                          Choices &choose, bool buffers = false) {
  using State = Md5Lanes::State;
  std::vector<Md5Digest> digests(messages.size());
  std::vector<std::size_t> message(lanes.size());
  std::vector<std::size_t> offset(lanes.size());
  std::vector<std::size_t> visit(lanes.size()); // every lane at first
  for (std::size_t i = 0; i < visit.size(); ++i) {
    visit[i] = i;
  }
  std::vector<std::size_t> waiting; // Hungry lanes left for later
  std::vector<State> before(lanes.size());
  std::size_t started = 0;
  std::size_t finished = 0;
  while (finished < messages.size()) {
    std::vector<std::size_t> later;
    for (const std::size_t i : visit) {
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
      } else if (lanes.state(i) != State::Hungry) {
        continue;
      } else if (choose.Wait()) {
        later.push_back(i);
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
      if (lanes.state(i) != State::Loaded) {
        later.push_back(i); // an empty chunk that does not end the message
      }
    }
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      before[i] = lanes.state(i);
    }
    const std::size_t needing = choose.Needing();
    const std::span<const std::size_t> changed = lanes.Run(needing);
    std::vector<bool> listed(lanes.size());
    std::size_t loaded = 0;
    for (const std::size_t i : changed) {
      if (i >= lanes.size() || listed[i] || before[i] != State::Loaded ||
          lanes.state(i) == State::Loaded) {
        throw std::logic_error("Run listed lane " + std::to_string(i) + " wrongly");
      }
      listed[i] = true;
    }
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      loaded += lanes.state(i) == State::Loaded ? 1 : 0;
      if (!listed[i] && lanes.state(i) != before[i]) {
        throw std::logic_error("Run left out lane " + std::to_string(i));
      }
    }
    if (loaded != 0 && changed.size() < std::max<std::size_t>(needing, 1)) {
      throw std::logic_error("Run stopped early");
    }
    // The lanes to see to next: those Run changed, those left waiting, and
    // the Free ones while messages are left.
    visit.assign(changed.begin(), changed.end());
    visit.insert(visit.end(), later.begin(), later.end());
    if (started < messages.size()) {
      for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (lanes.state(i) == State::Free) {
          visit.push_back(i);
        }
      }
    }
  }
  return digests;
}

} // namespace morvane::test
