// The settings file config.json and the token file tokens.json.
//
// Both live in "zelvo-host-tui" under the user's configuration directory and
// hold one JSON object: keys in field order, two spaces a level, no line feed
// after the closing brace. Writes are atomic (temporary file, flush, rename);
// a new file gets mode 0600, an existing settings file keeps its mode, and the
// token file always ends with 0600.
//
// The package holds no state and takes no locks. Errors of the file system and
// of decoding come back unchanged, without a prefix.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/result.h"
#include "util/time.h"

namespace zelvo::config {

// The service origin used when the settings name none.
inline constexpr std::string_view kDefaultBaseURL = "https://zelvo.host";
inline constexpr std::string_view kDefaultKeySource = "auto";
inline constexpr std::string_view kDefaultTheme = "ink";
// The themes this version draws, in the order the settings screen offers them:
// dark, light, and whichever suits the terminal's background.
inline constexpr std::array<std::string_view, 3> kThemes = {"ink", "paper", "auto"};

// True for a name in kThemes. Any other theme is kept in the file as it
// stands (a later version may know it) and drawn as the default, ink.
bool KnownTheme(std::string_view name);

// How a new message is announced, in the order the settings screen offers
// them: the terminal bell, a desktop notification while the terminal window
// is not focused, or nothing.
inline constexpr std::string_view kDefaultNotify = "bell";
inline constexpr std::array<std::string_view, 3> kNotifyModes = {"bell", "desktop", "off"};

// True for a name in kNotifyModes. Any other value is kept in the file as it
// stands, as an unknown theme is, and acts as the default, bell.
bool KnownNotify(std::string_view name);

// The persistent settings. A value-initialised Config is all empty; Defaults()
// gives the settings of a first run.
struct Config {
  std::string BaseURL;         // "base_url": origin of the service, always written
  std::string KeySource;       // "key_source": "auto", "gpg" or "file"; omitted when empty
  std::string GPGFingerprint;  // "gpg_fingerprint": omitted when empty
  std::string SecretKeyFile;   // "secret_key_file": omitted when empty
  std::string Theme;           // "theme": one of kThemes, others read as ink; omitted when empty
  std::string Notify;  // "notify": one of kNotifyModes, others act as bell; omitted when empty

  friend bool operator==(const Config&, const Config&) = default;
};

// BaseURL = kDefaultBaseURL, KeySource = "auto", Theme = "ink", Notify = "bell",
// the rest empty.
Config Defaults();

// The persistent token set; every field is always written.
struct Tokens {
  std::string AccessToken;   // "access_token"
  std::string RefreshToken;  // "refresh_token"
  std::string TokenType;     // "token_type"
  std::string Scope;         // "scope"
  Time ExpiresAt;            // "expires_at": RFC 3339; the zero time when absent

  // ExpiresAt = now + seconds, in the local zone with the offset in force at
  // that instant; zero or negative seconds mean 1800 (30 minutes). Values
  // beyond a century are cut to a century.
  void SetExpiry(int64_t seconds, const Time& now = Time::Now());

  friend bool operator==(const Tokens&, const Tokens&) = default;
};

// True when there are no tokens, the access token is empty, or `now` is past
// two minutes before ExpiresAt (a token is renewed early, not on its last breath).
bool NeedsRefresh(const std::optional<Tokens>& tokens, const Time& now = Time::Now());

// True when there are tokens with a refresh token.
bool HasRefresh(const std::optional<Tokens>& tokens);

// ---- Locations ----

// The directory, created with missing parents (mode 0700) on every call:
// the user's configuration directory, or ~/.config when the platform names
// none, joined with "zelvo-host-tui".
Result<std::string> Dir();
// Dir() joined with "config.json".
Result<std::string> ConfigPath();
// Dir() joined with "tokens.json".
Result<std::string> TokenPath();

// ---- Settings ----

// What Load gives: always usable settings, and an error when the file could
// not be read or decoded (then `config` holds the plain defaults).
//
//   auto [cfg, err] = config::Load();
//   if (err) { ...report err->Message()... }
struct LoadResult {
  Config config;
  std::optional<Error> error;
};

// Reads the settings file over the defaults. A missing file gives the
// defaults and no error. Keys match case-insensitively, unknown keys and JSON
// null values are passed over, and a field read as empty gets its default
// back (base_url, key_source, theme, notify). The file is never written here.
LoadResult Load();

// Writes the settings file.
Status Save(const Config& cfg);

// ---- Tokens ----

// The token file's record; none (and no error) when the file does not exist.
// A file holding JSON null gives an empty record.
Result<std::optional<Tokens>> LoadTokens();

// Writes the token file, leaving it with mode 0600.
Status SaveTokens(const Tokens& tokens);

// Deletes the token file (when it is a symbolic link, the file at the end of
// the chain, where the secret is; the link stays); a missing file is success.
Status ClearTokens();

// ---- The file format ----

// The exact bytes of each file. Text that is not valid UTF-8 is written with
// U+FFFD in place of each bad byte; "<", ">" and "&" as \u003c, \u003e, \u0026.
std::string EncodeConfig(const Config& cfg);
std::string EncodeTokens(const Tokens& tokens);

// Decodes a settings file over `base`, leaving fields it does not name as they
// are. A JSON null file leaves `base` whole. Defaults are not put back here.
Result<Config> DecodeConfig(std::string_view bytes, Config base);
// Decodes a token file into an empty record.
Result<Tokens> DecodeTokens(std::string_view bytes);

}  // namespace zelvo::config
