// One operation per service endpoint: method, path, body and the record the
// answer is read into. Every error comes back from doJSON unchanged.
#include "api/client.h"
#include "api/types_json.h"

namespace zelvo::api {

namespace {

// Reads a success body into `out`.
template <typename T>
std::function<Status(const JsonValue&)> into(T* out) {
  return [out](const JsonValue& j) { return FromJSON(j, out); };
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// `s` as exactly one path segment. Sender hashes, ids and fingerprints come
// from the service's answers or from the user; written raw, a value such as
// "../account/pgp-key" or one holding "?" or "#" would reach another endpoint.
// Hex ids and hashes come out unchanged.
std::string segment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "." and ".." are segments of their own meaning even when sent as written.
  const bool dots = s == "." || s == "..";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (unreserved(c) && !(dots && c == '.')) {
      out += c;
    } else {
      const auto u = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0f];
    }
  }
  return out;
}

// The whole answer's record, or the error.
template <typename T>
Result<T> finish(const Status& st, T value) {
  if (!st) return st.error();
  return value;
}

}  // namespace

Result<DeviceCodeResponse> Client::StartDeviceCode(const Context& ctx,
                                                   std::string_view device_name) {
  Json body = Json::object();
  if (!device_name.empty()) body["device_name"] = device_name;
  DeviceCodeResponse r;
  auto st =
      doJSON(ctx, "POST", "/api/device/code", &body, /*auth=*/false, /*retry=*/true, into(&r));
  return finish(st, std::move(r));
}

PollDeviceResult Client::PollDevice(const Context& ctx, std::string_view device_code) {
  Json body = Json::object();
  body["device_code"] = device_code;
  TokenResponse r;
  auto st =
      doJSON(ctx, "POST", "/api/device/poll", &body, /*auth=*/false, /*retry=*/true, into(&r));
  PollDeviceResult out;
  if (!st) {
    out.Err = st.error();
    return out;
  }
  // A success that names a device-flow state reads like the same state sent
  // as an error status, so the login screen handles both one way.
  if (!r.Error.empty()) out.Err = MakeError(APIError{400, r.Error, r.Interval, false});
  out.Response = std::move(r);
  return out;
}

Result<ThreadsResponse> Client::ListThreads(const Context& ctx) {
  ThreadsResponse r;
  auto st = doJSON(ctx, "GET", "/api/messages", nullptr, true, true, into(&r));
  return finish(st, std::move(r));
}

template <typename T>
Result<IfChanged<T>> Client::listIfChanged(const Context& ctx, const std::string& path,
                                           std::string_view etag) {
  Revalidation reval;
  reval.IfNoneMatch = std::string(etag);
  T r;
  auto st = doJSON(ctx, "GET", path, nullptr, true, true, into(&r), &reval);
  if (!st) return st.error();
  IfChanged<T> out;
  out.ETag = std::move(reval.ETag);
  if (!reval.NotModified) out.Value = std::move(r);
  return out;
}

Result<IfChanged<ThreadsResponse>> Client::ListThreadsIfChanged(const Context& ctx,
                                                                std::string_view etag) {
  return listIfChanged<ThreadsResponse>(ctx, "/api/messages", etag);
}

Result<IfChanged<ThreadMessagesResponse>> Client::ListThreadMessagesIfChanged(
    const Context& ctx, std::string_view sender_hash, std::string_view etag) {
  return listIfChanged<ThreadMessagesResponse>(ctx, "/api/messages/threads/" + segment(sender_hash),
                                               etag);
}

Result<ThreadMessagesResponse> Client::ListThreadMessages(const Context& ctx,
                                                          std::string_view sender_hash) {
  ThreadMessagesResponse r;
  auto st = doJSON(ctx, "GET", "/api/messages/threads/" + segment(sender_hash), nullptr, true, true,
                   into(&r));
  return finish(st, std::move(r));
}

Result<MessageDetail> Client::GetMessage(const Context& ctx, std::string_view id) {
  MessageDetailResponse r;
  auto st = doJSON(ctx, "GET", "/api/messages/" + segment(id), nullptr, true, true, into(&r));
  return finish(st, std::move(r.Message));
}

Result<std::string> Client::SendMessage(const Context& ctx, std::string_view recipient_fingerprint,
                                        std::string_view ciphertext) {
  const Json body =
      ToJSON(SendMessageRequest{std::string(recipient_fingerprint), std::string(ciphertext)});
  SendMessageResponse r;
  auto st = doJSON(ctx, "POST", "/api/messages", &body, true, true, into(&r));
  return finish(st, std::move(r.Message.ID));
}

Result<MuteResponse> Client::Mute(const Context& ctx, std::string_view sender_hash, bool muted) {
  const Json body = ToJSON(MuteRequest{std::string(sender_hash), muted});
  MuteResponse r;
  auto st = doJSON(ctx, "POST", "/api/messages/mute", &body, true, true, into(&r));
  return finish(st, std::move(r));
}

Result<PublicKeyResponse> Client::ReplyKey(const Context& ctx, std::string_view sender_hash) {
  PublicKeyResponse r;
  auto st = doJSON(ctx, "GET", "/api/messages/threads/" + segment(sender_hash) + "/reply-key",
                   nullptr, true, true, into(&r));
  return finish(st, std::move(r));
}

Result<PublicKeyResponse> Client::LookupKey(const Context& ctx, std::string_view fingerprint) {
  PublicKeyResponse r;
  auto st =
      doJSON(ctx, "GET", "/api/pgp/keys/" + segment(fingerprint), nullptr, true, true, into(&r));
  return finish(st, std::move(r));
}

Result<AccountPgpKeyResponse> Client::AccountPgpKey(const Context& ctx) {
  AccountPgpKeyResponse r;
  auto st = doJSON(ctx, "GET", "/api/account/pgp-key", nullptr, true, true, into(&r));
  return finish(st, std::move(r));
}

Result<AccountPgpKeyResponse> Client::PutPgpKey(const Context& ctx,
                                                std::string_view public_key_armored) {
  const Json body = ToJSON(PutPgpKeyRequest{std::string(public_key_armored)});
  AccountPgpKeyResponse r;
  auto st = doJSON(ctx, "PUT", "/api/account/pgp-key", &body, true, true, into(&r));
  return finish(st, std::move(r));
}

Result<AccountPgpKeyResponse> Client::VerifyPgpKey(const Context& ctx, std::string_view code) {
  const Json body = ToJSON(VerifyPgpKeyRequest{std::string(code)});
  AccountPgpKeyResponse r;
  auto st = doJSON(ctx, "POST", "/api/account/pgp-key/verify", &body, true, true, into(&r));
  return finish(st, std::move(r));
}

}  // namespace zelvo::api
