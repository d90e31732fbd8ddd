// The stand-in's service: accounts, device logins, tokens, threads, messages
// and account keys, held in memory and optionally kept in a JSON state file.
//
// Every operation answers with the status and JSON body the HTTP layer sends.
// The object is safe for concurrent use; one lock guards all of its state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"
#include "util/time.h"

namespace zelvo::standin {

struct Reply {
  int status = 200;
  Json body = Json::object();
};

// The service's error body: {"error": message} and, when positive, "interval".
Reply ErrorReply(int status, std::string_view message, int64_t interval = 0);

// The only token error the service gives for a missing, unknown, expired or
// revoked access token.
inline constexpr const char* kInvalidTokenText =
    "invalid_token: access token is missing, invalid or expired";

// The payload of an error about the state file: which file, and the key path
// of the value that is wrong ("accounts[0].key.updatedAt"; empty when the
// file as a whole is unreadable or not a JSON object).
struct StateFileError {
  std::string file;
  std::string key;
};

struct ServiceConfig {
  std::string base_url;  // origin the verification page is served at
  bool auto_approve = true;
  std::chrono::milliseconds approve_delay{2000};
  std::string default_account = "demo";
  std::chrono::seconds token_ttl{1800};
  std::chrono::seconds refresh_ttl{30 * 24 * 3600};
  std::chrono::seconds code_ttl{600};
  std::chrono::seconds interval{2};
  // Status of the device-flow state answers (pending, slow down, expired,
  // denied): 400 as an error body, or 200 with "error" in the token record.
  int flow_status = 400;
  std::chrono::milliseconds echo_delay{0};
  std::string state_file;  // empty: memory only
  // The current time; the system clock when empty.
  std::function<Time()> clock;
};

class Service {
 public:
  explicit Service(ServiceConfig cfg);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Loads the state file when there is one and makes a key pair for every
  // seeded sender that has none yet. A damaged state file is an error
  // ("state file s.json: \"senders[0].slug\": expected text, got a number")
  // with a StateFileError payload.
  Status Start();
  void SetBaseURL(std::string url);
  const ServiceConfig& Config() const;

  // Device login.
  Reply DeviceCode(const Json& body);
  Reply DevicePoll(const Json& body);
  Reply DeviceToken(const Json& body);

  // The account whose valid access token the Authorization header carries.
  std::optional<std::string> Authenticate(std::string_view authorization);

  // Authenticated operations of the account `account`.
  Reply ListThreads(const std::string& account);
  Reply ListThreadMessages(const std::string& account, std::string_view sender_hash);
  Reply GetMessage(const std::string& account, std::string_view id);
  Reply SendMessage(const std::string& account, const Json& body);
  Reply Mute(const std::string& account, const Json& body);
  Reply ReplyKey(const std::string& account, std::string_view sender_hash);
  Reply LookupKey(std::string_view fingerprint);
  Reply AccountKey(const std::string& account);
  Reply PutAccountKey(const std::string& account, const Json& body);
  Reply VerifyAccountKey(const std::string& account, const Json& body);

  // The verification page.
  struct PendingDevice {
    std::string user_code;
    std::string device_name;
    Time expires_at;
  };
  std::optional<PendingDevice> FindPendingDevice(std::string_view user_code);
  // Approves or denies the pending login with this user code for the named
  // account (the default account when empty). The error text is for the user.
  Status Decide(std::string_view user_code, std::string_view account_name, bool approve);

  // Administration, by account name and sender slug.
  Reply AdminClaimKey(std::string_view account_name, std::string_view armored);
  Reply AdminDeleteKey(std::string_view account_name);
  Reply AdminAccount(std::string_view account_name);
  Reply AdminDeliver(std::string_view account_name, std::string_view sender,
                     std::string_view markdown);
  Reply AdminSenders();
  Reply AdminReceived(std::string_view sender);
  // The key of the impostor fault: {"fingerprint", "publicKeyArmored"}. Its
  // received messages are listed by AdminReceived("impostor").
  Reply AdminImpostor();
  Reply AdminExpireAccessTokens();
  Reply AdminRevokeTokens();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The verification challenge's plaintext: the code first, then a note that
// begins with a character that is neither white space nor a hex digit, so that
// a reader collecting the leading hex digits stops right after the code.
std::string ChallengePlaintext(std::string_view code, std::string_view fingerprint,
                               const Time& expires_at);

}  // namespace zelvo::standin
