// The stand-in's command line.
#pragma once

#include <string>
#include <vector>

#include "standin/faults.h"
#include "standin/server.h"
#include "standin/service.h"
#include "util/result.h"

namespace zelvo::standin {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  ServiceConfig service;
  ServerConfig server;
  std::string account_key_file;
  std::vector<FaultRule> faults;
  bool die_with_parent = false;
  bool print_contacts = false;  // after the URL, one line per contact to write to
  bool help = false;
};

// Parses the arguments after the program name. The error text names the
// offending flag.
Result<Options> ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace zelvo::standin
