// Where the tool writes: results to standard output, messages to standard
// error as `PROGRAM: text`, the way md5sum does.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace morvane::cli {

class Console {
public:
  // `program` is argv[0] as given, which md5sum also puts before its messages.
  Console(std::string program, std::FILE *out, std::FILE *err);

  const std::string &program() const { return program_; }

  void Print(std::string_view text) const;
  // `PROGRAM: text` and a newline, in one write so that lines stay whole.
  void Message(std::string_view text) const;
  // A message, then the hint to ask for --help.
  void UsageError(std::string_view text) const;
  void TryHelp() const;

  // Closes standard output; when writing to it failed, reports `write error`
  // and returns 1, else `status`.
  int Close(int status) const;

private:
  std::string program_;
  std::FILE *out_;
  std::FILE *err_;
};

} // namespace morvane::cli
