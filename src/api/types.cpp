/*
 * Turns JSON answers into records and request records into JSON objects. A FromJSON call goes to
 * decodeRecord, which wraps the object in a Fields reader and hands it to the decode overload for
 * that record type. Each decode names its keys, and Fields::Get picks the conversion from the type
 * of the target field; nested records and arrays go back through decodeRecord with a longer path.
 * The first error stops further reads in that record and climbs back through the enclosing ones,
 * so it reaches the caller with the full path of its key.
 */
#include "api/types.h"

#include <algorithm>
#include <limits>

#include "api/types_json.h"

namespace zelvo::api {

namespace {

// Numbers are shown with their value, strings only by kind, so a token or ciphertext found in the
// wrong place is not copied into the error text.
std::string describe(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::string:
      return "a string";
    case JsonValue::value_t::boolean:
      return "a boolean";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float:
      return "the number " + v.dump();
    case JsonValue::value_t::array:
      return "an array";
    case JsonValue::value_t::object:
      return "an object";
    default:
      return "null";
  }
}

Error mismatch(const std::string& path, std::string_view want, const JsonValue& v) {
  return Error("\"" + path + "\": expected " + std::string(want) + ", got " + describe(v));
}

// Reads the fields of one JSON object into a record. The first failure is
// kept and every later read skipped, so a record lists its fields plainly.
class Fields {
 public:
  // Keeps a reference to `obj`, not a copy, so the JSON value must outlive the reader.
  Fields(const JsonValue& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

  // The Get calls return nothing, so a failure is seen only here; ask after the last field.
  Status Done() { return err_ ? Status(*err_) : Ok(); }

  void Get(std::string_view key, std::string* out) {
    if (const JsonValue* v = next(key)) {
      if (!v->is_string()) return fail(mismatch(name(key), "a string", *v));
      *out = v->get_ref<const std::string&>();
    }
  }

  void Get(std::string_view key, bool* out) {
    if (const JsonValue* v = next(key)) {
      if (!v->is_boolean()) return fail(mismatch(name(key), "a boolean", *v));
      *out = v->get<bool>();
    }
  }

  void Get(std::string_view key, int64_t* out) {
    const JsonValue* v = next(key);
    if (v == nullptr) return;
    // The unsigned test has to come first, because is_number_integer() is also true for unsigned
    // values. 9223372036854775808 is one past the int64_t maximum: it arrives as unsigned and
    // fails here instead of wrapping to a negative number.
    if (v->is_number_unsigned()) {
      const auto u = v->get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return fail(mismatch(name(key), "an integer in range", *v));
      }
      *out = static_cast<int64_t>(u);
    } else if (v->is_number_integer()) {
      *out = v->get<int64_t>();
    } else {
      // Fractions, exponents and integers too large for the parser are all floats here.
      fail(mismatch(name(key), "an integer", *v));
    }
  }

  // An integer cut into [lo, hi]: a number the service sends is bounded
  // before anyone does arithmetic with it.
  void GetClamped(std::string_view key, int64_t* out, int64_t lo, int64_t hi) {
    // An absent key leaves the field as it was, and the clamp then runs on that value. With bounds
    // 0 and 300, 1000 becomes 300 and -5 becomes 0, without an error; a value of the wrong kind
    // still fails.
    Get(key, out);
    *out = std::clamp(*out, lo, hi);
  }

  void Get(std::string_view key, Time* out) {
    const JsonValue* v = next(key);
    if (v == nullptr) return;
    if (!v->is_string()) return fail(mismatch(name(key), "an RFC 3339 time stamp", *v));
    auto t = Time::Parse(v->get_ref<const std::string&>());
    if (!t) return fail(Wrap("\"" + name(key) + "\"", t.error()));
    *out = *t;
  }

  // A field that may be null or absent: none then, else decoded as a T.
  template <typename T>
  void Get(std::string_view key, std::optional<T>* out) {
    // Returning here is what keeps "none" apart from a present value; the inner Get alone could
    // not tell an absent key from a zero value.
    if (next(key) == nullptr) return;
    T value{};
    Get(key, &value);
    // next() gave a value above, so no error was set then; one set now comes from this field, and
    // its half-decoded value is dropped.
    if (!err_) *out = std::move(value);
  }

