// morvane-md5sum: the command-line companion; everything it does lives in
// the md5sum_core library.
#include "md5sum_tool.h"

int main(int argc, char **argv) {
  return morvane::cli::RunTool(argc, argv);
}
