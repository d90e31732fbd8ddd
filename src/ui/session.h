// The state the whole interface shares: the settings in force, the tokens,
// the service client, the keyring and the account's key status.
//
// One Session exists per run; the root model, the screens and the commands
// running in the background all hold it through a std::shared_ptr. It is the
// client's TokenProvider, and every change it makes to settings or tokens is
// written to the matching file.
//
// Locking: one reader-writer lock guards Cfg, Tokens and Account, and is held
// only to read or change them in memory: no file is written, no keyring lock
// taken and no service request run under it, so the interface thread can take
// it without waiting behind a disk or gpg. File writes are ordered by locks of
// their own. LoggedIn reads a flag and never waits at all. Every call that
// writes a file (OnTokens, ClearAuth, Logout, SaveConfig, UpdateConfig) or
// may run gpg belongs in a command.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "api/client.h"
#include "api/types.h"
#include "config/config.h"
#include "crypto/keyring.h"
#include "ui/contact_book.h"
#include "util/result.h"
#include "util/time.h"

namespace zelvo::ui {

class Session final : public api::TokenProvider {
 public:
  // Where the session takes "now" from when it computes token expiry.
  using NowFn = std::function<Time()>;

  // Builds the keyring from the key settings (its source is resolved later,
  // in the background) and the client for BaseURL without its trailing "/".
  // `cfg` is kept as given. Runs no child process and touches no file.
  Session(config::Config cfg, std::optional<config::Tokens> tokens, NowFn now = Time::Now,
          api::ClientOptions client_opts = {});
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- Tokens (the client's TokenProvider) ----
  std::string AccessToken() override;
  std::string RefreshToken() override;
  // Stores a new token set (an empty refresh token keeps the stored one),
  // "Bearer" as its type, then writes the token file. The tokens stay in
  // memory even when the write fails. Writes to disk: call it from a command.
  Status OnTokens(std::string_view access_token, std::string_view refresh_token, int64_t expires_in,
                  std::string_view scope) override;
  // Forgets tokens and account status and deletes the token file; the
  // unlocked key stays. Writes to disk: call it from a command.
  Status ClearAuth() override;

  // Tokens with a refresh token are held.
  bool LoggedIn();
  // As ClearAuth, and the keyring drops the unlocked key too.
  Status Logout();
  // As Logout, but the token file stays: after a failure to reach the
  // service the next start tries the stored refresh token again.
  void EndInMemory();

  // ---- Settings ----
  // A copy of the settings in force.
  config::Config Cfg();
  // Writes the settings in force to the settings file.
  Status SaveConfig();
  // Runs `change` on the settings under the write lock, points the client
  // and the keyring at the result (the keyring resolves its source, which may
  // run gpg), then writes the settings file. A failed write leaves the new
  // settings in force. Call it from a command.
  Status UpdateConfig(const std::function<void(config::Config&)>& change);

  // ---- Account key status ----
  std::optional<api::PgpKeyStatus> Account();
  void SetAccount(std::optional<api::PgpKeyStatus> key);

  // Whether gpg can be run, as the last search (a command's) found it; none
  // before the first. The interface reads this rather than search PATH.
  std::optional<bool> GPGFound();
  void SetGPGFound(bool found);

  // A copy of the token record (none when logged out).
  std::optional<config::Tokens> Tokens();

  // Forgets tokens and account status in memory only, at once: for the
  // interface thread, which then runs Logout in a command to delete the
  // token file and drop the key.
  void ForgetAuth();

  // Safe for concurrent use; each has its own lock.
  api::Client& Client() { return *client_; }
  crypto::Keyring& Keys() { return *keys_; }
  // Key pins and names; see ContactBook for what may be called where.
  ContactBook& Contacts() { return contacts_; }

 private:
  // The token file made to match the tokens in memory: written when there
  // are tokens, deleted when there are none. Whichever write runs last copies
  // the latest tokens, so the file never ends older than memory.
  Status syncTokenFile();
  // With mu_ held for writing.
  void setTokensLocked(std::optional<config::Tokens> tokens);

  std::shared_mutex mu_;        // guards cfg_, tokens_, account_, gpg_found_
  std::mutex token_file_mu_;    // orders the token file's writes
  std::mutex config_write_mu_;  // orders UpdateConfig calls
  std::atomic<bool> logged_in_{false};
  config::Config cfg_;
  std::optional<config::Tokens> tokens_;
  std::unique_ptr<crypto::Keyring> keys_;
  std::optional<api::PgpKeyStatus> account_;
  std::optional<bool> gpg_found_;
  ContactBook contacts_;
  NowFn now_;
  std::unique_ptr<api::Client> client_;  // last: it calls back into this session
};

// The session for a run: NewSession(cfg, tokens). Its service client's MaxWait
// comes from the environment (api::kMaxWaitEnv).
std::shared_ptr<Session> NewSession(config::Config cfg, std::optional<config::Tokens> tokens);

}  // namespace zelvo::ui
