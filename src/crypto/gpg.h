// The bridge to the system's GnuPG: list secret keys, export keys, decrypt
// through gpg-agent, and generate an anonymous key pair.
//
// Every call runs gpg (found through gpgPath()) as its own child process to
// completion, with no time limit; nothing is cached. When GnuPG is switched
// off or missing every call fails with its "not found" text and runs nothing.
// Error texts carry gpg's own standard error: pass them through
// StripControl before drawing them.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/secure_bytes.h"
#include "util/time.h"

namespace zelvo::crypto {

// One secret key as gpg lists it.
struct SecretKeyInfo {
  std::string Fingerprint;           // hexadecimal, upper case
  std::string KeyID;                 // as gpg printed it
  std::vector<std::string> UserIDs;  // in listing order, gpg's escapes kept
  Time Created;                      // local time; the zero Time when unknown

  // The first user ID, or the short form of the fingerprint.
  std::string DisplayName() const;
};

// The gpg the other calls run and the version it reports, as
// "/usr/bin/gpg (GnuPG 2.2.40)"; "not found" when GnuPG is switched off or
// missing. gpg's words: pass them through StripControl before printing them.
std::string GPGVersion();

// The secret keys in gpg's keyring, in listing order.
Result<std::vector<SecretKeyInfo>> ListGPGSecretKeys();

// Reads gpg's colon listing of secret keys ("--list-secret-keys
// --with-colons --fixed-list-mode"), as ListGPGSecretKeys does with gpg's output.
Result<std::vector<SecretKeyInfo>> ParseGPGSecretKeyListing(std::string_view listing);

// The armored public key for a fingerprint or key ID (spaces and colons allowed).
Result<std::string> ExportGPGPublicKeyArmored(std::string_view id);

// The armored secret key. With a passphrase gpg runs in loopback mode and is
// given it on standard input; without one gpg-agent asks through pinentry.
Result<SecureBytes> ExportGPGSecretKeyArmored(std::string_view id, std::string_view passphrase);

// Why a message with a second literal packet is refused.
inline constexpr std::string_view kMoreThanOnePlaintext = "message holds more than one plaintext";

// Decrypts an armored message with gpg; gpg-agent supplies the passphrase. A
// non-empty fingerprint is the secret key gpg tries. At most 128 KiB of
// plaintext are accepted (kPlaintextTooLarge), and one literal packet. gpg
// is stopped as soon as its output passes the limit, and when `stop` is
// requested (the screen that asked was left).
Result<std::string> DecryptWithGPG(std::string_view armored, std::string_view fingerprint,
                                   std::stop_token stop = {});

// Generates an RSA-4096 key pair without passphrase under a placeholder name
// and address, and returns the new key as listed. Takes seconds.
Result<SecretKeyInfo> GenerateAnonymousGPGKey();

// ---- Passphrase prompts on the terminal -----------------------------------
//
// gpg-agent may ask for a passphrase with a pinentry that reads this very
// terminal (pinentry-curses, pinentry-tty, found through GPG_TTY). A
// full-screen program on that terminal would read the same keys and draw over
// the prompt, so the runs that may prompt (DecryptWithGPG, and
// ExportGPGSecretKeyArmored without a passphrase) first run with
// "--pinentry-mode error": with the passphrase cached nothing is asked and the
// run simply succeeds. Only when gpg reports that it needed a pinentry is the
// terminal lent out, through the lender below, for a second run that may ask.

// Called right before a run that may prompt on the terminal; the terminal is
// given back when the returned holder is dropped, whatever the run's outcome.
using TerminalLender = std::function<std::shared_ptr<void>()>;

// Sets the lender for the whole process; an empty one lends nothing (a
// program that does not own the terminal). Safe from any thread.
void SetPinentryTerminalLender(TerminalLender lender);

// Whether gpg's status output (--status-fd) reports that it needed a
// pinentry it was not allowed to start: an "ERROR" status line whose code is
// GnuPG's "No pinentry", from whichever GnuPG component.
//   NeededPinentry("[GNUPG:] ERROR pkdecrypt_failed 67108949\n") == true
bool NeededPinentry(std::string_view status_output);

}  // namespace zelvo::crypto
