// Start-up: the command line, the help text, the settings and the tokens,
// then the hand-over to the interface.
//
//   int main(int argc, char** argv) {
//     return zelvo::startup::RunStartup({argv + 1, argv + argc}, std::cout, std::cerr, RunUI);
//   }
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "util/result.h"

namespace zelvo::startup {

// The seven flags. A text flag given with an empty value counts as not given.
struct Flags {
  std::string base_url;         // -base-url
  std::string key;              // -key
  std::string key_source;       // -key-source
  std::string gpg_fingerprint;  // -gpg-fingerprint
  bool no_gpg = false;          // -no-gpg
  bool help = false;            // -help, or "-h"/"--help" among the leading flags
  bool version = false;         // -version

  friend bool operator==(const Flags&, const Flags&) = default;
};

// Parses the arguments after the program name. Each flag takes one or two
// dashes; a text flag takes its value after "=" or as the next argument; a
// yes/no flag is set by its bare name or "=true"/"=false". Parsing stops at
// "--" or at the first argument that is not a flag; the rest is ignored. A
// "-h" among the leading flags sets `help` and ends parsing. The error text is
// the parser's message, e.g. "flag provided but not defined: -x".
Result<Flags> ParseFlags(const std::vector<std::string>& args);

// The summary printed to standard error after a parse error: one line per flag
// with its kind and help text.
std::string Usage();

// The 51-line help text, each line ending in a line feed.
std::string HelpText();

// Applies the overrides of `flags` to `cfg`, in this order: -base-url (trailing
// "/" removed), -key-source (unchecked), -gpg-fingerprint (spaces removed,
// upper case; an empty or "auto" source becomes "gpg"), -key (the key file,
// and the source "file" whatever else was said). True when any was given,
// which means the settings should be saved.
bool ApplyOverrides(const Flags& flags, config::Config& cfg);

// The interface start: it gets the settings with the overrides applied and the
// tokens (none when not logged in) and returns the exit status.
using RunInterface = std::function<int(config::Config, std::optional<config::Tokens>)>;

// The whole start-up for the arguments after the program name; returns the
// exit status: 0 after the help text or the version report
// (VersionText), 2 when the command line is rejected, 1
// when the settings ("config: ...") or the tokens ("tokens: ...") cannot be
// loaded, otherwise what `run_interface` returns. "-no-gpg" switches GnuPG off
// for the process. The settings are saved only when an override was given; a
// failure to save is ignored.
int RunStartup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const RunInterface& run_interface);

}  // namespace zelvo::startup
