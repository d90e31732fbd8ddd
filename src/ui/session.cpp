/*
 * Holds the state the screens and the API client share: config, tokens, account and keyring. mu_
 * guards the in-memory values, while separate mutexes put token file writes and config updates in
 * order. Token changes are made in memory first, then syncTokenFile brings the file into line, so
 * a failed write is returned but the memory change stands. The client gets `this` at construction.
 */
#include "ui/session.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace zelvo::ui {

namespace {

crypto::KeyringOpts keyOpts(const config::Config& cfg) {
  return crypto::KeyringOpts{
      .Source = cfg.KeySource,
      .SecretKeyFile = cfg.SecretKeyFile,
      .GPGFingerprint = cfg.GPGFingerprint,
  };
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// Members are initialised in declaration order, so cfg_ must stay declared ahead of keys_ and
// client_, which read it here.
Session::Session(config::Config cfg, std::optional<config::Tokens> tokens, NowFn now,
                 api::ClientOptions client_opts)
    : cfg_(std::move(cfg)),
      tokens_(std::move(tokens)),
      keys_(crypto::NewKeyring(keyOpts(cfg_))),
      now_(std::move(now)),
      client_(
          std::make_unique<api::Client>(withoutTrailingSlash(cfg_.BaseURL), this, client_opts)) {
  logged_in_ = config::HasRefresh(tokens_);
}

Session::~Session() = default;

// The caller must hold mu_ exclusively. After construction tokens_ is replaced only here, which
// keeps logged_in_ in step with it.
void Session::setTokensLocked(std::optional<config::Tokens> tokens) {
  tokens_ = std::move(tokens);
  logged_in_ = config::HasRefresh(tokens_);
}

Status Session::syncTokenFile() {
  // Taken before the tokens are copied, so that when two calls overlap, the later writer copies
  // later too and an older snapshot cannot overwrite a newer one on disk.
  std::lock_guard writing(token_file_mu_);
  std::optional<config::Tokens> copy;
  {
    std::shared_lock lock(mu_);
    copy = tokens_;
  }
  return copy ? config::SaveTokens(*copy) : config::ClearTokens();
}

std::string Session::AccessToken() {
  std::shared_lock lock(mu_);
  return tokens_ ? tokens_->AccessToken : std::string();
}

std::string Session::RefreshToken() {
  std::shared_lock lock(mu_);
  return tokens_ ? tokens_->RefreshToken : std::string();
}

Status Session::OnTokens(std::string_view access_token, std::string_view refresh_token,
                         int64_t expires_in, std::string_view scope) {
  {
    std::unique_lock lock(mu_);
    config::Tokens t = tokens_.value_or(config::Tokens{});
    t.AccessToken = access_token;
    // The service may rotate the refresh token or leave it as it is.
    if (!refresh_token.empty()) t.RefreshToken = refresh_token;
    t.TokenType = "Bearer";
    t.Scope = scope;
    t.SetExpiry(expires_in, now_());
    setTokensLocked(std::move(t));
  }
  // mu_ has to be released by this point, because syncTokenFile locks it again.
  return syncTokenFile();
}

Status Session::ClearAuth() {
  ForgetAuth();
  return syncTokenFile();
}

bool Session::LoggedIn() { return logged_in_; }

void Session::ForgetAuth() {
  std::unique_lock lock(mu_);
  setTokensLocked(std::nullopt);
  account_.reset();
}

Status Session::Logout() {
  ForgetAuth();
  keys_->Clear();
  return syncTokenFile();
}

// Unlike Logout, leaves the token file as it is.
void Session::EndInMemory() {
  ForgetAuth();
  // The keyring takes its own lock; never under the session's.
  keys_->Clear();
}

config::Config Session::Cfg() {
  std::shared_lock lock(mu_);
  return cfg_;
}

Status Session::SaveConfig() {
  config::Config copy = Cfg();
  return config::Save(copy);
}

Status Session::UpdateConfig(const std::function<void(config::Config&)>& change) {
  // Two changes at once must not reach the client, the keyring and the file
  // in different orders.
  std::lock_guard writing(config_write_mu_);
  config::Config copy;
  {
    std::unique_lock lock(mu_);
    // Runs with mu_ held, so the callback must not call Session methods that lock it, such as Cfg.
    change(cfg_);
    copy = cfg_;
  }
  // Works from the copy, outside mu_. The client and keyring keep the new settings even if the
  // save then fails.
  client_->SetBaseURL(copy.BaseURL);
  keys_->SetConfig(keyOpts(copy));
  return config::Save(copy);
}

std::optional<bool> Session::GPGFound() {
  std::shared_lock lock(mu_);
  return gpg_found_;
}

void Session::SetGPGFound(bool found) {
  std::unique_lock lock(mu_);
  gpg_found_ = found;
}

std::optional<api::PgpKeyStatus> Session::Account() {
  std::shared_lock lock(mu_);
  return account_;
}

void Session::SetAccount(std::optional<api::PgpKeyStatus> key) {
  std::unique_lock lock(mu_);
  account_ = std::move(key);
}

std::optional<config::Tokens> Session::Tokens() {
  std::shared_lock lock(mu_);
  return tokens_;
}

std::shared_ptr<Session> NewSession(config::Config cfg, std::optional<config::Tokens> tokens) {
  api::ClientOptions opts;
  opts.MaxWait = api::ParseMaxWait(std::getenv(api::kMaxWaitEnv));
  return std::make_shared<Session>(std::move(cfg), std::move(tokens), Time::Now, opts);
}

}  // namespace zelvo::ui
