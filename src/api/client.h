// The zelvo-host service client: authenticated JSON requests, the service's
// error answers, one serialised token renewal at a time, and one operation per
// service endpoint.
//
//   Client client("https://zelvo.example", &session);
//   auto ctx = Context::Background().WithTimeout(20s);
//   Result<ThreadsResponse> threads = client.ListThreads(ctx);
//   if (!threads && IsAuthFailed(threads.error())) ...  // log out
//
// Every operation may run on many threads at once. Connections to the service
// are kept open and reused between requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/types.h"
#include "util/context.h"
#include "util/error.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace zelvo::api {

// ---- Errors --------------------------------------------------------------------

// An answer of the service that is not a success, or a failed token renewal.
// It travels as the payload of a zelvo::Error whose text is Error(), so
// As<APIError>(err) finds it through any wrapping.
struct APIError {
  int Status = 0;           // HTTP status, or 401/400 where the client assigns one
  std::string Message;      // text for the user
  int64_t Interval = 0;     // polling interval (seconds) the service suggests; 0 when absent
  bool AuthFailed = false;  // the session is over: log out and show the login screen

  // Message, or "api error" when it is empty.
  std::string Error() const;
  bool IsAuthFailed() const { return AuthFailed; }
};

// A zelvo::Error carrying `e`, with e.Error() as its text.
zelvo::Error MakeError(const APIError& e);

// True when `err` is or wraps an APIError whose AuthFailed is set.
bool IsAuthFailed(const zelvo::Error& err);
// False for a success.
bool IsAuthFailed(const Status& s);

// True when a failed renewal means the refresh token itself is dead: the error
// is or wraps an APIError with status 401, or with status 400 and a message
// that contains (ignoring case) "invalid", "expired", "revoked" or "refresh_token".
bool isInvalidTokenError(const zelvo::Error& err);

// Texts of the client's own errors.
inline constexpr const char* kSessionExpired = "Session expired or revoked. Please log in again.";
inline constexpr const char* kNoRefreshToken = "No refresh token. Please log in again.";
inline constexpr const char* kInvalidRefresh = "Invalid or expired refresh token.";
inline constexpr const char* kRefreshBusy = "Token refresh busy; try again.";

// ---- Tokens --------------------------------------------------------------------

// Where the client reads and stores the tokens. The session implements it;
// every operation must be safe to call from several threads at once.
class TokenProvider {
 public:
  virtual ~TokenProvider() = default;

  // The current access token, or empty when there is none.
  virtual std::string AccessToken() = 0;
  // The current refresh token, or empty when there is none.
  virtual std::string RefreshToken() = 0;
  // Stores and persists a newly issued token set. An empty `refresh_token`
  // keeps the stored one. The error reaches the caller of Refresh.
  virtual Status OnTokens(std::string_view access_token, std::string_view refresh_token,
                          int64_t expires_in, std::string_view scope) = 0;
  // Forgets every token, in memory and on disk. The client ignores the result.
  virtual Status ClearAuth() = 0;
};

// ---- Client ----------------------------------------------------------------------

// Limits the client works with. The defaults are the program's; tests shorten them.
struct ClientOptions {
  // Total time limit of one HTTP exchange, connection included.
  std::chrono::milliseconds Timeout = std::chrono::seconds(30);
  // How long a request waits for another request's renewal to end before it
  // gives up (kRefreshBusy).
  std::chrono::milliseconds RefreshWait = std::chrono::seconds(5);
  // When positive, no exchange waits longer than this for its answer, however
  // far off the caller's deadline is; it ends as the caller's deadline would
  // ("network: context deadline exceeded"). Zero: the caller's deadline alone.
  std::chrono::milliseconds MaxWait{0};
};

// The environment variable that shortens every exchange's wait (MaxWait), so
// that a test of a service slower than the deadline need not wait for the real
// deadline. The program reads it once at start.
inline constexpr const char* kMaxWaitEnv = "ZELVO_MAX_WAIT_MS";
// MaxWait from that variable's text (null when unset): whole milliseconds,
// raised to 100 and lowered to 60000; any other text means zero (not set).
std::chrono::milliseconds ParseMaxWait(const char* text);

// A device poll answers with a record, an error, or both: a 2xx answer whose
// "error" names a device-flow state comes with an APIError of status 400, that
// state as its message and the answer's interval.
struct PollDeviceResult {
  std::optional<TokenResponse> Response;  // set for every 2xx answer
  std::optional<zelvo::Error> Err;        // set for failures and device-flow states
};

// A listing asked for only if it changed since the version the caller holds.
template <typename T>
struct IfChanged {
  std::optional<T> Value;  // empty: the listing is the one the caller holds
  std::string ETag;        // the version of the listing now; empty when the service names none
};

