/*
 * Reads a checksum list whole, finds where the list and the walked folder really are, and indexes
 * the list's lines into two flat hash tables, one by name key and one by digest. Run then walks
 * the tree and hands each file to the digester with a callback that compares it with its lines or
 * keeps it as unlisted. Next it reads the listed files the walk never reached and settles each one
 * as missing or moved, and last it reports the new files left. Open must do Locate before Index,
 * because Index's keys need the real folders. Run's phases are Walk, Drain, CheckUnseen, Drain,
 * ReportNew, and each one relies on the Listed states and Unlisted entries that the earlier phases
 * left behind.
 */
#include "audit.h"

#include "audit_parts.h"
#include "names.h"
#include "open_file.h"
#include "paths.h"
#include "tree_walk.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <utility>

#include <unistd.h>

namespace morvane::batch {
namespace {

using State = Audit::Listed::State;

// Reads to end of file and appends to `text`, retrying reads cut short by a signal. On an error it
// sets `reason` in md5sum's words and returns false; Open tests `reason`, not the result.
bool ReadAll(int fd, std::string &text, std::string &reason) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      reason = read::Reason(errno);
      return false;
    }
    if (n == 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The part after the last slash: the whole path when there is none, and "" for "dir/".
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `name` without "." parts or doubled slashes; ".." is left to the kernel.
std::string Tidy(std::string_view name) {
  // A leading slash is kept. For example, "./a//b/./c/" splits into ".", "a", "", "b", ".", "c",
  // "" and gives "a/b/c"; "/./x" gives "/x"; "." gives "".
  std::string tidy = name.starts_with('/') ? "/" : "";
  while (!name.empty()) {
    // Clamping npos to the size makes the last part run to the end.
    const std::size_t slash = std::min(name.find('/'), name.size());
    const std::string_view part = name.substr(0, slash);
    if (!part.empty() && part != ".") {
      if (!tidy.empty() && tidy.back() != '/') {
        tidy += '/';
      }
      tidy += part;
    }
    // Clamping keeps remove_prefix from going past the end after the last part.
    name.remove_prefix(std::min(slash + 1, name.size()));
  }
  return tidy;
}

// True in exactly the cases Tidy would return unchanged, so that KeyOfListed can skip rebuilding
// most names.
bool IsTidy(std::string_view name) {
  return name.find("//") == std::string_view::npos && !name.starts_with("./") &&
         name.find("/./") == std::string_view::npos && !name.ends_with("/.") && name != "." &&
         !name.ends_with('/');
}

// A power of two at least twice `count`, and never below 16: 5 gives 16, 100 gives 256. At most
// half full, so every probe reaches an empty slot, and the mask can stand in for a modulo.
std::size_t TableSize(std::size_t count) {
  return std::bit_ceil(std::max<std::size_t>(16, 2 * count));
}

// Open addressing with linear probing, at most half full: 4 bytes a slot
// (an index + 1, 0 for none), where a node-based map takes about 50 an entry.
template <class HashOf>
std::vector<std::uint32_t> BuildTable(std::size_t count, const HashOf &hash_of) {
  std::vector<std::uint32_t> slots(TableSize(count));
  const std::size_t mask = slots.size() - 1;
  // Index limits the count so that i + 1 fits in a slot without reaching 0 again.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t at = hash_of(i) & mask;
    while (slots[at] != 0) {
      at = (at + 1) & mask;
    }
    slots[at] = i + 1;
  }
  return slots;
}

// Calls `visit` with each index whose entry `matches`, until it returns false.
template <class Matches, class Visit>
void Probe(const std::vector<std::uint32_t> &slots, std::size_t hash, const Matches &matches,
           const Visit &visit) {
  const std::size_t mask = slots.size() - 1;
  // The walk ends at the first empty slot, which the half-full table guarantees. Other keys share
  // the chain, so `matches` filters them, and matches come in slot order, not list order.
  for (std::size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
    if (matches(slots[at] - 1) && !visit(slots[at] - 1)) {
      return;
    }
  }
}

std::size_t HashName(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

} // namespace

std::string Said(std::string_view name, std::string_view text) {
  return QuoteForShell(name) + ": " + std::string(text);
}

// With a null buffer, realpath allocates the result, which is freed here after it is copied.
std::optional<std::string> RealPath(const std::string &path, std::string &reason) {
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    reason = read::Reason(errno);
    return std::nullopt;
  }
  std::string result(real);
  std::free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath's own
  return result;
}

