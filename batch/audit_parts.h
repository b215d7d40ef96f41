// What audit.cpp and audit_update.cpp share of an Audit's insides; not for
// use outside batch/.
#pragma once

#include "audit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::batch {

struct Audit::Listed {
  enum class State : std::uint8_t {
    kUnseen, // not found by the walk (yet)
    kWalked, // found by the walk, being read
    kOk,
    kChanged,
    kMissing,
    kMoved,
    kUnreadable,
    kItself, // names the list itself, whose digest no line in it can hold
  };
  std::uintmax_t line = 0; // its line in the list, from 1
  std::string_view name;   // as listed, unescaped
  std::string_view key;    // relative to the list's real folder, without "." parts
  Md5Digest digest{};
  State state = State::kUnseen;
};

struct Audit::Unlisted {
  std::string path; // as walked
  Md5Digest digest{};
  std::uint64_t size = 0;
  // Some listed file has its digest: whether it is new or a moved file's new
  // place is known once the listed files the walk missed were looked for.
  bool held = false;
  bool target = false; // a moved file's new place
};

// The lines of a text in order, each with its '\n' (the last may lack one),
// counted as CheckListReader counts them.
class LineCursor {
public:
  explicit LineCursor(std::string_view text) : rest_(text) {}

  // The next line; false at the end.
  bool Next(std::string_view &line);
  // The line numbered `number` (from 1), which is not before the last one taken.
  std::string_view Line(std::uintmax_t number);
  std::uintmax_t number() const { return number_; }

private:
  std::string_view rest_;
  std::uintmax_t number_ = 0; // of the last line taken
};

// `name` as md5sum says it in a message, then ": " and `text`.
std::string Said(std::string_view name, std::string_view text);

// `path` with every link and dot resolved; nothing, with `reason`, when it
// cannot be.
std::optional<std::string> RealPath(const std::string &path, std::string &reason);

// `line` without its line end.
std::string_view Bare(std::string_view line);

// A digest's 64 bits that a table hashes: MD5's bytes are as good as any.
std::uint64_t DigestKey(const Md5Digest &digest);

} // namespace morvane::batch
