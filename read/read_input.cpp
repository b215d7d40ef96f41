/*
 * Digests one named input, opening it by the rules: standard input for "-", digest::OpenRegular
 * under regular_only, or else a plain open that lets FIFOs and devices through. Every path ends in
 * ReadDescriptor, which runs the engine's read loop. With a ReadControl, it adds to the shared
 * byte count and checks the stop flag.
 */
#include "read_input.h"

#include "file_internal.h"
#include "open_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace morvane::read {
namespace {

// Everything `fd` yields from where it stands, through the engine's read loop.
Outcome ReadDescriptor(int fd, const std::string &name, ReadControl *control) {
  MD5_CTX ctx;
  MD5Init(ctx);
  std::uint64_t counted = 0;
  // The loop passes a running total, so only the difference since the last call is added to the
  // shared count; the lambda returns false once stop is set.
  const auto progress = [&](std::uint64_t done) {
    control->bytes.fetch_add(done - counted, std::memory_order_relaxed);
    counted = done;
    return !control->stop.load(std::memory_order_relaxed);
  };
  // Told every chunk: a stop is seen at once, and the count stays current.
  constexpr std::uint64_t kEveryChunk = 1;
  Outcome outcome;
  try {
    const std::optional<std::uint64_t> size = digest::UpdateFromReads(
        ctx, fd, name, control != nullptr ? digest::ReadProgress(progress) : digest::ReadProgress(),
        kEveryChunk);
    if (!size) {
      return Stopped();
    }
    outcome.size = *size;
  } catch (const Md5FileError &error) {
    return Unreadable(error.code().value());
  }
  // Adds whatever the last progress call left uncounted, so the shared total grows by exactly the
  // size digested.
  if (control != nullptr) {
    control->bytes.fetch_add(outcome.size - counted, std::memory_order_relaxed);
  }
  MD5Final(ctx, outcome.digest);
  return outcome;
}

int OpenAnything(const std::string &name) {
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

} // namespace

bool IsStandardInput(const std::string &name, const ReadRules &rules) {
  return name == "-" && !rules.regular_only;
}

Outcome ReadInput(const std::string &name, const ReadRules &rules, ReadControl *control) {
  if (control != nullptr && control->stop.load(std::memory_order_relaxed)) {
    return Stopped();
  }
  if (IsStandardInput(name, rules)) {
    return ReadDescriptor(STDIN_FILENO, name, control);
  }
  if (rules.regular_only) {
    const digest::RegularFile file = digest::OpenRegular(name);
    if (!file.fd) {
      return Refusal(file, rules.ignore_missing);
    }
    return ReadDescriptor(file.fd.get(), name, control);
  }
  // Like any reader: a FIFO waits here for its writer.
  const UniqueFd file(OpenAnything(name));
  if (!file) {
    return Unreadable(errno, rules.ignore_missing);
  }
  return ReadDescriptor(file.get(), name, control);
}

} // namespace morvane::read
