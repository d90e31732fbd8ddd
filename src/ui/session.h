// The state the whole interface shares: the settings in force, the tokens,
// the service client, the keyring and the account's key status.
//
// One Session exists per run; the root model, the screens and the commands
// running in the background all hold it through a std::shared_ptr. It is the
// client's TokenProvider, and every change it makes to settings or tokens is
// written to the matching file.
//
// Locking: one reader-writer lock guards Cfg, Tokens and Account. The session
// lock may be held while a keyring operation takes the keyring's own lock
// (Logout, UpdateConfig), never the other way round, and no service request
// ever runs under it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "api/client.h"
#include "api/types.h"
#include "config/config.h"
#include "crypto/keyring.h"
#include "util/result.h"
#include "util/time.h"

namespace zelvo::ui {

class Session final : public api::TokenProvider {
 public:
  // Where the session takes "now" from when it computes token expiry.
  using NowFn = std::function<Time()>;

  // Builds the keyring from the key settings (which may run gpg) and the
  // client for BaseURL without its trailing "/". `cfg` is kept as given.
  Session(config::Config cfg, std::optional<config::Tokens> tokens, NowFn now = Time::Now,
          api::ClientOptions client_opts = {});
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- Tokens (the client's TokenProvider) ----
  std::string AccessToken() override;
  std::string RefreshToken() override;
  // Stores a new token set (an empty refresh token keeps the stored one),
  // "Bearer" as its type, and writes the token file while still holding the
  // lock. The tokens stay in memory even when the write fails.
  Status OnTokens(std::string_view access_token, std::string_view refresh_token, int64_t expires_in,
                  std::string_view scope) override;
  // Forgets tokens and account status and deletes the token file; the
  // unlocked key stays.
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
  // and the keyring at the result, then writes the settings file. A failed
  // write leaves the new settings in force.
  Status UpdateConfig(const std::function<void(config::Config&)>& change);

  // ---- Account key status ----
  std::optional<api::PgpKeyStatus> Account();
  void SetAccount(std::optional<api::PgpKeyStatus> key);

  // A copy of the token record (none when logged out).
  std::optional<config::Tokens> Tokens();

  // Safe for concurrent use; each has its own lock.
  api::Client& Client() { return *client_; }
  crypto::Keyring& Keys() { return *keys_; }

 private:
  std::shared_mutex mu_;  // guards cfg_, tokens_, account_
  config::Config cfg_;
  std::optional<config::Tokens> tokens_;
  std::unique_ptr<crypto::Keyring> keys_;
  std::optional<api::PgpKeyStatus> account_;
  NowFn now_;
  std::unique_ptr<api::Client> client_;  // last: it calls back into this session
};

// The session for a run: NewSession(cfg, tokens).
std::shared_ptr<Session> NewSession(config::Config cfg, std::optional<config::Tokens> tokens);

}  // namespace zelvo::ui
