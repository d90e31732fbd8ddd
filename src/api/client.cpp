#include "api/client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <list>
#include <stop_token>

#include "api/http.h"
#include "api/types_json.h"
#include "util/text.h"

namespace zelvo::api {

namespace {

// Response bodies are read whole into memory up to this size; the rest is never read.
constexpr size_t kMaxBody = size_t{2} * 1024 * 1024;

std::string trimTrailingSlashes(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin);
}

// Parses a body: invalid UTF-8 reads as U+FFFD, as the service's texts are
// read leniently everywhere else, and a value the client never reads (a huge
// number, a lone surrogate) spoils nothing. A syntax error names the byte.
Result<JsonValue> parseJSON(std::string_view body) {
  auto j = ParseJSONValue(body);
  if (j) return j;
  const JSONSyntaxError* at = j.error().Payload<JSONSyntaxError>();
  if (at == nullptr) return j.error();
  if (at->byte == 0 || at->byte > body.size()) {
    return Error("invalid JSON: unexpected end of input");
  }
  const auto c = static_cast<unsigned char>(body[at->byte - 1]);
  char shown[8];
  if (c >= 0x20 && c < 0x7f) {
    std::snprintf(shown, sizeof shown, "'%c'", c);
  } else {
    std::snprintf(shown, sizeof shown, "\\x%02x", c);
  }
  return Error("invalid JSON: unexpected " + std::string(shown) + " at byte " +
               std::to_string(at->byte));
}

APIError sessionExpired() { return APIError{401, kSessionExpired, 0, true}; }

// One stop token for a context, stopped as soon as any of the context's own
// tokens is: a condition variable's wait takes a single token.
class StopRelay {
 public:
  explicit StopRelay(const Context& ctx) {
    for (const std::stop_token& t : ctx.StopTokens()) relays_.emplace_back(t, Relay{&source_});
  }
  std::stop_token Token() const { return source_.get_token(); }

