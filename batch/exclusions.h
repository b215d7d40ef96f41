// What a folder walk leaves out: shell globs matched against the path of
// each file and folder relative to the folder walked. The same rules for -r,
// --audit and --update, and for the list window's folder walks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::batch {

class Exclusions {
public:
  // Adds one pattern. Within a part of a path `*`, `?`, `[...]` and `\` are
  // the shell's, except that `*` and `?` match a leading dot too: hidden
  // files are not special. `**` as a whole part matches any number of
  // folders, none included (at the end, at least one part). A pattern with a
  // '/' inside is matched against the whole relative path (a leading '/'
  // only says so); one without matches the last part at any depth, so that
  // `*.tmp` leaves out every .tmp file. A trailing '/' matches folders only.
  // An empty pattern matches nothing.
  void Add(std::string_view pattern);
  // Adds each line of `text` as a pattern, passing over empty lines and
  // those starting with '#' (as in an --exclude-from file); a '\r' before a
  // line's '\n' is no part of it.
  void AddLines(std::string_view text);

  bool empty() const { return patterns_.empty(); }

  // Whether `relative` (a path below the walked folder, parts joined by '/')
  // is left out; `folder` when it names a folder.
  bool Excludes(std::string_view relative, bool folder) const;

private:
  struct Pattern {
    std::vector<std::string> parts; // "**" alone, or a glob of one part
    bool folders_only = false;
  };

  std::vector<Pattern> patterns_;
};

} // namespace morvane::batch
