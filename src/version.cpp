/*
 * Gathers the version strings of the program, its libraries and gpg into a VersionInfo, and
 * separately formats such a struct as a text report.
 */
#include "version.h"

#include "api/http.h"
#include "crypto/gpg.h"
#include "crypto/keyring.h"
#include "markdown/render.h"
#include "tui/width.h"
#include "util/text.h"
#include "zelvo_git_describe.h"

namespace zelvo::startup {

VersionInfo CurrentVersions() {
  return VersionInfo{
      .version = ZELVO_VERSION,
      .describe = ZELVO_GIT_DESCRIBE,
      .libraries = {crypto::RnpVersion(), api::CurlVersion(), markdown::CmarkVersion(),
                    tui::Utf8procVersion()},
      .gpg = crypto::GPGVersion(),
  };
}

// Line ends are added after cleaning, since StripControlOneLine would turn them into spaces. An
// empty describe leaves out its parentheses too.
std::string VersionText(const VersionInfo& info) {
  std::string out = "zelvo-host-tui " + StripControlOneLine(info.version);
  if (!info.describe.empty()) out += " (" + StripControlOneLine(info.describe) + ")";
  out += "\n";
  for (const std::string& lib : info.libraries) out += StripControlOneLine(lib) + "\n";
  out += "gpg: " + StripControlOneLine(info.gpg) + "\n";
  return out;
}

}  // namespace zelvo::startup