  // A nested record.
  template <typename T>
  void Get(std::string_view key, T* out);

  // Overload resolution prefers this to the plain T* form for vectors, as it is more specialised.
  // The elements must be records with a decode overload of their own.
  template <typename T>
  void Get(std::string_view key, std::vector<T>* out);

 private:
  // The value for `key`, or nullptr when absent or null (both leave the field
  // at its zero value) or when an earlier field failed.
  const JsonValue* next(std::string_view key) const {
    // This check makes the first error stick: after it, every Get sees its key as absent and does
    // nothing.
    if (err_) return nullptr;
    const JsonValue* v = FindKey(obj_, key);
    return (v == nullptr || v->is_null()) ? nullptr : v;
  }

  // Overwrites without looking, which is sound because callers get here only after next() returned
  // a value, and so while no error was set.
  void fail(Error e) { err_ = std::move(e); }

  // With path "threads[2]" and key "unreadCount" this gives "threads[2].unreadCount"; at the top
  // level it is the key alone.
  std::string name(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  const JsonValue& obj_;
  std::string path_;
  std::optional<Error> err_;
};

// Each record lists its fields once, with their JSON keys.
void decode(Fields& f, DeviceCodeResponse* r) {
  f.Get("device_code", &r->DeviceCode);
  f.Get("user_code", &r->UserCode);
  f.Get("verification_uri", &r->VerificationURI);
  f.Get("verification_uri_complete", &r->VerificationURIComplete);
  f.GetClamped("expires_in", &r->ExpiresIn, 0, kMaxDeviceCodeSeconds);
  f.GetClamped("interval", &r->Interval, 0, kMaxIntervalSeconds);
}

// Success and refusal share this record: an answer holding only "error" decodes without failure,
// so the caller has to look at Error and AccessToken.
void decode(Fields& f, TokenResponse* r) {
  f.Get("access_token", &r->AccessToken);
  f.Get("refresh_token", &r->RefreshToken);
  f.Get("token_type", &r->TokenType);
  f.GetClamped("expires_in", &r->ExpiresIn, 0, kMaxTokenSeconds);
  f.Get("scope", &r->Scope);
  f.Get("error", &r->Error);
  f.GetClamped("interval", &r->Interval, 0, kMaxIntervalSeconds);
}

void decode(Fields& f, ThreadSummary* r) {
  f.Get("senderHash", &r->SenderHash);
  f.Get("lastMessageAt", &r->LastMessageAt);
  f.Get("unreadCount", &r->UnreadCount);
  f.Get("messageCount", &r->MessageCount);
  f.Get("isMuted", &r->IsMuted);
}

void decode(Fields& f, ThreadsResponse* r) {
  f.Get("hasClaimedKey", &r->HasClaimedKey);
  f.Get("threads", &r->Threads);
}

void decode(Fields& f, MessageSummary* r) {
  f.Get("id", &r->ID);
  f.Get("senderHash", &r->SenderHash);
  f.Get("size", &r->Size);
  f.Get("createdAt", &r->CreatedAt);
  f.Get("readAt", &r->ReadAt);
}

void decode(Fields& f, ThreadMessagesResponse* r) {
  f.Get("hasClaimedKey", &r->HasClaimedKey);
  f.Get("isMuted", &r->IsMuted);
  f.Get("messages", &r->Messages);
}

void decode(Fields& f, MessageDetail* r) {
  f.Get("id", &r->ID);
  f.Get("senderHash", &r->SenderHash);
  f.Get("size", &r->Size);
  f.Get("createdAt", &r->CreatedAt);
  f.Get("readAt", &r->ReadAt);
  f.Get("ciphertext", &r->Ciphertext);
}

// A missing or null "message" is no failure: Message then keeps its default values, with an empty
// ID.
void decode(Fields& f, MessageDetailResponse* r) { f.Get("message", &r->Message); }

void decode(Fields& f, SendMessageResponse::Sent* r) { f.Get("id", &r->ID); }

void decode(Fields& f, SendMessageResponse* r) { f.Get("message", &r->Message); }

void decode(Fields& f, MuteResponse* r) {
  f.Get("ok", &r->OK);
  f.Get("senderHash", &r->SenderHash);
  f.Get("isMuted", &r->IsMuted);
}

void decode(Fields& f, PublicKeyResponse* r) {
  f.Get("fingerprint", &r->Fingerprint);
  f.Get("publicKeyArmored", &r->PublicKeyArmored);
}

void decode(Fields& f, PgpKeyStatus* r) {
  f.Get("id", &r->ID);
  f.Get("fingerprint", &r->Fingerprint);
  f.Get("status", &r->Status);
  f.Get("verifyChallengeCiphertext", &r->VerifyChallengeCiphertext);
  f.Get("verifyExpiresAt", &r->VerifyExpiresAt);
  f.Get("hasUserIdsWarning", &r->HasUserIdsWarn);
  f.Get("updatedAt", &r->UpdatedAt);
}

// Key is optional, so a null "key" gives none, while an object is decoded as a PgpKeyStatus.
void decode(Fields& f, AccountPgpKeyResponse* r) { f.Get("key", &r->Key); }

// One record at `path` ("" for the whole answer): null leaves it untouched,
// anything but an object fails.
template <typename T>
Status decodeRecord(const JsonValue& j, const std::string& path, T* out) {
  // This holds for array elements too: a null in a list becomes a record with default values and
  // keeps its place.
  if (j.is_null()) return Ok();
  if (!j.is_object()) {
    return path.empty() ? Error("expected an object, got " + describe(j))
                        : mismatch(path, "an object", j);
  }
  Fields f(j, path);
  decode(f, out);
  return f.Done();
}

template <typename T>
void Fields::Get(std::string_view key, T* out) {
  if (const JsonValue* v = next(key)) {
    // The nested error already carries the full path, so it is passed on without another prefix.
    if (auto st = decodeRecord(*v, name(key), out); !st) fail(st.error());
  }
}

template <typename T>
void Fields::Get(std::string_view key, std::vector<T>* out) {
  const JsonValue* v = next(key);
  if (v == nullptr) return;
  const std::string at = name(key);
  if (!v->is_array()) return fail(mismatch(at, "an array", *v));
  // Decoding goes into a separate list, sized up front, and replaces `out` only when every element
  // succeeded; a failure at element 2 leaves `out` as it was.
  std::vector<T> items(v->size());
  for (size_t i = 0; i < v->size(); ++i) {
    if (auto st = decodeRecord((*v)[i], at + "[" + std::to_string(i) + "]", &items[i]); !st) {
      return fail(st.error());
    }
  }
  *out = std::move(items);
}

}  // namespace

Json ToJSON(const SendMessageRequest& r) {
  Json j = Json::object();
  j["recipientFingerprint"] = r.RecipientFingerprint;
  j["ciphertext"] = r.Ciphertext;
  return j;
}

// The request key is "muted", while answers report the same state as "isMuted".
Json ToJSON(const MuteRequest& r) {
  Json j = Json::object();
  j["senderHash"] = r.SenderHash;
  j["muted"] = r.Muted;
  return j;
}

Json ToJSON(const PutPgpKeyRequest& r) {
  Json j = Json::object();
  j["publicKeyArmored"] = r.PublicKeyArmored;
  return j;
}

Json ToJSON(const VerifyPgpKeyRequest& r) {
  Json j = Json::object();
  j["code"] = r.Code;
  return j;
}

// The empty path makes error paths start at the answer's own keys. The type of `out` selects the
// decode overload, so a new answer type needs its own decode above as well as a line here.
Status FromJSON(const JsonValue& j, DeviceCodeResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, TokenResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, ThreadsResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, ThreadMessagesResponse* out) {
  return decodeRecord(j, "", out);
}
Status FromJSON(const JsonValue& j, MessageDetailResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, SendMessageResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, MuteResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, PublicKeyResponse* out) { return decodeRecord(j, "", out); }
Status FromJSON(const JsonValue& j, AccountPgpKeyResponse* out) { return decodeRecord(j, "", out); }

}  // namespace zelvo::api