// Each line keeps its '\n'; a last line without one is taken whole. "a\nb" gives "a\n" and then
// "b"; an empty text gives nothing.
bool LineCursor::Next(std::string_view &line) {
  if (rest_.empty()) {
    return false;
  }
  const std::size_t end = std::min(rest_.find('\n'), rest_.size() - 1);
  line = rest_.substr(0, end + 1);
  rest_.remove_prefix(end + 1);
  ++number_;
  return true;
}

// Returns an empty view when `number` is not past the last line taken, so callers must ask in
// rising order, as Index does, in step with the reader.
std::string_view LineCursor::Line(std::uintmax_t number) {
  std::string_view line;
  while (number_ < number && Next(line)) {
  }
  return line;
}

// Only '\n' is removed, so a "\r\n" line keeps its '\r'.
std::string_view Bare(std::string_view line) {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  return line;
}

// The digest's first 8 bytes in the machine's byte order. Equal keys do not prove equal digests,
// so lookups compare whole digests.
std::uint64_t DigestKey(const Md5Digest &digest) {
  std::uint64_t key = 0;
  std::memcpy(&key, digest.data(), sizeof key);
  return key;
}

// One trailing '~' is dropped first. "SUMS" needs something before it: "MD5SUMS" counts, "SUMS"
// does not. The extension is lowercased, so "Backup.SHA256~" matches, while a name that is only a
// dot and an extension (".md5") does not.
bool IsChecksumListName(std::string_view name) {
  if (name.ends_with('~')) {
    name.remove_suffix(1);
  }
  if (name == "md5sum.txt" || (name.size() > 4 && name.ends_with("SUMS"))) {
    return true;
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  std::string extension(name.substr(dot + 1));
  for (char &c : extension) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  constexpr std::string_view kKnown[] = {"md5",    "md5sum", "sha1",   "sha224",
                                         "sha256", "sha384", "sha512", "b2"};
  return std::ranges::find(kKnown, extension) != std::end(kKnown);
}

// digester_ is declared last, so setup_ is already moved in when its job count is read here.
Audit::Audit(AuditSetup setup, std::string text, const struct stat &info)
    : setup_(std::move(setup)), text_(std::move(text)), info_(info),
      digester_(std::in_place, setup_.jobs,
                read::ReadRules{.ignore_missing = true, .regular_only = true}) {}

Audit::~Audit() {
  Stop();
}

// An empty `reason` means the read succeeded. The list's stat as it was opened is kept in info_.
std::unique_ptr<Audit> Audit::Open(AuditSetup setup, std::string &error) {
  const digest::RegularFile file = digest::OpenRegular(setup.list);
  std::string text;
  std::string reason;
  if (!file.fd) {
    reason = read::Refusal(file).error;
  } else {
    ReadAll(file.fd.get(), text, reason);
  }
  if (!reason.empty()) {
    error = Said(setup.list, reason);
    return nullptr;
  }
  // Built with new because the constructor is private.
  std::unique_ptr<Audit> audit(new Audit(std::move(setup), std::move(text), file.info));
  if (!audit->Locate(error) || !audit->Index(error)) {
    return nullptr;
  }
  return audit;
}

bool Audit::Locate(std::string &error) {
  list_folder_ = FolderOf(setup_.list);
  // An empty setup folder means the walk runs over the list's own folder.
  root_ = setup_.folder.empty() ? list_folder_ : setup_.folder;
  std::string reason;
  std::optional<std::string> list_folder = RealPath(list_folder_, reason);
  if (!list_folder) {
    error = Said(list_folder_, reason);
    return false;
  }
  std::optional<std::string> root = RealPath(root_, reason);
  // A root that resolves but is not a folder is refused as ENOTDIR.
  if (root && !read::IsFolder(*root)) {
    reason = read::Reason(ENOTDIR);
    root.reset();
  }
  if (!root) {
    error = Said(root_, reason);
    return false;
  }
  list_folder_real_ = std::move(*list_folder);
  root_real_ = std::move(*root);
  // The length that the walk puts before a relative path. With root_ "dir" or "dir/", "dir/a/b"
  // gives a prefix of 4 and leaves "a/b".
  root_prefix_ = root_.ends_with('/') ? root_.size() : root_.size() + 1;
  root_base_ = RelativeName(root_real_, list_folder_real_);
  if (root_base_ == ".") {
    root_base_.clear();
  }
  root_inside_ = !LeadsOutside(root_base_);
  // The list itself is always an own file; run files that cannot be resolved are skipped without
  // an error.
  std::vector<std::string> own = {ListedPath(list_folder_real_, BaseName(setup_.list))};
  for (const std::string &file : setup_.own_files) {
    if (std::optional<std::string> real = RealPath(file, reason)) {
      own.push_back(std::move(*real));
    }
  }
  for (const std::string &path : own) {
    std::string relative = RelativeName(path, root_real_);
    // Own files outside the walked folder can never be walked, so only those inside it are kept.
    if (!LeadsOutside(relative)) {
      own_relative_.push_back(std::move(relative));
    }
  }
  return true;
}

// Misformatted lines are only counted. The size limit keeps slot values (an index + 1) within 32
// bits.
bool Audit::Index(std::string &error) {
  CheckListReader reader(std::string_view(text_), order_, setup_.rules);
  LineCursor cursor(text_);
  while (std::optional<CheckListReader::Line> line = reader.Next()) {
    if (line->misformatted) {
      ++counts_.misformatted;
      continue;
    }
    if (listed_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
      error = Said(setup_.list, "too many lines");
      return false;
    }
    reversed_order_ = reversed_order_ || line->entry.form == LineForm::Reversed;
    Listed listed;
    listed.line = line->number;
    listed.digest = line->entry.digest;
    // The cursor is advanced to the reader's line number, so the name can point into that raw line
    // of text_.
    listed.name = Keep(Bare(cursor.Line(line->number)), line->entry.name);
    const std::string key = KeyOfListed(listed.name);
    // When the key is a tail of the name it is a view into the name: "./a/b" gives "a/b" in place.
    // "a//b" gives "a/b", which must be copied.
    listed.key = listed.name.ends_with(key) ? listed.name.substr(listed.name.size() - key.size())
                                            : Keep({}, key);
    // Only a line naming the list at the top of its own folder has the list's base name as its
    // key.
    if (listed.key == BaseName(setup_.list)) {
      listed.state = State::kItself;
      ++counts_.itself;
    }
    listed_.push_back(listed);
  }
  // An empty list, or one with some good lines, is still a list.
  if (listed_.empty() && counts_.misformatted != 0) {
    error = Said(setup_.list, "no properly formatted checksum lines found");
    return false;
  }
  // Built once all lines are in; listed_ does not grow afterwards, so the indices stay valid.
  by_name_ =
      BuildTable(listed_.size(), [this](std::uint32_t i) { return HashName(listed_[i].key); });
  by_digest_ =
      BuildTable(listed_.size(), [this](std::uint32_t i) { return DigestKey(listed_[i].digest); });
  return true;
}

std::string_view Audit::Keep(std::string_view line, const std::string &name) {
  // Most names stand in their line as they are; only escaped ones need a copy.
  const std::size_t at = line.find(name);
  // The first place the name stands in its raw line, a view into text_, which lives as long as the
  // audit.
  if (at != std::string_view::npos) {
    return line.substr(at, name.size());
  }
  // A deque, so earlier names never move and their views stay valid.
  return owned_names_.emplace_back(name);
}

std::string Audit::KeyOfListed(std::string_view name) const {
  std::string key = IsTidy(name) ? std::string(name) : Tidy(name);
  // For example, with the list's real folder "/d/x", "../x/a" becomes "/d/x/../x/a", then
  // "/d/x/a", then "a", so one file named two ways gets one key.
  if (LeadsOutside(key)) {
    // From the list's real folder, a leading ".." is its real parent.
    const std::string whole = ListedPath(list_folder_real_, key);
    key = RelativeName(std::filesystem::path(whole).lexically_normal().string(), list_folder_real_);
  }
  return key;
}

// Turns a path below the walked folder into a key named from the list's folder: with root_base_
// "sub", "a" gives "sub/a".
std::string Audit::KeyOfWalked(std::string_view relative) const {
  if (root_base_.empty()) {
    return std::string(relative);
  }
  if (root_inside_) {
    return root_base_ + '/' + std::string(relative);
  }
  return RelativeName(ListedPath(root_real_, relative), list_folder_real_);
}

std::string Audit::NameOfWalked(const std::string &path) const {
  // Only the root is shorter than the prefix; the walk reports it when it cannot be read.
  if (path.size() < root_prefix_) {
    return root_base_.empty() ? std::string(".") : root_base_; // the root itself
  }
  return KeyOfWalked(std::string_view(path).substr(root_prefix_));
}

// Stops at the first line with this key.
bool Audit::Named(std::string_view key) const {
  bool named = false;
  Probe(
      by_name_, HashName(key), [&](std::uint32_t i) { return listed_[i].key == key; },
      [&](std::uint32_t) {
        named = true;
        return false;
      });
  return named;
}

// Duplicate lines for one file each come back, as a file listed twice.
std::vector<std::uint32_t> Audit::AllNamed(std::string_view key) const {
  std::vector<std::uint32_t> all;
  Probe(
      by_name_, HashName(key), [&](std::uint32_t i) { return listed_[i].key == key; },
      [&](std::uint32_t i) {
        all.push_back(i);
        return true;
      });
  std::sort(all.begin(), all.end()); // in list order
  return all;
}

// Matches on the whole digest, because DigestKey values can collide.
bool Audit::DigestListed(const Md5Digest &digest) const {
  bool found = false;
  Probe(
      by_digest_, DigestKey(digest), [&](std::uint32_t i) { return listed_[i].digest == digest; },
      [&](std::uint32_t) {
        found = true;
        return false;
      });
  return found;
}

// The list, its backup, other checksum lists and the run's own files.
bool Audit::IsOwnFile(std::string_view relative) const {
  for (const std::string &own : own_relative_) {
    // Also the backups of own files: with the list at "MD5SUMS", "MD5SUMS~" is an own file.
    if (relative == own || (relative.starts_with(own) && relative.substr(own.size()) == "~")) {
      return true;
    }
  }
  return IsChecksumListName(BaseName(relative));
}

bool Audit::LeftOut(std::string_view relative, bool folder) const {
  // Exclusions decide what counts as new: a listed file is always checked.
  return setup_.exclusions.Excludes(relative, folder) && (folder || !Named(KeyOfWalked(relative)));
}

// A second call throws. The report is kept as a pointer and used only while Run runs.
AuditCounts Audit::Run(const Report &report) {
  if (ran_) {
    throw std::logic_error("an audit runs once");
  }
  ran_ = true;
  report_ = &report;
  Walk();
  digester_->Drain();
  // After a Stop, the later phases are skipped and finished_ stays false.
  if (!stop_) {
    CheckUnseen();
    digester_->Drain();
  }
  if (!stop_) {
    ReportNew();
  }
  finished_ = !stop_;
  return counts_;
}

void Audit::Stop() {
  stop_ = true;
  // Release may already have reset the digester.
  if (digester_) {
    digester_->Stop();
  }
}

void Audit::Release() {
  if (digester_) {
    // Kept so that BytesRead still answers once the digester is gone.
    bytes_read_ = digester_->BytesRead();
    digester_.reset();
  }
}

void Audit::Walk() {
  TreeWalk::Filter filter;
  // Without exclusions there is no filter, and LeftOut is never called.
  if (!setup_.exclusions.empty()) {
    filter = [this](std::string_view relative, bool folder) { return LeftOut(relative, folder); };
  }
  TreeWalk walk(root_, std::move(filter));
  while (!stop_) {
    std::optional<TreeWalk::Found> found = walk.Next();
    if (!found) {
      break;
    }
    if (found->reason.empty()) {
      Found(std::move(found->path));
    } else {
      // A folder that could not be read is queued on the digester as a task instead of being
      // reported here, and its result is emitted from that task.
      digester_->Note([this, folder = std::move(*found)] {
        AuditResult result;
        result.name = NameOfWalked(folder.path);
        result.path = folder.path;
        result.folder = true;
        EmitUnreadable(std::move(result), folder.reason);
      });
    }
  }
  // The walk's own tallies of what the filter left out.
  counts_.excluded_files = walk.FilesLeftOut();
  counts_.excluded_folders = walk.FoldersLeftOut();
}

void Audit::Found(std::string path) {
  const std::string key = NameOfWalked(path);
  // The list's own file is never read or reported.
  if (key == BaseName(setup_.list)) {
    return; // the list itself
  }
  const std::vector<std::uint32_t> named = AllNamed(key);
  if (!named.empty()) {
    for (const std::uint32_t i : named) {
      // Marked before the read, so CheckUnseen does not look for these lines again.
      listed_[i].state = State::kWalked;
    }
    // The file's lines, found again only when there are several.
    digester_->Digest(std::move(path), [this, first = named.front(),
                                        several = named.size() > 1](const std::string &walked,
                                                                    const read::Outcome &outcome) {
      SeeListed(several ? AllNamed(listed_[first].key) : std::vector<std::uint32_t>{first}, walked,
                outcome);
    });
  } else if (!IsOwnFile(std::string_view(path).substr(root_prefix_))) {
    digester_->Digest(std::move(path),
                      [this](const std::string &walked, const read::Outcome &outcome) {
                        SeeUnlisted(walked, outcome);
                      });
  }
}

void Audit::SeeListed(const std::vector<std::uint32_t> &lines, const std::string &path,
                      const read::Outcome &outcome) {
  if (outcome.stopped) {
    return;
  }
  // Each duplicate line gets its own result from the one read.
  for (const std::uint32_t i : lines) {
    if (outcome.missing) {
      listed_[i].state = State::kUnseen; // gone since the walk: looked for with the others
    } else {
      Compare(i, path, outcome);
    }
  }
}

void Audit::SeeUnlisted(const std::string &path, const read::Outcome &outcome) {
  if (outcome.stopped) {
    return;
  }
  if (!outcome.Read()) {
    AuditResult result;
    result.name = NameOfWalked(path);
    result.path = path;
    // Missing: a link that leads nowhere, which -r reports so.
    EmitUnreadable(std::move(result), outcome.missing ? read::Reason(ENOENT) : outcome.error);
    return;
  }
  Unlisted &file = unlisted_.emplace_back();
  file.path = path;
  file.digest = outcome.digest;
  file.size = outcome.size;
  // Whether a listed file has this digest decides the case: if none has, the file is new at once;
  // if one has, the answer waits for CheckUnseen.
  file.held = DigestListed(outcome.digest);
  if (!file.held) {
    EmitNew(file);
  }
}

void Audit::CheckUnseen() {
  // Runs after the first Drain, so every unlisted file and its held flag are known.
  for (std::uint32_t i = 0; i < unlisted_.size(); ++i) {
    if (unlisted_[i].held) {
      candidates_.emplace(DigestKey(unlisted_[i].digest), i);
    }
  }
  for (std::uint32_t i = 0; i < listed_.size() && !stop_; ++i) {
    // Lines the walk marked, and the kItself ones, are not kUnseen, so they are not opened here.
    // Each line is opened by its name from the list's folder, as md5sum -c would.
    if (listed_[i].state == State::kUnseen) {
      digester_->Digest(ListedPath(list_folder_, listed_[i].name),
                        [this, i](const std::string &path, const read::Outcome &outcome) {
                          SeeUnseen(i, path, outcome);
                        });
    }
  }
}

void Audit::SeeUnseen(std::uint32_t at, const std::string &path, const read::Outcome &outcome) {
  if (outcome.stopped) {
    return;
  }
  // Present at its listed name although the walk did not reach it, for example when the root lies
  // elsewhere.
  if (!outcome.missing) {
    Compare(at, path, outcome);
    return;
  }
  Listed &listed = listed_[at];
  std::vector<std::uint32_t> targets;
  const auto [begin, end] = candidates_.equal_range(DigestKey(listed.digest));
  for (auto it = begin; it != end; ++it) {
    if (unlisted_[it->second].digest == listed.digest) {
      targets.push_back(it->second);
    }
  }
  // The multimap gives no order.
  std::sort(targets.begin(), targets.end()); // in walk order
  AuditResult result;
  result.name = listed.name;
  result.path = path;
  result.expected = listed.digest;
  if (targets.empty()) {
    listed.state = State::kMissing;
    result.verdict = AuditVerdict::kMissing;
    ++counts_.missing;
  } else {
    listed.state = State::kMoved;
    result.verdict = AuditVerdict::kMoved;
    result.computed = listed.digest; // what its new place was read to hold
    result.size = unlisted_[targets.front()].size;
    ++counts_.moved;
    for (const std::uint32_t target : targets) {
      // Marked so ReportNew does not report it as new. One unlisted file can be the new place of
      // several lines that have the same digest.
      unlisted_[target].target = true;
      result.moved_to.push_back(NameOfWalked(unlisted_[target].path));
    }
    moved_to_.emplace(at, std::move(targets));
  }
  Emit(result);
}

void Audit::ReportNew() {
  for (const Unlisted &file : unlisted_) {
    // Held but no one's target: a file with the digest of a listed file that was not gone, such as
    // a copy.
    if (file.held && !file.target) {
      EmitNew(file);
    }
  }
}

void Audit::Compare(std::uint32_t at, const std::string &path, const read::Outcome &outcome) {
  Listed &listed = listed_[at];
  AuditResult result;
  result.name = listed.name;
  result.path = path;
  result.expected = listed.digest;
  if (!outcome.Read()) {
    listed.state = State::kUnreadable;
    EmitUnreadable(std::move(result), outcome.error);
    return;
  }
  result.computed = outcome.digest;
  result.size = outcome.size;
  if (outcome.digest == listed.digest) {
    listed.state = State::kOk;
    result.verdict = AuditVerdict::kOk;
    ++counts_.ok;
  } else {
    listed.state = State::kChanged;
    result.verdict = AuditVerdict::kChanged;
    // Kept for the update, where it is written only when changes are accepted.
    changed_to_[at] = outcome.digest;
    ++counts_.changed;
  }
  Emit(result);
}

void Audit::EmitNew(const Unlisted &file) {
  AuditResult result;
  result.verdict = AuditVerdict::kNew;
  // Named as the updated list would name it.
  result.name = NameOfWalked(file.path);
  result.path = file.path;
  result.computed = file.digest;
  result.size = file.size;
  ++counts_.added;
  Emit(result);
}

void Audit::EmitUnreadable(AuditResult result, std::string reason) {
  result.verdict = AuditVerdict::kUnreadable;
  result.reason = std::move(reason);
  ++counts_.unreadable;
  Emit(result);
}

// report_ is set by Run, and every Emit happens inside it.
void Audit::Emit(const AuditResult &result) {
  (*report_)(result);
}

} // namespace morvane::batch
