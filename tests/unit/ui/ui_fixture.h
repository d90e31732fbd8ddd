// Shared set-up of the interface tests: a throw-away configuration directory
// (so token and settings files land there), commands run in place, and the
// messages a model's command yields.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tui/msg.h"
#include "ui/msgs.h"

namespace zelvo::ui::testing {

// Points HOME, XDG_CONFIG_HOME and XDG_STATE_HOME (its "state") at a new
// temporary directory for the life of the object, and switches GnuPG off
// (tests that need it switch it on).
class TempConfigHome {
 public:
  TempConfigHome();
  ~TempConfigHome();
  TempConfigHome(const TempConfigHome&) = delete;
  TempConfigHome& operator=(const TempConfigHome&) = delete;

  const std::string& dir() const { return dir_; }
  std::string TokenFile() const { return dir_ + "/zelvo-host-tui/tokens.json"; }
  std::string ConfigFile() const { return dir_ + "/zelvo-host-tui/config.json"; }
  // Drafts go under XDG_STATE_HOME, which is set to this directory's "state".
  std::string DraftsDir() const { return dir_ + "/state/zelvo-host-tui/drafts"; }
  bool Exists(const std::string& path) const;
  // The permission bits of a file, or -1 when it is missing.
  int Mode(const std::string& path) const;

 private:
  testutil::TempDir tmp_{"zelvo-ui"};
  std::string dir_ = tmp_.str();
  std::optional<std::string> old_home_, old_xdg_, old_state_;
};

// Local time is UTC for the lifetime of the object (dates drawn in frames
// and rows are fixed), as it was before afterwards.
class UTCZone {
 public:
  UTCZone() { ::tzset(); }
  ~UTCZone() {
    tz_.reset();
    ::tzset();
  }
  UTCZone(const UTCZone&) = delete;
  UTCZone& operator=(const UTCZone&) = delete;

 private:
  std::optional<testutil::ScopedEnv> tz_{std::in_place, "TZ", "UTC"};
};

// Settings that never run gpg: the key-file source and a base URL.
config::Config FileSourceConfig(const std::string& base_url = "http://127.0.0.1:9");

// A token record with these tokens.
config::Tokens TokensWith(const std::string& access, const std::string& refresh);

// Runs `cmd` and returns its message; an empty command gives an empty Msg.
// Running a batch only packs its entries into a BatchMsg. Tests never run a
// command that waits on a timer.
tui::Msg RunCmd(const tui::Cmd& cmd);

template <typename T>
const T* As(const tui::Msg& msg) {
  return std::any_cast<T>(&msg);
}

// Hands a command's outcome to a screen as the root model would: a new
// contacts snapshot first, then what came with it.
template <typename M>
void TakeWithContacts(M& m, const tui::Msg& msg) {
  if (const auto* c = As<contactsMsg>(msg)) {
    m.contacts = c->snapshot;
    m.Update(c->then);
    return;
  }
  m.Update(msg);
}

}  // namespace zelvo::ui::testing
