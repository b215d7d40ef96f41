#include "console.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <stdio_ext.h>

namespace morvane::cli {

Console::Console(std::string program, std::FILE *out, std::FILE *err)
    : program_(std::move(program)), out_(out), err_(err) {}

void Console::Print(std::string_view text) const {
  std::fwrite(text.data(), 1, text.size(), out_);
}

void Console::Message(std::string_view text) const {
  std::string line = program_;
  line += ": ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err_);
}

void Console::UsageError(std::string_view text) const {
  Message(text);
  TryHelp();
}

void Console::TryHelp() const {
  const std::string hint = "Try '" + program_ + " --help' for more information.\n";
  std::fwrite(hint.data(), 1, hint.size(), err_);
}

int Console::Close(int status) const {
  const bool pending = __fpending(out_) != 0;
  const bool failed_before = std::ferror(out_) != 0;
  const bool close_failed = std::fclose(out_) != 0;
  const int reason = close_failed ? errno : 0;
  // A standard output that was closed from the start is no error as long as
  // nothing was to be written to it.
  if (failed_before || (close_failed && (pending || reason != EBADF))) {
    // An earlier failed write leaves no reason behind; md5sum then says just
    // "write error".
    Message(reason == 0 ? std::string("write error")
                        : std::string("write error: ") + std::strerror(reason));
    return 1;
  }
  return status;
}

} // namespace morvane::cli