 private:
  struct Relay {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::list<std::stop_callback<Relay>> relays_;  // a list: a callback cannot move
};

// The bounds of MaxWait from the environment: shorter than 100 ms would fail
// every exchange on a busy machine; longer than a minute shortens nothing.
constexpr int64_t kMinMaxWaitMs = 100;
constexpr int64_t kMaxMaxWaitMs = 60000;

}  // namespace

// ---- Errors ----------------------------------------------------------------------

std::string APIError::Error() const { return Message.empty() ? "api error" : Message; }

zelvo::Error MakeError(const APIError& e) { return zelvo::Error::WithPayload(e.Error(), e); }

bool IsAuthFailed(const zelvo::Error& err) {
  const APIError* e = As<APIError>(err);
  return e != nullptr && e->IsAuthFailed();
}

bool IsAuthFailed(const Status& s) { return !s.ok() && IsAuthFailed(s.error()); }

bool isInvalidTokenError(const zelvo::Error& err) {
  const APIError* e = As<APIError>(err);
  if (e == nullptr) return false;
  if (e->Status == 401) return true;
  if (e->Status != 400) return false;
  const std::string msg = ToLowerASCII(e->Message);
  constexpr std::array<std::string_view, 4> kWords = {"invalid", "expired", "revoked",
                                                      "refresh_token"};
  for (std::string_view w : kWords) {
    if (msg.find(w) != std::string::npos) return true;
  }
  return false;
}

std::chrono::milliseconds ParseMaxWait(const char* text) {
  if (text == nullptr) return std::chrono::milliseconds(0);
  const std::string_view v(text);
  int64_t ms = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
  if (v.empty() || ec == std::errc::invalid_argument || end != v.data() + v.size()) {
    return std::chrono::milliseconds(0);
  }
  // Out of range is still a number: its side of the clamp.
  if (ec == std::errc::result_out_of_range) ms = v[0] == '-' ? 0 : kMaxMaxWaitMs;
  return std::chrono::milliseconds(std::clamp<int64_t>(ms, kMinMaxWaitMs, kMaxMaxWaitMs));
}

// ---- Client ------------------------------------------------------------------------

Client::Client(std::string_view base_url, TokenProvider* tokens, ClientOptions opts)
    : base_url_(trimTrailingSlashes(base_url)),
      http_(std::make_unique<HTTPClient>(opts.Timeout)),
      tokens_(tokens),
      opts_(opts) {}

Client::~Client() = default;

void Client::SetBaseURL(std::string_view origin) {
  std::string url = trimTrailingSlashes(origin);
  std::lock_guard<std::mutex> lock(base_mu_);
  base_url_ = std::move(url);
}

std::string Client::BaseURL() const {
  std::lock_guard<std::mutex> lock(base_mu_);
  return base_url_;
}

Status Client::doJSON(const Context& ctx, std::string_view method, const std::string& path,
                      const Json* body, bool auth, bool retry, const Decoder& result,
                      Revalidation* reval) {
  HTTPRequest req;
  req.Method = std::string(method);
  if (body != nullptr) {
    req.HasBody = true;
    req.Body = EncodeJSON(*body);
  }
  req.URL = BaseURL() + path;
  if (auto st = CheckURL(req.URL); !st) return st;

  req.Headers.emplace_back("Accept", "application/json");
  if (body != nullptr) req.Headers.emplace_back("Content-Type", "application/json");
  if (auth && tokens_ != nullptr) {
    if (std::string token = tokens_->AccessToken(); !token.empty()) {
      req.Headers.emplace_back("Authorization", "Bearer " + token);
    }
  }
  if (reval != nullptr && !reval->IfNoneMatch.empty()) {
    req.Headers.emplace_back("If-None-Match", reval->IfNoneMatch);
  }

  auto resp =
      http_->Do(opts_.MaxWait.count() > 0 ? ctx.WithTimeout(opts_.MaxWait) : ctx, req, kMaxBody);
  if (!resp) {
    // Once the answer has begun, a failure reading its body is not one of
    // reaching the service and keeps its own text.
    if (As<BodyReadFailure>(resp.error()) != nullptr) return resp.error();
    return Wrap("network", resp.error());
  }

  // An expired access token is renewed once and the request repeated once.
  if (retry && auth && resp->Status == 401 && tokens_ != nullptr &&
      !tokens_->RefreshToken().empty()) {
    if (auto st = refreshOnce(ctx); !st) {
      // A request its caller gave up on, or whose time ran out, during the
      // renewal says nothing about the session: it ends for that reason and
      // the session stays. Any other failed renewal ends the session.
      if (ctx.Done() && !IsAuthFailed(st.error())) return st.error();
      return MakeError(sessionExpired());
    }
    return doJSON(ctx, method, path, body, auth, /*retry=*/false, result, reval);
  }

  if (reval != nullptr) {
    reval->ETag = resp->ETag;
    // Only a question asked gets "not modified" for an answer.
    if (resp->Status == 304 && !reval->IfNoneMatch.empty()) {
      reval->NotModified = true;
      reval->ETag = reval->ETag.empty() ? reval->IfNoneMatch : reval->ETag;
      return Ok();
    }
  }
  if (resp->Status >= 200 && resp->Status <= 299) {
    if (result && !resp->Body.empty()) {
      auto j = parseJSON(resp->Body);
      if (!j) return Wrap("decode response", j.error());
      if (auto st = result(*j); !st) return Wrap("decode response", st.error());
    }
    return Ok();
  }

  APIError e;
  e.Status = resp->Status;
  // The service explains itself in {"error": ..., "interval": ...}; any part of
  // that which does not read is simply not used.
  if (auto j = parseJSON(resp->Body); j && j->is_object()) {
    if (const JsonValue* msg = FindKey(*j, "error"); msg != nullptr && msg->is_string()) {
      e.Message = msg->get<std::string>();
    }
    if (const JsonValue* iv = FindKey(*j, "interval"); iv != nullptr && iv->is_number_integer()) {
      // Bounded as in the records (types.h): 0..300 seconds.
      if (iv->is_number_unsigned()) {
        e.Interval = static_cast<int64_t>(
            std::min<uint64_t>(iv->get<uint64_t>(), static_cast<uint64_t>(kMaxIntervalSeconds)));
      } else {
        e.Interval = std::clamp<int64_t>(iv->get<int64_t>(), 0, kMaxIntervalSeconds);
      }
    }
  }
  // A body of nothing but white space (of any script) says nothing.
  if (e.Message.empty()) e.Message = std::string(TrimUnicodeSpace(resp->Body));
  if (e.Message.empty()) e.Message = resp->StatusText;

  if (auth && resp->Status == 401) {
    if (tokens_ != nullptr) (void)tokens_->ClearAuth();
    e.AuthFailed = true;
    e.Message = kSessionExpired;
  }
  return MakeError(e);
}

Result<TokenResponse> Client::Refresh(const Context& ctx) {
  const std::string refresh = tokens_ != nullptr ? tokens_->RefreshToken() : std::string();
  if (refresh.empty()) return MakeError(APIError{401, kNoRefreshToken, 0, true});

  Json body = Json::object();
  body["grant_type"] = "refresh_token";
  body["refresh_token"] = refresh;
  TokenResponse tr;
  auto st = doJSON(ctx, "POST", "/api/device/token", &body, /*auth=*/false, /*retry=*/false,
                   [&tr](const JsonValue& j) { return FromJSON(j, &tr); });
  if (!st) {
    // Only a verdict on the refresh token itself ends the session; a network
    // or service failure leaves the tokens for a later attempt.
    if (!isInvalidTokenError(st.error())) return st.error();
    (void)tokens_->ClearAuth();
    return MakeError(sessionExpired());
  }
  if (tr.AccessToken.empty()) {
    (void)tokens_->ClearAuth();
    return MakeError(APIError{401, kInvalidRefresh, 0, true});
  }
  if (auto saved = tokens_->OnTokens(tr.AccessToken, tr.RefreshToken, tr.ExpiresIn, tr.Scope);
      !saved) {
    return saved.error();
  }
  return tr;
}

Status Client::refreshOnce(const Context& ctx) {
  const auto give_up = std::chrono::steady_clock::now() + opts_.RefreshWait;
  const auto wake_at = ctx.Deadline() ? std::min(give_up, *ctx.Deadline()) : give_up;
  const StopRelay cancelled(ctx);
  {
    std::unique_lock<std::mutex> lock(mu_);
    while (refreshing_) {
      const uint64_t awaited = renewals_ + 1;
      if (!renewal_ended_.wait_until(lock, cancelled.Token(), wake_at,
                                     [&] { return renewals_ >= awaited; })) {
        if (auto err = ctx.Err()) return *err;
        return MakeError(APIError{401, kRefreshBusy, 0, false});
      }
      // The new token serves this request too. After a failure it tries for
      // itself, with whatever tokens that renewal left.
      if (last_renewal_ok_) return Ok();
    }
    refreshing_ = true;
  }

  // The renewal ends on every way out of Refresh, and wakes whoever waits for it.
  struct End {
    Client* c;
    bool ok;
    ~End() {
      {
        std::lock_guard<std::mutex> lock(c->mu_);
        c->refreshing_ = false;
        ++c->renewals_;
        c->last_renewal_ok_ = ok;
      }
      c->renewal_ended_.notify_all();
    }
  } end{this, false};

  auto r = Refresh(ctx);
  end.ok = r.ok();
  if (!r) return r.error();
  return Ok();
}

}  // namespace zelvo::api
