// One OpenPGP key (a primary key with its subkeys) held in memory in its own
// library context. Dropping it wipes its secret material.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "crypto/rnp_handles.h"
#include "util/result.h"
#include "util/secure_bytes.h"

namespace zelvo::crypto {

class OpenPGPKey {
 public:
  // Parses the first key in `bytes`, armored or binary. The error is the
  // library's text.
  static Result<std::unique_ptr<OpenPGPKey>> Parse(std::string_view bytes);

  ~OpenPGPKey();
  OpenPGPKey(const OpenPGPKey&) = delete;
  OpenPGPKey& operator=(const OpenPGPKey&) = delete;

  // Holds secret parts (possibly GnuPG stubs).
  bool IsPrivate() const;
  // The primary key or a subkey with real secret material is passphrase-protected.
  bool IsLocked() const;
  // Unlocks every protected part; the error is the library's text.
  Status Unlock(const SecureBytes& passphrase);
  // The primary key's fingerprint, upper-case hexadecimal.
  std::string Fingerprint() const;
  // The public parts only (the primary key with its subkeys), armored: what
  // encrypts to this key. Never a secret part.
  Result<std::string> PublicArmored() const;

  // Runs the library's one-time checks of the secret parts now (a round trip
  // of a tiny message through every encryption key), so that the first real
  // decryption costs no more than later ones. Failures are left to Decrypt.
  void WarmUp();

  // Decrypts an armored message without checking signatures. At most
  // `max_plaintext` bytes are accepted. Several threads may call it at once.
  Result<std::string> Decrypt(std::string_view armored, std::size_t max_plaintext) const;

 private:
  explicit OpenPGPKey(rnp::Ffi ffi) : ffi_(std::move(ffi)) {}
  void wipe() noexcept;

  // The library context is not safe for concurrent use; one operation runs
  // on it at a time.
  mutable std::mutex mu_;
  rnp::Ffi ffi_;
};

}  // namespace zelvo::crypto
