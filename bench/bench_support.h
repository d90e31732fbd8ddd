// Set-up shared by the interface benchmarks.
#pragma once

#include <stdlib.h>

#include <memory>
#include <optional>

#include "config/config.h"
#include "crypto/gpg_path.h"
#include "support/temp_dir.h"
#include "ui/session.h"

namespace zelvo::bench {

// A session that reaches nothing outside the process: settings and tokens in
// a throw-away configuration home (the same one for the whole program), gpg
// switched off, and the service at a port where nothing listens.
inline std::shared_ptr<ui::Session> OfflineSession(config::Config cfg) {
  static const testutil::TempDir home("zelvo-bench");
  ::setenv("XDG_CONFIG_HOME", home.str().c_str(), 1);
  crypto::SetGPGDisabled(true);
  cfg.BaseURL = "http://127.0.0.1:9";
  return std::make_shared<ui::Session>(cfg, std::nullopt);
}

}  // namespace zelvo::bench
