// zelvo-host-tui: start-up, then the interface.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Until the interface exists the run ends here, after the tokens are loaded.
  auto run_interface = [](zelvo::config::Config, std::optional<zelvo::config::Tokens>) {
    return 0;
  };
  return zelvo::startup::RunStartup(args, std::cout, std::cerr, run_interface);
}
