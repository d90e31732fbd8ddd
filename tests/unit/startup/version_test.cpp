#include "version.h"

#include <gtest/gtest.h>

namespace zelvo::startup {
namespace {

TEST(VersionText, OneLineForTheProgramEachLibraryAndGpg) {
  struct Case {
    const char* name;
    VersionInfo info;
    std::string want;
  } cases[] = {
      {"built from a checkout",
       {"0.1.0",
        "2f3de81-dirty",
        {"RNP 0.16.2 (OpenSSL 3.0.11)", "utf8proc 2.8.0"},
        "/usr/bin/gpg (GnuPG 2.2.40)"},
       "zelvo-host-tui 0.1.0 (2f3de81-dirty)\n"
       "RNP 0.16.2 (OpenSSL 3.0.11)\n"
       "utf8proc 2.8.0\n"
       "gpg: /usr/bin/gpg (GnuPG 2.2.40)\n"},
      {"built from an archive, without gpg",
       {"0.1.0", "", {"cmark-gfm 0.29.0.gfm.6"}, "not found"},
       "zelvo-host-tui 0.1.0\n"
       "cmark-gfm 0.29.0.gfm.6\n"
       "gpg: not found\n"},
      // What a library or a gpg wrapper says reaches the terminal only
      // cleaned, and cannot add lines of its own.
      {"control characters and line feeds in outside text",
       {"0.1.0",
        "",
        {"libcurl 8.0\x1b]2;pwned\x07 (OpenSSL)\nfake line"},
        "/opt/gpg (\x1b[31mGnuPG\r 9)"},
       "zelvo-host-tui 0.1.0\n"
       "libcurl 8.0]2;pwned (OpenSSL) fake line\n"
       "gpg: /opt/gpg ([31mGnuPG 9)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionText(c.info), c.want);
  }
}

}  // namespace
}  // namespace zelvo::startup
