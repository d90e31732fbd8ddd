// JSON coding of the service records (api/types.h). Private to the api
// package (and its tests): the rest of the program sees records, never JSON.
#pragma once

#include <cstdint>

#include "api/types.h"
#include "util/json.h"
#include "util/result.h"

namespace zelvo::api {

// Request bodies, keys in the listed order. Encode with EncodeJSON.
Json ToJSON(const SendMessageRequest& r);
Json ToJSON(const MuteRequest& r);
Json ToJSON(const PutPgpKeyRequest& r);
Json ToJSON(const VerifyPgpKeyRequest& r);

// Bounds of the numbers the service sends, applied while decoding so that no
// later arithmetic can overflow: a polling interval is cut into 0..300 seconds
// (0 still means "none given"), a device code's lifetime into 0..86400 seconds
// (a day), an access token's lifetime into 0..100 years (0: the default).
inline constexpr int64_t kMaxIntervalSeconds = 300;
inline constexpr int64_t kMaxDeviceCodeSeconds = 86400;
inline constexpr int64_t kMaxTokenSeconds = int64_t{100} * 365 * 24 * 3600;

// Decodes an answer into `out`. JSON null leaves `out` untouched; any other
// value that is not an object fails. On failure `out` may be partly filled.
// The error names the offending key, e.g. `"threads[2].unreadCount": expected
// an integer, got a string`.
Status FromJSON(const JsonValue& j, DeviceCodeResponse* out);
Status FromJSON(const JsonValue& j, TokenResponse* out);
Status FromJSON(const JsonValue& j, ThreadsResponse* out);
Status FromJSON(const JsonValue& j, ThreadMessagesResponse* out);
Status FromJSON(const JsonValue& j, MessageDetailResponse* out);
Status FromJSON(const JsonValue& j, SendMessageResponse* out);
Status FromJSON(const JsonValue& j, MuteResponse* out);
Status FromJSON(const JsonValue& j, PublicKeyResponse* out);
Status FromJSON(const JsonValue& j, AccountPgpKeyResponse* out);

}  // namespace zelvo::api
