// The seeded contacts and the Markdown messages each of them has waiting for a
// new account.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zelvo::standin {

struct SeedMessage {
  std::chrono::minutes age;  // how long before delivery it was "sent"
  std::string markdown;
};

struct SeedSender {
  std::string slug;   // stable name used by the admin interface and in key user ids
  std::string name;   // shown in the key's user id
  bool echo = false;  // answers every message it receives
  std::vector<SeedMessage> messages;
};

// The seeded senders, echo contact first.
const std::vector<SeedSender>& SeedSenders();

// The echo contact's answer to a message of `bytes` bytes of ciphertext
// received at `received_at` (RFC 3339).
std::string EchoReply(size_t bytes, const std::string& received_at);

}  // namespace zelvo::standin
