// The files below a folder, for -r: found lazily, one folder's names in
// memory at a time for each level of the walk, however big the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace morvane::batch {

class TreeWalk {
public:
  struct Found {
    std::string path;   // joined from the root: "root/sub/name"
    std::string reason; // non-empty: `path` is a folder that could not be read
  };

  // `root` names a folder; a symbolic link to one is followed, as it was named.
  explicit TreeWalk(std::string root);

  // What comes next, in the bytewise order of whole paths (the order of
  // `find ROOT | LC_ALL=C sort`): a file to digest or a folder that could not
  // be read. Folders are entered, symbolic links to folders are not. Regular
  // files and links to them are files; so are links that lead nowhere (a
  // dangling link, a loop), which are for the reader to report. FIFOs,
  // sockets and devices are passed over: reading one could wait forever.
  // Nothing once the walk is over.
  std::optional<Found> Next();

private:
  // One folder being walked: its names, folders' with a '/' after them.
  struct Folder {
    std::string prefix; // its path with a '/' at the end
    std::vector<std::string> names;
    std::size_t next = 0;
  };

  // Lists the folder `path` onto the stack; the reason when it cannot be read.
  std::optional<std::string> Enter(const std::string &path, bool follow_link);

  std::optional<std::string> root_; // not entered yet
  std::vector<Folder> stack_;
};

} // namespace morvane::batch
