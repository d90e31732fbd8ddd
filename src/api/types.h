// The records that travel between the client and the zelvo-host service.
//
// Requests are written as compact JSON with their keys in the order listed
// here. Answers are read leniently: unknown keys are ignored, key names match
// regardless of letter case, a missing or null key leaves its field at the zero
// value (or none for the std::optional fields). A value of the wrong kind, a
// fractional or out-of-range integer, or a time stamp that is not RFC 3339
// makes the whole answer fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"
#include "util/time.h"

namespace zelvo::api {

// ---- Device login and token renewal ----------------------------------------

// Answer to the device-code request.
struct DeviceCodeResponse {
  std::string DeviceCode;               // "device_code": secret the client polls with
  std::string UserCode;                 // "user_code": code the user confirms in the browser
  std::string VerificationURI;          // "verification_uri"
  std::string VerificationURIComplete;  // "verification_uri_complete": with the code filled in
  int64_t ExpiresIn = 0;                // "expires_in", seconds
  int64_t Interval = 0;                 // "interval", seconds between polls
};

// Answer to device polling and to the refresh exchange.
struct TokenResponse {
  std::string AccessToken;   // "access_token": empty while the login is pending
  std::string RefreshToken;  // "refresh_token": empty keeps the stored one
  std::string TokenType;     // "token_type"
  int64_t ExpiresIn = 0;     // "expires_in", seconds
  std::string Scope;         // "scope"
  std::string Error;         // "error": "authorization_pending", "slow_down", "expired_token", ...
  int64_t Interval = 0;      // "interval", seconds, suggested together with Error
};

// ---- Threads and messages ---------------------------------------------------

// One inbox thread: every message from one sender, known by a pairwise hash.
struct ThreadSummary {
  std::string SenderHash;    // "senderHash"
  Time LastMessageAt;        // "lastMessageAt"
  int64_t UnreadCount = 0;   // "unreadCount"
  int64_t MessageCount = 0;  // "messageCount"
  bool IsMuted = false;      // "isMuted"
};

struct ThreadsResponse {
  bool HasClaimedKey = false;          // "hasClaimedKey"
  std::vector<ThreadSummary> Threads;  // "threads", in the service's order
};

// One message of a thread, without its ciphertext.
struct MessageSummary {
  std::string ID;              // "id"
  std::string SenderHash;      // "senderHash"
  int64_t Size = 0;            // "size": bytes of ciphertext
  Time CreatedAt;              // "createdAt"
  std::optional<Time> ReadAt;  // "readAt": none while unread
};

struct ThreadMessagesResponse {
  bool HasClaimedKey = false;            // "hasClaimedKey"
  bool IsMuted = false;                  // "isMuted": the thread's sender is muted
  std::vector<MessageSummary> Messages;  // "messages"
};

// One message with its ciphertext.
struct MessageDetail {
  std::string ID;              // "id"
  std::string SenderHash;      // "senderHash"
  int64_t Size = 0;            // "size"
  Time CreatedAt;              // "createdAt"
  std::optional<Time> ReadAt;  // "readAt"
  std::string Ciphertext;      // "ciphertext": ASCII-armored OpenPGP message
};

struct MessageDetailResponse {
  MessageDetail Message;  // "message"
};

struct SendMessageRequest {
  std::string RecipientFingerprint;  // "recipientFingerprint"
  std::string Ciphertext;            // "ciphertext"
};

struct SendMessageResponse {
  struct Sent {
    std::string ID;  // "id"
  };
  Sent Message;  // "message"
};

struct MuteRequest {
  std::string SenderHash;  // "senderHash"
  bool Muted = false;      // "muted"
};

struct MuteResponse {
  bool OK = false;         // "ok"
  std::string SenderHash;  // "senderHash"
  bool IsMuted = false;    // "isMuted"
};

// ---- Public keys and the account key ----------------------------------------

struct PublicKeyResponse {
  std::string Fingerprint;       // "fingerprint"
  std::string PublicKeyArmored;  // "publicKeyArmored"
};

// The account's key as the service holds it.
struct PgpKeyStatus {
  std::string ID;           // "id"
  std::string Fingerprint;  // "fingerprint"
  std::string Status;       // "status": "claimed" once verified
  // "verifyChallengeCiphertext": present while verification is pending.
  std::optional<std::string> VerifyChallengeCiphertext;
  std::optional<Time> VerifyExpiresAt;  // "verifyExpiresAt"
  bool HasUserIdsWarn = false;          // "hasUserIdsWarning"
  Time UpdatedAt;                       // "updatedAt"
};

struct AccountPgpKeyResponse {
  std::optional<PgpKeyStatus> Key;  // "key": none while the account has no key
};

struct PutPgpKeyRequest {
  std::string PublicKeyArmored;  // "publicKeyArmored"
};

struct VerifyPgpKeyRequest {
  std::string Code;  // "code"
};

}  // namespace zelvo::api
