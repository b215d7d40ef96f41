// morvane-md5sum: md5sum's behaviour on the Morvane engine, digesting several
// files at once.
#pragma once

#include "console.h"
#include "options.h"

namespace morvane::cli {

// The whole program: parses argv, does the work, flushes standard output and
// returns the exit status.
int RunTool(int argc, char **argv);

// Writes one digest line per file, walking folders with -r; 1 if any file or
// folder could not be read. (digest_mode.cpp)
int DigestFiles(const Options &options, const Console &console);
// Verifies every list in options.files; 1 unless all of them passed.
// (check_mode.cpp)
int CheckLists(const Options &options, const Console &console);
// Audits the folder against options.audit, and updates the list with
// --update; 0 when nothing differs, 1 when something does, 2 when the audit
// or the update could not be done. (audit_mode.cpp)
int AuditList(const Options &options, const Console &console);

} // namespace morvane::cli
