// zelvo-host-tui: start-up, then the interface.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "startup.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zelvo::startup::RunStartup(args, std::cout, std::cerr, zelvo::ui::RunInterface);
}
