// Test support: throw-away GnuPG homes with their own agent and a scripted
// pinentry, a stand-in gpg that records how it was called, and PATH control.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace zelvo::crypto::testing {

// Writes a whole file with the given mode.
void WriteFile(const std::string& path, std::string_view content, int mode = 0600);
std::string ReadFile(const std::string& path);

// A fresh GnuPG home under /tmp (short: the agent's socket path is limited).
// Its agent allows loopback, caches no passphrase, and asks a scripted
// pinentry that answers with SetPin's text or cancels when it is empty.
// Every home and its agent are removed when the test program ends.
class GpgHome {
 public:
  GpgHome();
  const std::string& dir() const { return dir_; }
  // Makes this home the one gpg uses (GNUPGHOME).
  void Use() const;
  void SetPin(std::string_view pin) const;

  // Runs the system's gpg on this home; fails the test when it fails.
  platform::RunResult Gpg(std::vector<std::string> args,
                          std::optional<std::string_view> input = std::nullopt) const;
  // A fast ed25519/cv25519 key; an empty passphrase leaves it unprotected.
  // Returns its fingerprint.
  std::string GenerateKey(const std::string& uid, const std::string& passphrase) const;
  std::string ExportSecret(const std::string& fpr, const std::string& passphrase,
                           bool armor = true) const;
  std::string ExportPublic(const std::string& fpr, bool armor = true) const;
  void ImportSecret(std::string_view key, const std::string& passphrase) const;
  // Encrypts to the key with gpg itself.
  std::string EncryptTo(const std::string& fpr, std::string_view plaintext) const;

 private:
  std::string dir_;
};

// The keys every program of this directory shares, made once on first use in
// one home: Alice (protected by kAlicePass) and Bob (unprotected).
struct SharedKeys {
  static constexpr const char* kAlicePass = "alice pass phrase";
  GpgHome home;
  std::string alice;
  std::string bob;
  std::string alice_secret;  // armored, protected
  std::string bob_secret;    // armored, unprotected
};
const SharedKeys& Keys();

// The system's gpg, found before any test changes PATH.
const std::string& SystemGpg();

// Sets PATH for its lifetime and makes gpg be looked up anew.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string old_;
};

// A stand-in "gpg" on its own PATH directory. Call N (from 1) records its
// arguments and standard input; it prints StdoutFor(N) or the common
// standard output, the standard error, and exits with the given status.
class FakeGpg {
 public:
  FakeGpg();
  const std::string& dir() const { return dir_; }
  void SetStdout(std::string_view out) const;
  void SetStdoutFor(int call, std::string_view out) const;
  void SetStderr(std::string_view err) const;
  void SetStatus(int status) const;
  int Calls() const;
  std::vector<std::string> Args(int call) const;
  std::string Stdin(int call) const;

 private:
  std::string dir_;
};

}  // namespace zelvo::crypto::testing
