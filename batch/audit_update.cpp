// The list brought up to date after an audit: planned, then written.
#include "audit.h"

#include "audit_parts.h"
#include "check_line.h"
#include "names.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace morvane::batch {
namespace {

using State = Audit::Listed::State;
using Moves = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

// How one line is written, so that a line made anew looks like its list's.
struct Shape {
  LineForm form = LineForm::Untagged;
  char mode = ' ';    // Untagged: ' ' or '*' before the name
  bool upper = false; // uppercase digits
  std::string_view end = "\n";
};

std::string_view EndOf(std::string_view line) {
  if (line.ends_with("\r\n")) {
    return "\r\n";
  }
  return line.ends_with('\n') ? "\n" : "";
}

Shape ShapeOf(std::string_view line, const Md5Digest &digest, bool reversed_order) {
  const CheckLine parsed = ParseCheckLine(Bare(line));
  Shape shape;
  shape.form = parsed.form.value_or(LineForm::Untagged);
  if (reversed_order && shape.form == LineForm::Untagged) {
    shape.form = LineForm::Reversed; // its blank or star belongs to the name
  }
  shape.mode = parsed.mode == '*' ? '*' : ' ';
  shape.upper = line.find(DigestHex(digest, false)) == std::string_view::npos &&
                line.find(DigestHex(digest, true)) != std::string_view::npos;
  shape.end = EndOf(line);
  return shape;
}

std::string Render(const Md5Digest &digest, std::string_view name, const Shape &shape) {
  std::string line;
  if (shape.form == LineForm::Reversed) {
    const bool escape = name.find_first_of("\\\n\r") != std::string_view::npos;
    if (escape) {
      line += '\\';
    }
    line += DigestHex(digest, shape.upper) + ' ' + (escape ? EscapeName(name) : std::string(name));
  } else {
    line = DigestLine(
        digest, name,
        {.tag = shape.form == LineForm::Tagged, .binary = shape.mode == '*', .upper = shape.upper});
    line.pop_back(); // its '\n'
  }
  line += shape.end;
  return line;
}

// `line` with its digest replaced, in the same case, and nothing else touched.
std::string Redigest(std::string_view line, const Md5Digest &was, const Md5Digest &now,
                     LineForm form) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const std::string hex = DigestHex(was, false);
  // The digits come first in md5sum's lines and last in tagged ones, where
  // the name before them might hold the same digits.
  const std::size_t at = form == LineForm::Tagged ? lower.rfind(hex) : lower.find(hex);
  std::string updated(line);
  const bool upper = line.substr(at, hex.size()) != hex;
  updated.replace(at, hex.size(), DigestHex(now, upper));
  return updated;
}

void EndLast(std::string &text, std::string_view end) {
  if (!text.empty() && text.back() != '\n') {
    text += end;
  }
}

} // namespace

// Listed files gone whose digest unlisted files have, by digest: the first
// in list order takes the first such file, the next the next; the last one
// also takes the files left over, and those left with none are removed.
Moves Audit::AssignMoves() const {
  std::map<Md5Digest, std::vector<std::uint32_t>> gone;
  for (std::uint32_t i = 0; i < listed_.size(); ++i) {
    if (listed_[i].state == State::kMoved) {
      gone[listed_[i].digest].push_back(i);
    }
  }
  Moves moves;
  for (const auto &[digest, listed] : gone) {
    const std::vector<std::uint32_t> &targets = moved_to_.at(listed.front());
    for (std::size_t j = 0; j < listed.size() && j < targets.size(); ++j) {
      moves[listed[j]].push_back(targets[j]);
    }
    for (std::size_t j = listed.size(); j < targets.size(); ++j) {
      moves[listed.back()].push_back(targets[j]);
    }
  }
  return moves;
}

UpdatePlan Audit::PlanUpdate(const UpdateOptions &options) const {
  if (!finished_) {
    throw std::logic_error("an update needs a finished audit");
  }
  UpdatePlan plan;
  plan.changes_accepted = options.accept_changes;
  plan.unreadable = counts_.unreadable;
  plan.text.reserve(text_.size());
  const Moves moves = AssignMoves();
  LineCursor cursor(text_);
  std::string_view line;
  std::size_t next = 0; // the next listed file, in line order
  while (cursor.Next(line)) {
    if (next < listed_.size() && listed_[next].line == cursor.number()) {
      PlanLine(static_cast<std::uint32_t>(next++), line, options, moves, plan);
    } else {
      plan.text += line;
    }
  }
  // New lines as the first listed file's, with the first line's end.
  Shape shape;
  if (!listed_.empty()) {
    shape = ShapeOf(LineCursor(text_).Line(listed_.front().line), listed_.front().digest,
                    reversed_order_);
  }
  const std::size_t first_end = text_.find('\n');
  shape.end = first_end != std::string::npos && first_end > 0 && text_[first_end - 1] == '\r'
                  ? "\r\n"
                  : "\n";
  for (const Unlisted &file : unlisted_) {
    if (!file.target) {
      EndLast(plan.text, shape.end);
      plan.text += Render(file.digest, NameOfWalked(file.path), shape);
      ++plan.added;
    }
  }
  return plan;
}

void Audit::PlanLine(std::uint32_t at, std::string_view line, const UpdateOptions &options,
                     const Moves &moves, UpdatePlan &plan) const {
  const Listed &listed = listed_[at];
  switch (listed.state) {
  case State::kMissing:
  case State::kItself:
    ++plan.removed;
    return;
  case State::kMoved: {
    const auto found = moves.find(at);
    if (found == moves.end()) {
      ++plan.removed; // its copies went to other lines with its digest
      return;
    }
    const Shape shape = ShapeOf(line, listed.digest, reversed_order_);
    for (const std::uint32_t target : found->second) {
      EndLast(plan.text, shape.end.empty() ? "\n" : shape.end);
      plan.text += Render(listed.digest, NameOfWalked(unlisted_[target].path), shape);
    }
    ++plan.renamed;
    plan.added += found->second.size() - 1;
    return;
  }
  case State::kChanged:
    ++plan.changed;
    if (options.accept_changes) {
      plan.text += Redigest(line, listed.digest, changed_to_.at(at),
                            ShapeOf(line, listed.digest, false).form);
      return;
    }
    break;
  default:
    break;
  }
  plan.text += line;
}

std::string Audit::Unchanged(const std::string &target) const {
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0 || now.st_dev != info_.st_dev ||
      now.st_ino != info_.st_ino || now.st_size != info_.st_size ||
      now.st_mtim.tv_sec != info_.st_mtim.tv_sec || now.st_mtim.tv_nsec != info_.st_mtim.tv_nsec) {
    return "it changed while it was audited";
  }
  return {};
}

Replaced Audit::WriteUpdate(const UpdatePlan &plan, const UpdateOptions &options,
                            FileWrites &files) const {
  std::string reason;
  const std::optional<std::string> target = RealPath(setup_.list, reason);
  if (!target) {
    return {false, Said(setup_.list, "not updated: " + reason)};
  }
  if (options.keep_backup) {
    const Replaced backup = ReplaceFile(files, *target + "~", text_, info_);
    if (!backup.done) {
      return {false, Said(setup_.list, "not updated: no backup could be written: " + backup.error)};
    }
  }
  Replaced written =
      ReplaceFile(files, *target, plan.text, info_, [&] { return Unchanged(*target); });
  if (!written.done) {
    written.error = Said(setup_.list, "not updated: " + written.error);
  } else if (!written.error.empty()) {
    written.error =
        Said(setup_.list, "updated, but its folder could not be synced: " + written.error);
  }
  return written;
}

} // namespace morvane::batch
