// The files below a folder, for -r: found lazily, one folder's names in
// memory at a time for each level of the walk, however big the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::batch {

class TreeWalk {
public:
  struct Found {
    std::string path;   // joined from the root: "root/sub/name"
    std::string reason; // non-empty: `path` is a folder that could not be read
  };

  // Whether to leave out a file or folder found below the root, given its
  // path relative to the root and whether it is a folder. A folder left out
  // is not entered.
  using Filter = std::function<bool(std::string_view relative, bool folder)>;

  // `root` names a folder; a symbolic link to one is followed, as it was named.
  explicit TreeWalk(std::string root, Filter leave_out = {});

  // What comes next, in the bytewise order of whole paths (the order of
  // `find ROOT | LC_ALL=C sort`): a file to digest or a folder that could not
  // be read. Folders are entered, symbolic links to folders are not. Regular
  // files and links to them are files; so are links that lead nowhere (a
  // dangling link, a loop), which are for the reader to report. FIFOs,
  // sockets and devices are passed over: reading one could wait forever.
  // Nothing once the walk is over.
  std::optional<Found> Next();

  // What the filter left out so far: a folder counts once, whatever it holds.
  std::uintmax_t FilesLeftOut() const { return files_left_out_; }
  std::uintmax_t FoldersLeftOut() const { return folders_left_out_; }

private:
  // One folder being walked: its names, folders' with a '/' after them.
  struct Folder {
    std::string prefix; // its path with a '/' at the end
    std::vector<std::string> names;
    std::size_t next = 0;
  };

  // Lists the folder `path` onto the stack; the reason when it cannot be read.
  // A link is followed to the `root` only.
  std::optional<std::string> Enter(const std::string &path, bool root);

  // Whether the filter leaves out `name`, found in `folder`.
  bool LeftOut(const Folder &folder, std::string_view name, bool is_folder);

  std::optional<std::string> root_; // not entered yet
  std::size_t root_prefix_ = 0;     // the length of the root's Folder::prefix
  Filter leave_out_;
  std::uintmax_t files_left_out_ = 0;
  std::uintmax_t folders_left_out_ = 0;
  std::vector<Folder> stack_;
};

} // namespace morvane::batch
