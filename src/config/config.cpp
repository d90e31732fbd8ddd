/*
 * Turns the settings and the sign-in tokens into JSON text and back, and finds, reads, writes and
 * deletes the two files that hold them. A load goes from Dir() to a path, to the file's bytes, to
 * parseObject, and then to decodeFields, which stores members through a table of keys and setters.
 * The encoders don't use those tables but name their members themselves, so a new field needs an
 * entry in a table and a line in an encoder. Failures travel as Result or Status values; Load
 * alone pairs an error with usable defaults.
 */
#include "config/config.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include "platform/file_write.h"
#include "platform/user_dirs.h"
#include "util/json.h"
#include "util/text.h"

namespace zelvo::config {

namespace {

constexpr std::string_view kDirName = "zelvo-host-tui";
constexpr std::string_view kConfigFile = "config.json";
constexpr std::string_view kTokenFile = "tokens.json";
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

constexpr int64_t kDefaultExpirySeconds = 1800;
constexpr int64_t kMaxExpirySeconds = int64_t{100} * 365 * 24 * 3600;
constexpr auto kRefreshMargin = std::chrono::seconds(120);

Result<std::string> pathOf(std::string_view name) {
  auto dir = Dir();
  if (!dir.ok()) return dir.error();
  return *dir + "/" + std::string(name);
}

std::string withArticle(const std::string& type) {
  const bool vowel =
      !type.empty() && std::string_view("aeiou").find(type[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + type;
}

// The file as a JSON value: an object, or null (which decodes to nothing).
// Invalid UTF-8 inside strings reads as U+FFFD, as the files are written.
Result<Json> parseObject(std::string_view bytes) {
  auto parsed = ParseJSON(bytes);
  if (!parsed) return Error(parsed.error().Message());
  Json doc = std::move(*parsed);
  // Null passes along with objects, because decodeFields takes it as a document without members; a
  // list, a number or a string stops here.
  if (!doc.is_null() && !doc.is_object()) {
    return Error("expected a JSON object, not " + withArticle(doc.type_name()));
  }
  return doc;
}

// One field of a file: its key and how to store a JSON value into it.
template <typename T>
struct Field {
  std::string_view key;
  std::function<Status(const Json&, T&)> set;
};

template <typename T>
Field<T> textField(std::string_view key, std::string T::*member) {
  // The setter keeps a view of the key, not its characters, so the key must outlive the table; the
  // string literals passed below do.
  return {key, [key, member](const Json& v, T& out) -> Status {
            if (!v.is_string()) {
              return Error("\"" + std::string(key) + "\" must be a string, not " +
                           withArticle(v.type_name()));
            }
            out.*member = v.get<std::string>();
            return Ok();
          }};
}

// Stores each member of `doc` into the field it names, in file order, as
// encoding/json-style decoders do: an exact key match first, else one that
// differs only in ASCII case; unknown keys and null values are passed over.
template <typename T>
Status decodeFields(const Json& doc, std::span<const Field<T>> fields, T& out) {
  if (doc.is_null()) return Ok();
  // Two members can reach one field, and the later one wins: {"theme": "paper", "Theme": "ink"}
  // leaves ink. An error ends the loop with the earlier members already stored, so callers drop
  // `out` when this fails.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const Field<T>* match = nullptr;
    for (const auto& f : fields) {
      if (f.key == it.key()) match = &f;
    }
    if (match == nullptr) {
      // Only the file's key is lowered, so the table's keys must be in lower case for this to
      // work: "Base_URL" becomes "base_url" and matches.
      const std::string lower = ToLowerASCII(it.key());
      for (const auto& f : fields) {
        if (f.key == lower) {
          match = &f;
          break;
        }
      }
    }
    if (match == nullptr || it.value().is_null()) continue;
    if (Status s = match->set(it.value(), out); !s.ok()) return s;
  }
  return Ok();
}

// Built on the first call and kept until the program ends, so the spans taken over it stay valid.
const std::vector<Field<Config>>& configFields() {
  static const std::vector<Field<Config>> fields = {
      textField("base_url", &Config::BaseURL),
      textField("key_source", &Config::KeySource),
      textField("gpg_fingerprint", &Config::GPGFingerprint),
      textField("secret_key_file", &Config::SecretKeyFile),
      textField("theme", &Config::Theme),
      textField("notify", &Config::Notify),
  };
  return fields;
}

const std::vector<Field<Tokens>>& tokenFields() {
  static const std::vector<Field<Tokens>> fields = {
      textField("access_token", &Tokens::AccessToken),
      textField("refresh_token", &Tokens::RefreshToken),
      textField("token_type", &Tokens::TokenType),
      textField("scope", &Tokens::Scope),
      {"expires_at",
       [](const Json& v, Tokens& out) -> Status {
         if (!v.is_string()) {
           return Error("\"expires_at\" must be an RFC 3339 time stamp string, not " +
                        withArticle(v.type_name()));
         }
         auto t = Time::Parse(v.get_ref<const std::string&>());
         // The parser's text quotes the value; no error quotes the token file.
         if (!t.ok()) return Error("\"expires_at\" is not an RFC 3339 time stamp");
         out.ExpiresAt = *t;
         return Ok();
       }},
  };
  return fields;
}

}  // namespace

Config Defaults() {
  Config c;
  c.BaseURL = kDefaultBaseURL;
  c.KeySource = kDefaultKeySource;
  c.Theme = kDefaultTheme;
  c.Notify = kDefaultNotify;
  return c;
}

bool KnownTheme(std::string_view name) {
  return std::find(kThemes.begin(), kThemes.end(), name) != kThemes.end();
}

bool KnownNotify(std::string_view name) {
  return std::find(kNotifyModes.begin(), kNotifyModes.end(), name) != kNotifyModes.end();
}

void Tokens::SetExpiry(int64_t seconds, const Time& now) {
  // Zero and negative values become 1800, and the cap comes before the addition, so Add receives
  // between 1 and 3,153,600,000 seconds whatever the argument was.
  if (seconds <= 0) seconds = kDefaultExpirySeconds;
  if (seconds > kMaxExpirySeconds) seconds = kMaxExpirySeconds;
  // Shown in the local zone with the offset in force at the expiry instant
  // itself, which differs from now's across a daylight-saving change.
  ExpiresAt = now.Add(std::chrono::seconds(seconds)).Local();
}

bool NeedsRefresh(const std::optional<Tokens>& tokens, const Time& now) {
  if (!tokens || tokens->AccessToken.empty()) return true;
  // For a token that expires at 12:30:00 this turns true just after 12:28:00; at 12:28:00 exactly
  // it is still false.
  return now > tokens->ExpiresAt.Add(-kRefreshMargin);
}

bool HasRefresh(const std::optional<Tokens>& tokens) {
  return tokens && !tokens->RefreshToken.empty();
}

Result<std::string> Dir() {
  auto base = platform::UserConfigDir();
  if (!base.ok()) {
    auto home = platform::UserHomeDir();
    // When both lookups fail, the caller gets the error of the configuration directory, which was
    // the first choice.
    if (!home.ok()) return base.error();
    base = *home + "/.config";
  }
  std::string dir = *base + "/" + std::string(kDirName);
  // Asking for a path therefore touches the disk, and pathOf's callers can fail here before any
  // file is opened.
  if (Status s = platform::MkdirAll(dir, kDirMode); !s.ok()) return s.error();
  return dir;
}

Result<std::string> ConfigPath() { return pathOf(kConfigFile); }

Result<std::string> TokenPath() { return pathOf(kTokenFile); }

LoadResult Load() {
  auto path = ConfigPath();
  // Each failure below returns a fresh Defaults(), so a half-decoded file can't leak into the
  // settings.
  if (!path.ok()) return {Defaults(), path.error()};
  auto bytes = platform::ReadFile(*path);
  if (!bytes.ok()) {
    if (platform::IsNotExist(bytes.error())) return {Defaults(), std::nullopt};
    return {Defaults(), bytes.error()};
  }
  auto decoded = DecodeConfig(*bytes, Defaults());
  if (!decoded.ok()) return {Defaults(), decoded.error()};
  Config cfg = std::move(*decoded);
  // Absent keys already hold defaults, since decoding started from them; these lines catch members
  // present as "". GPGFingerprint and SecretKeyFile may stay empty, as they have no default.
  if (cfg.BaseURL.empty()) cfg.BaseURL = kDefaultBaseURL;
  if (cfg.Theme.empty()) cfg.Theme = kDefaultTheme;
  if (cfg.Notify.empty()) cfg.Notify = kDefaultNotify;
  if (cfg.KeySource.empty()) cfg.KeySource = kDefaultKeySource;
  return {std::move(cfg), std::nullopt};
}

Status Save(const Config& cfg) {
  auto path = ConfigPath();
  if (!path.ok()) return path.error();
  return platform::WriteFileAtomic(*path, EncodeConfig(cfg), kFileMode,
                                   platform::ModePolicy::kKeepExisting);
}

Result<std::optional<Tokens>> LoadTokens() {
  auto path = TokenPath();
  if (!path.ok()) return path.error();
  // A save killed halfway leaves a full copy of the tokens behind.
  if (auto target = platform::ResolveLinks(*path); target.ok()) {
    // The cleanup takes the path with links resolved. A failure to resolve doesn't stop the load:
    // the read below decides the outcome.
    platform::RemoveStaleTempFiles(*target);
  }
  auto bytes = platform::ReadFile(*path);
  if (!bytes.ok()) {
    if (platform::IsNotExist(bytes.error())) return std::optional<Tokens>();
    return bytes.error();
  }
  auto tokens = DecodeTokens(*bytes);
  if (!tokens.ok()) return tokens.error();
  return std::optional<Tokens>(std::move(*tokens));
}

Status SaveTokens(const Tokens& tokens) {
  auto path = TokenPath();
  if (!path.ok()) return path.error();
  return platform::WriteFileAtomic(*path, EncodeTokens(tokens), kFileMode,
                                   platform::ModePolicy::kForce);
}

Status ClearTokens() {
  auto path = TokenPath();
  if (!path.ok()) return path.error();
  // The secret is where the file is stored: through a symbolic link that is
  // the file at the end of the chain. The link stays, so the next sign-in
  // stores the tokens in the same place.
  auto target = platform::ResolveLinks(*path);
  // LoadTokens can carry on after an unresolved link, but doing so here could report success while
  // the tokens are still on disk.
  if (!target.ok()) return target.error();
  // Leftovers of an interrupted save hold the tokens too, so deleting the main file alone wouldn't
  // remove them.
  platform::RemoveStaleTempFiles(*target);
  Status s = platform::RemoveFile(*target);
  if (!s.ok() && !platform::IsNotExist(s.error())) return s;
  return Ok();
}

std::string EncodeConfig(const Config& cfg) {
  Json j = Json::object();
  j["base_url"] = cfg.BaseURL;
  if (!cfg.KeySource.empty()) j["key_source"] = cfg.KeySource;
  if (!cfg.GPGFingerprint.empty()) j["gpg_fingerprint"] = cfg.GPGFingerprint;
  if (!cfg.SecretKeyFile.empty()) j["secret_key_file"] = cfg.SecretKeyFile;
  if (!cfg.Theme.empty()) j["theme"] = cfg.Theme;
  if (!cfg.Notify.empty()) j["notify"] = cfg.Notify;
  return EncodeJSON(j, 2);
}

std::string EncodeTokens(const Tokens& tokens) {
  Json j = Json::object();
  j["access_token"] = tokens.AccessToken;
  j["refresh_token"] = tokens.RefreshToken;
  j["token_type"] = tokens.TokenType;
  j["scope"] = tokens.Scope;
  j["expires_at"] = tokens.ExpiresAt.Format();
  return EncodeJSON(j, 2);
}

// `base` is this function's own object, so members stored before a failure are dropped with it.
Result<Config> DecodeConfig(std::string_view bytes, Config base) {
  auto doc = parseObject(bytes);
  if (!doc.ok()) return doc.error();
  const auto& fields = configFields();
  if (Status s = decodeFields<Config>(*doc, fields, base); !s.ok()) return s.error();
  return base;
}

Result<Tokens> DecodeTokens(std::string_view bytes) {
  auto doc = parseObject(bytes);
  if (!doc.ok()) return doc.error();
  // No member is required: a file of {} decodes to empty texts and a zero time, and NeedsRefresh
  // then answers true because the access token is empty.
  Tokens out;
  const auto& fields = tokenFields();
  if (Status s = decodeFields<Tokens>(*doc, fields, out); !s.ok()) return s.error();
  return out;
}

}  // namespace zelvo::config
