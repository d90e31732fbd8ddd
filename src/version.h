// The version report of -version: this program's version, the commit it was
// built from, and the libraries and the gpg it uses at run time.
//
//   out << startup::VersionText(startup::CurrentVersions());
//   // zelvo-host-tui 0.1.0 (2f3de81)
//   // RNP 0.16.2 (OpenSSL 3.0.11)
//   // libcurl 7.88.1 (OpenSSL/3.0.11)
//   // cmark-gfm 0.29.0.gfm.6
//   // utf8proc 2.8.0 (Unicode 15.0.0)
//   // gpg: /usr/bin/gpg (GnuPG 2.2.40)
#pragma once

#include <string>
#include <vector>

namespace zelvo::startup {

struct VersionInfo {
  std::string version;                 // the project's version, "0.1.0"
  std::string describe;                // `git describe` of the checkout; empty outside one
  std::vector<std::string> libraries;  // one line each, as the library names itself
  std::string gpg;                     // "/usr/bin/gpg (GnuPG 2.2.40)" or "not found"
};

// What this build and this run use. Runs `gpg --version` (unless GnuPG is
// switched off); loads nothing else.
VersionInfo CurrentVersions();

// The report, one line each: the program, each library in order, then
// "gpg: " and the gpg. Texts from the libraries and gpg are cleaned of
// control characters and kept to one line each.
std::string VersionText(const VersionInfo& info);

}  // namespace zelvo::startup
