// The digest of a whole file: one read-only view of the file, fed to the core
// straight from the mapped pages, whole or in slices between progress reports.
#include "file_internal.h"
#include "mapped_file.h"
#include "regular_file.h"
#include "uMd5.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane::digest {

std::string Quoted(const std::string &path) {
  return '"' + path + '"';
}

void ThrowSystem(const char *what, const std::string &path, int err) {
  const std::error_code code(err, std::generic_category());
  throw Md5FileError(std::string(what) + ' ' + Quoted(path) + ": " + code.message(), path, code);
}

namespace {

struct stat Stat(int fd, const std::string &path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ThrowSystem("Cannot read", path, errno);
  }
  return st;
}

bool Shrank(int fd, const struct stat &mapped, const std::string &path) {
  return Stat(fd, path).st_size < mapped.st_size;
}

[[noreturn]] void ThrowChanged(const std::string &path) {
  throw Md5FileError(Quoted(path) + " changed while it was being read", path);
}

enum class Fed { kWhole, kStopped, kNotMappable };

// Feeds the whole view, or slices of `slice` bytes with `progress` told
// between them. kNotMappable, having read nothing, when the file's file
// system cannot map it (sysfs attributes, for one).
Fed FeedView(MD5_CTX &ctx, int fd, const struct stat &st, const std::string &path,
             std::size_t slice, const Md5Progress &progress) {
  if constexpr (sizeof(std::size_t) < sizeof(st.st_size)) {
    if (st.st_size > static_cast<off_t>(SIZE_MAX)) {
      ThrowSystem("Cannot map", path, EFBIG);
    }
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::optional<FileView> view;
  try {
    view.emplace(fd, size, path);
  } catch (const Md5FileError &error) {
    if (error.code() == std::errc::no_such_device) {
      return Fed::kNotMappable;
    }
    throw;
  }
  for (std::size_t done = 0; done < size;) {
    const std::size_t length = std::min(slice, size - done);
    if (!UpdateFromMapping(ctx, view->data() + done, length)) {
      // A fault in a file that kept its size is its storage failing.
      if (Shrank(fd, st, path)) {
        ThrowChanged(path);
      }
      ThrowSystem("Cannot read", path, EIO);
    }
    done += length;
    if (done < size && progress && !progress(done, size)) {
      return Fed::kStopped;
    }
  }
  // A file cut short inside its last page reads as zeros instead of
  // faulting; its new size gives it away.
  if (Shrank(fd, st, path)) {
    ThrowChanged(path);
  }
  return Fed::kWhole;
}

// Md5OfFile with `slice` = SIZE_MAX, the progress variant otherwise. Returns
// the bytes digested, or nothing when `progress` stopped it.
std::optional<std::uint64_t> UpdateFromFile(MD5_CTX &ctx, const std::string &path,
                                            std::size_t slice, const Md5Progress &progress) {
  const RegularFile file = OpenRegular(path);
  if (!file.fd && (file.error == 0 || file.error == EISDIR)) {
    // A folder, FIFO, socket or device: reading one could block or never end.
    throw Md5FileError(Quoted(path) + " is not a regular file", path);
  }
  if (!file.fd) {
    ThrowSystem("Cannot open", path, file.error);
  }
  const struct stat &st = file.info;
  // Files such as those under /proc report a size of 0 yet yield bytes when
  // read; they, true empty files and files that cannot be mapped are read.
  if (st.st_size != 0) {
    switch (FeedView(ctx, file.fd.get(), st, path, slice, progress)) {
    case Fed::kWhole:
      return static_cast<std::uint64_t>(st.st_size);
    case Fed::kStopped:
      return std::nullopt;
    case Fed::kNotMappable:
      break;
    }
  }
  // The size such a file reports may be wrong either way; until its end is
  // reached, the total told is the larger of that size and what was read.
  const auto reported = static_cast<std::uint64_t>(st.st_size);
  ReadProgress told;
  if (progress) {
    told = [&](std::uint64_t done) { return progress(done, std::max(reported, done)); };
  }
  return UpdateFromReads(ctx, file.fd.get(), path, told);
}

} // namespace
} // namespace morvane::digest

namespace morvane {

Md5FileError::Md5FileError(const std::string &message, std::string path, std::error_code code)
    : std::runtime_error(message), path_(std::move(path)), code_(code) {}

using morvane::digest::kSliceBytes;
using morvane::digest::UpdateFromFile;

Md5Digest Md5OfFile(const std::string &path) {
  MD5_CTX ctx;
  MD5Init(ctx);
  // The view is unmapped, then the file closed, before the digest is taken.
  UpdateFromFile(ctx, path, SIZE_MAX, {});
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

std::optional<Md5Digest> Md5OfFileWithProgress(const std::string &path,
                                               const Md5Progress &progress) {
  MD5_CTX ctx;
  MD5Init(ctx);
  const std::optional<std::uint64_t> total = UpdateFromFile(ctx, path, kSliceBytes, progress);
  // The last report comes once the view is unmapped and the file closed.
  if (!total || (progress && !progress(*total, *total))) {
    return std::nullopt;
  }
  Md5Digest digest;
  MD5Final(ctx, digest);
  return digest;
}

std::string Md5FileHex(const std::string &path) {
  return Md5DigestToHex(Md5OfFile(path));
}

} // namespace morvane
