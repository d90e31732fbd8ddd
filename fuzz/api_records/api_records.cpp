// Decoding the service's answers: any body, read as every record kind, and as
// an error body. Nothing may throw, crash or take more than linear time.
#include "api/types_json.h"
#include "fuzz.h"
#include "util/json.h"

namespace {

template <typename T>
void decodeAs(const zelvo::JsonValue& j) {
  T out{};
  (void)zelvo::api::FromJSON(j, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo::api;
  auto j = zelvo::ParseJSONValue(zelvo::fuzz::Text(data, size));
  if (!j) return 0;
  decodeAs<DeviceCodeResponse>(*j);
  decodeAs<TokenResponse>(*j);
  decodeAs<ThreadsResponse>(*j);
  decodeAs<ThreadMessagesResponse>(*j);
  decodeAs<MessageDetailResponse>(*j);
  decodeAs<SendMessageResponse>(*j);
  decodeAs<MuteResponse>(*j);
  decodeAs<PublicKeyResponse>(*j);
  decodeAs<AccountPgpKeyResponse>(*j);
  TokenResponse t{};
  if (FromJSON(*j, &t).ok()) {
    zelvo::fuzz::Check(t.Interval >= 0 && t.Interval <= kMaxIntervalSeconds, "interval bounded");
    zelvo::fuzz::Check(t.ExpiresIn >= 0 && t.ExpiresIn <= kMaxTokenSeconds, "lifetime bounded");
  }
  return 0;
}
