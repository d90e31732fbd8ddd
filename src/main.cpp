// zelvo-host-tui: start-up, then the interface.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/harden.h"
#include "startup.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  // Before any secret is read. It cannot fail on a Linux kernel; should it
  // ever, the program still runs, as it did before this protection existed.
  (void)zelvo::platform::ProtectSecretsInMemory();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zelvo::startup::RunStartup(args, std::cout, std::cerr, zelvo::ui::RunInterface);
}
