// pointsmith-unattended: installs the package without a window, answering the wizard's
// questions from the command line. See --help.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "host/paths.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ps::app::UnattendedIo io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, ps::host::ProgramDir()};
  return ps::app::RunUnattended(args, io);
}
