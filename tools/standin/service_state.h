// The stand-in service's state and the helpers its parts share. Private to
// the service's own sources (service.cpp, device_flow.cpp, messages.cpp,
// account_key.cpp, admin.cpp, state_file.cpp): one lock, Service::State::mu,
// guards all of it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "standin/service.h"
#include "util/json.h"
#include "util/result.h"
#include "util/time.h"

namespace zelvo::standin {

// ---- Helpers shared by the parts of the service ---------------------------------

Json timeJson(const Time& t);
Json optTimeJson(const std::optional<Time>& t);

// A required text member; nullptr when absent or not a string.
const std::string* textMember(const Json& body, const char* key);

// True when `text`, white space trimmed, is one ASCII-armored block of `type`
// ("MESSAGE", "PUBLIC KEY BLOCK").
bool isArmored(std::string_view text, std::string_view type);

// 1 to 32 of a-z, 0-9, '.', '_' and '-'.
bool validAccountName(std::string_view name);

// ---- State ----------------------------------------------------------------------

struct Service::State {
  struct Sender {
    std::string id;  // "seed:<slug>"
    std::string slug, name;
    bool echo = false;
    std::string fingerprint, public_armored, secret_armored;
  };
  struct Key {
    std::string id, fingerprint, status;  // "pending" or "claimed"
    std::string public_armored;
    std::string challenge, code;  // while pending
    Time verify_expires, updated;
    bool user_ids_warning = false;
    int failures = 0;
  };
  struct Account {
    std::string id, name;
    std::optional<Key> key;
    std::set<std::string> muted;  // sender ids
    bool seeded = false;
  };
  struct Message {
    std::string id, account, sender, ciphertext;  // account id, sender id
    Time created;
    std::optional<Time> read;
  };
  // A message sent to a seeded sender.
  struct Received {
    std::string id, sender_slug, from, ciphertext;  // from: sender id
    Time at;
  };
  enum class Decision { kPending, kApproved, kDenied };
  struct Device {
    std::string code_hash, user_code, device_name, account;
    Time created, expires, last_poll;
    int64_t interval = 0;
    Decision decision = Decision::kPending;
  };
  struct Token {
    std::string hash, account, family;
    bool refresh = false;
    bool used = false;  // a refresh token that was exchanged already
    Time expires;
  };
  struct Echo {
    std::string account;
    size_t bytes = 0;
    Time received, due;
  };

  ServiceConfig cfg;
  std::mutex mu;
  std::string secret;  // key of the pairwise sender hashes
  std::vector<Sender> senders;
  std::vector<Account> accounts;
  std::vector<Message> messages;
  std::vector<Received> received;
  std::vector<Device> devices;
  std::vector<Token> tokens;
  std::vector<Echo> echoes;
  // The key the impostor fault serves, made on first use; not kept in the
  // state file (an impostor of one run is not the next run's).
  std::optional<Sender> impostor;

  // The current time: the configured clock, else the system clock to the millisecond.
  Time now() const;

  // --- lookups (service.cpp) ---------------------------------------------------

  Account* accountById(std::string_view id);
  Account* accountByName(std::string_view name);
  Account& ensureAccount(std::string_view name);
  Sender* senderBySlug(std::string_view slug);
  std::string senderHash(std::string_view sender_id, std::string_view account_id) const;
  // Every identity that can send to an account: the seeded senders and the accounts.
  std::vector<std::string> senderIds() const;
  std::optional<std::string> senderForHash(std::string_view hash, const std::string& account);
  // The impostor, made on first use.
  Result<Sender*> impostorSender();
  // The public key that reaches this sender, if it has one.
  std::optional<std::pair<std::string, std::string>> senderKey(const std::string& sender_id);

  // --- tokens (device_flow.cpp) --------------------------------------------------

  // The record whose hash equals `hash`. Every record is compared, in time
  // that does not depend on where a mismatch is.
  Token* findToken(const std::string& hash, bool refresh);
  Json issueTokens(const std::string& account, const std::string& family);

  // --- messages (messages.cpp) ----------------------------------------------------

  std::string newMessageId();
  // Stores `markdown` from `sender` for the account, encrypted to its claimed
  // key. Nothing is stored while the sender is muted; empty id then.
  Result<std::string> deliver(Account& acct, const std::string& sender, std::string_view markdown,
                              const Time& at);
  void deliverSeeds(Account& acct);
  // Delivers the echo contact's answers that are due.
  bool flushEchoes();
  Json summaryJson(const Message& m, const std::string& account) const;

  // --- account keys (account_key.cpp) ---------------------------------------------

  Json keyJson(const std::optional<Key>& k) const;
  // Stores `armored` as the account's key: claimed at once, or pending with a
  // fresh challenge.
  Result<Key> makeKey(std::string_view armored, bool claimed);

  // --- persistence (state_file.cpp) -------------------------------------------------

  // The whole state as the state file holds it.
  Json snapshot() const;
  // Fills the state from a decoded state file; the error names the file and
  // the key ("state file s.json: \"accounts[0].name\": expected text, got a number").
  Status restore(const Json& j);
  // Asks for the state file to be written, when there is one (with mu
  // held). Writes are gathered: the file is written by a thread of its own at
  // most every kSaveDelay, from a snapshot taken under mu, and once more when
  // the service ends, so a burst of changes costs one write, not one each. A
  // failure is reported on standard error and the service goes on from memory.
  void save();
  // Ends the writing thread after a last write of what is pending (without mu).
  void stopSaving();

  std::condition_variable save_cv;  // with mu: a change to write, or the end
  bool save_pending = false;
  bool save_stopping = false;
  std::thread saver;
};

}  // namespace zelvo::standin
