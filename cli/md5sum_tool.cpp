#include "md5sum_tool.h"

#include <clocale>
#include <cstdio>

namespace morvane::cli {

int RunTool(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  // Whole lines, written as soon as they are complete, as md5sum writes them.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Console console(argc > 0 ? argv[0] : "morvane-md5sum", stdout, stderr);
  const CommandLine command_line = ParseCommandLine(argc, argv, console);
  int status = command_line.exit_status;
  if (command_line.options) {
    const Options &options = *command_line.options;
    if (options.audit) {
      status = AuditList(options, console);
    } else {
      status = options.check ? CheckLists(options, console) : DigestFiles(options, console);
    }
  }
  return console.Close(status);
}

} // namespace morvane::cli
