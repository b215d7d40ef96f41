/*
 * Builds the Outcome values for inputs that give no digest. An error code is worded through the
 * generic category, and ENOENT becomes `missing` only when ignore_missing lets it pass.
 */
#include "outcome.h"

#include <cerrno>
#include <system_error>

namespace morvane::read {

std::string Reason(int err) {
  return std::error_code(err, std::generic_category()).message();
}

Outcome Unreadable(int err, bool ignore_missing) {
  Outcome outcome;
  if (err == ENOENT && ignore_missing) {
    outcome.missing = true;
  } else {
    outcome.error = Reason(err);
  }
  return outcome;
}

Outcome NotRegular() {
  Outcome outcome;
  outcome.error = kNotRegular;
  return outcome;
}

Outcome Stopped() {
  Outcome outcome;
  outcome.stopped = true;
  return outcome;
}

} // namespace morvane::read