class HTTPClient;

class Client {
 public:
  // `tokens` may be null (no token is ever sent); it must outlive the client.
  explicit Client(std::string_view base_url, TokenProvider* tokens = nullptr,
                  ClientOptions opts = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The service origin with every trailing "/" removed. Requests already under
  // way keep the address they started with.
  void SetBaseURL(std::string_view origin);
  std::string BaseURL() const;

  // -- Device login (sent without a token) --
  // POST /api/device/code with {"device_name": name}, or {} for an empty name.
  Result<DeviceCodeResponse> StartDeviceCode(const Context& ctx, std::string_view device_name);
  // POST /api/device/poll with {"device_code": code}.
  PollDeviceResult PollDevice(const Context& ctx, std::string_view device_code);

  // Exchanges the refresh token for a new token set and hands it to
  // TokenProvider::OnTokens. A rejected refresh token clears the tokens and
  // fails with an AuthFailed APIError; a network or service failure leaves them.
  Result<TokenResponse> Refresh(const Context& ctx);

  // -- Messages (authenticated; an expired access token is renewed once) --
  // GET /api/messages
  Result<ThreadsResponse> ListThreads(const Context& ctx);
  // The same with "If-None-Match: <etag>" (none for an empty etag): a "304 Not
  // Modified" answer gives no Value. A service that sends no ETag answers as
  // ListThreads does.
  Result<IfChanged<ThreadsResponse>> ListThreadsIfChanged(const Context& ctx,
                                                          std::string_view etag);
  // GET /api/messages/threads/{senderHash}
  Result<ThreadMessagesResponse> ListThreadMessages(const Context& ctx,
                                                    std::string_view sender_hash);
  Result<IfChanged<ThreadMessagesResponse>> ListThreadMessagesIfChanged(
      const Context& ctx, std::string_view sender_hash, std::string_view etag);
  // GET /api/messages/{id}: the message inside the answer's "message".
  Result<MessageDetail> GetMessage(const Context& ctx, std::string_view id);
  // POST /api/messages: the new message's id (empty for an empty answer).
  Result<std::string> SendMessage(const Context& ctx, std::string_view recipient_fingerprint,
                                  std::string_view ciphertext);
  // POST /api/messages/mute
  Result<MuteResponse> Mute(const Context& ctx, std::string_view sender_hash, bool muted);

  // -- Keys (authenticated) --
  // GET /api/messages/threads/{senderHash}/reply-key: the key to encrypt a reply with.
  Result<PublicKeyResponse> ReplyKey(const Context& ctx, std::string_view sender_hash);
  // GET /api/pgp/keys/{fingerprint}
  Result<PublicKeyResponse> LookupKey(const Context& ctx, std::string_view fingerprint);
  // GET /api/account/pgp-key
  Result<AccountPgpKeyResponse> AccountPgpKey(const Context& ctx);
  // PUT /api/account/pgp-key
  Result<AccountPgpKeyResponse> PutPgpKey(const Context& ctx, std::string_view public_key_armored);
  // POST /api/account/pgp-key/verify
  Result<AccountPgpKeyResponse> VerifyPgpKey(const Context& ctx, std::string_view code);

 private:
  // Decodes a success body into the caller's record; empty means "no record".
  using Decoder = std::function<Status(const JsonValue&)>;
  // A conditional GET: the version sent, and what the answer said of it.
  struct Revalidation {
    std::string IfNoneMatch;
    std::string ETag;
    bool NotModified = false;
  };

  Status doJSON(const Context& ctx, std::string_view method, const std::string& path,
                const Json* body, bool auth, bool retry, const Decoder& result,
                Revalidation* reval = nullptr);
  template <typename T>
  Result<IfChanged<T>> listIfChanged(const Context& ctx, const std::string& path,
                                     std::string_view etag);
  // Renews the access token for a request the service refused, one renewal at
  // a time: while another request's renewal is under way this one waits for
  // it, and its success serves both. Gives up with the context's own error
  // when `ctx` is cancelled or its deadline passes, and with kRefreshBusy
  // after RefreshWait.
  Status refreshOnce(const Context& ctx);

  mutable std::mutex base_mu_;  // guards base_url_, which settings may change at any time
  std::string base_url_;
  std::unique_ptr<HTTPClient> http_;
  TokenProvider* tokens_;
  ClientOptions opts_;

  std::mutex mu_;  // guards the renewal state below
  std::condition_variable_any renewal_ended_;
  bool refreshing_ = false;       // a renewal is under way
  uint64_t renewals_ = 0;         // renewals ended so far
  bool last_renewal_ok_ = false;  // whether the latest of them succeeded
};

}  // namespace zelvo::api
