#include "ui/session.h"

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

Session::Session(config::Config cfg, std::optional<config::Tokens> tokens, NowFn now,
                 api::ClientOptions client_opts)
    : cfg_(std::move(cfg)),
      tokens_(std::move(tokens)),
      keys_(crypto::NewKeyring(keyOpts(cfg_))),
      now_(std::move(now)),
      client_(
          std::make_unique<api::Client>(withoutTrailingSlash(cfg_.BaseURL), this, client_opts)) {}

Session::~Session() = default;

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
  std::unique_lock lock(mu_);
  if (!tokens_) tokens_.emplace();
  tokens_->AccessToken = access_token;
  // The service may rotate the refresh token or leave it as it is.
  if (!refresh_token.empty()) tokens_->RefreshToken = refresh_token;
  tokens_->TokenType = "Bearer";
  tokens_->Scope = scope;
  tokens_->SetExpiry(expires_in, now_());
  return config::SaveTokens(*tokens_);
}

Status Session::ClearAuth() {
  std::unique_lock lock(mu_);
  tokens_.reset();
  account_.reset();
  return config::ClearTokens();
}

bool Session::LoggedIn() {
  std::shared_lock lock(mu_);
  return config::HasRefresh(tokens_);
}

Status Session::Logout() {
  std::unique_lock lock(mu_);
  tokens_.reset();
  account_.reset();
  keys_->Clear();  // session lock, then keyring lock: the one allowed order
  return config::ClearTokens();
}

void Session::EndInMemory() {
  std::unique_lock lock(mu_);
  tokens_.reset();
  account_.reset();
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
  config::Config copy;
  {
    std::unique_lock lock(mu_);
    change(cfg_);
    copy = cfg_;
    client_->SetBaseURL(copy.BaseURL);
    keys_->SetConfig(keyOpts(copy));
  }
  return config::Save(copy);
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
  return std::make_shared<Session>(std::move(cfg), std::move(tokens));
}

}  // namespace zelvo::ui
