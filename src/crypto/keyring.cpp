#include "crypto/keyring.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>

#include "crypto/fingerprint.h"
#include "crypto/gpg.h"
#include "crypto/gpg_path.h"
#include "crypto/limits.h"
#include "crypto/message_shape.h"
#include "crypto/openpgp_key.h"
#include "util/errno_text.h"
#include "util/fd.h"
#include "util/secure_bytes.h"
#include "util/text.h"

namespace zelvo::crypto {

namespace {

std::mutex decrypt_gate_mu;
std::shared_ptr<const std::function<void()>> decrypt_gate;

void passDecryptGate() {
  std::shared_ptr<const std::function<void()>> gate;
  {
    std::lock_guard lock(decrypt_gate_mu);
    gate = decrypt_gate;
  }
  if (gate) (*gate)();
}

// Far above any real secret-key export; a path to something endless (a
// device, a huge file) is refused instead of read into memory.
constexpr std::size_t kMaxKeyFileBytes = 16 << 20;

std::string sysError(std::string_view op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + ErrnoText(err);
}

// The whole file, in a buffer that is wiped when dropped.
Result<SecureBytes> readKeyFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular
  // file is read; a FIFO or a device could block or never end, with the
  // keyring's lock held all the while.
  Fd owned(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!owned) return Error(sysError("open", path, errno));
  const int fd = owned.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error(sysError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Error(sysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Error(path + ": not a regular file");
  SecureBytes data;
  std::array<char, 16384> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::explicit_bzero(buf.data(), buf.size());
      return Error(sysError("read", path, err));
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kMaxKeyFileBytes) {
      ::explicit_bzero(buf.data(), buf.size());
      return Error(path + ": file exceeds 16 MiB");
    }
    data.append(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::explicit_bzero(buf.data(), buf.size());
  return data;
}

}  // namespace

std::string RnpVersion() {
  std::string out = "RNP " + std::string(rnp_version_string());
  const char* backend = rnp_backend_string();
  const char* backend_version = rnp_backend_version();
  if (backend != nullptr) {
    out += " (" + std::string(backend);
    if (backend_version != nullptr) out += " " + std::string(backend_version);
    out += ")";
  }
  return out;
}

Keyring::Keyring(const KeyringOpts& opts)
    : source_(opts.Source.empty() ? KeySource(kKeySourceAuto) : opts.Source),
      path_(opts.SecretKeyFile),
      gpg_fingerprint_(FingerprintWithoutSpaces(opts.GPGFingerprint)) {}

Keyring::~Keyring() = default;

std::unique_ptr<Keyring> NewKeyring(const KeyringOpts& opts) {
  return std::make_unique<Keyring>(opts);
}

KeySource Keyring::resolveLocked() {
  if (source_ == kKeySourceGPG) {
    resolved_ = GPGAvailable() ? kKeySourceGPG : kKeySourceFile;
  } else if (source_ == kKeySourceFile || !GPGAvailable()) {
    resolved_ = kKeySourceFile;
  } else {
    auto keys = ListGPGSecretKeys();
    if (!keys || keys->empty()) {
      // With no key file either, GnuPG stays in effect: it is where a new key
      // can be generated.
      resolved_ = path_.empty() ? kKeySourceGPG : kKeySourceFile;
    } else {
      resolved_ = kKeySourceGPG;
      if (gpg_fingerprint_.empty() && keys->size() == 1) {
        gpg_fingerprint_ = keys->front().Fingerprint;
      }
    }
  }
  return resolved_;
}

void Keyring::clearLocked() {
  // The key is wiped when its last holder lets go: here, unless a decryption
  // that is still running holds it too.
  unlocked_.reset();
  fp_.clear();
  gpg_agent_ready_ = false;
}

KeySource Keyring::Resolve() {
  std::lock_guard lock(mu_);
  return resolveLocked();
}

KeySource Keyring::Source() {
  std::lock_guard lock(mu_);
  if (resolved_.empty()) resolveLocked();
  return resolved_;
}

KeySource Keyring::ConfigSource() const {
  std::lock_guard lock(mu_);
  return source_;
}

std::string Keyring::Path() const {
  std::lock_guard lock(mu_);
  return path_;
}

std::string Keyring::GPGFingerprint() const {
  std::lock_guard lock(mu_);
  return gpg_fingerprint_;
}

void Keyring::SetConfig(const KeyringOpts& opts) {
  std::lock_guard lock(mu_);
  // Settings saved without a change to the key keep the key unlocked.
  const KeySource source = opts.Source.empty() ? source_ : opts.Source;
  if (source == source_ && opts.SecretKeyFile == path_ &&
      FingerprintWithoutSpaces(opts.GPGFingerprint) == gpg_fingerprint_) {
    return;
  }
  clearLocked();
  if (!opts.Source.empty()) source_ = opts.Source;
  path_ = opts.SecretKeyFile;
  gpg_fingerprint_ = FingerprintWithoutSpaces(opts.GPGFingerprint);
  resolveLocked();
}

void Keyring::SetPath(std::string path) {
  std::lock_guard lock(mu_);
  clearLocked();
  path_ = std::move(path);
  resolveLocked();
}

std::string Keyring::Fingerprint() const {
  std::lock_guard lock(mu_);
  return fp_.empty() ? gpg_fingerprint_ : fp_;
}

bool Keyring::IsUnlocked() const {
  std::lock_guard lock(mu_);
  return unlocked_ != nullptr || gpg_agent_ready_;
}

bool Keyring::UsesAgent() const {
  std::lock_guard lock(mu_);
  return gpg_agent_ready_ && unlocked_ == nullptr;
}

bool Keyring::HasKeyConfigured() {
  std::lock_guard lock(mu_);
  if (resolveLocked() == kKeySourceGPG) {
    if (!gpg_fingerprint_.empty()) return true;
    auto keys = ListGPGSecretKeys();
    return keys && !keys->empty();
  }
  return !path_.empty();
}

void Keyring::Clear() {
  std::lock_guard lock(mu_);
  clearLocked();
}

Result<bool> Keyring::NeedsPassphrase() {
  std::lock_guard lock(mu_);
  if (resolveLocked() == kKeySourceGPG) return true;
  if (path_.empty()) return Error("secret key file is not configured");
  auto bytes = readKeyFile(path_);
  if (!bytes) return Wrap("cannot read secret key file", bytes.error());
  // The parsed key is wiped when it goes out of scope, on every path.
  auto key = OpenPGPKey::Parse(bytes->view());
  if (!key) return Wrap("invalid secret key", key.error());
  if (!(*key)->IsPrivate()) return Error("key file does not contain a private key");
  return (*key)->IsLocked();
}

Status Keyring::Unlock(std::string_view passphrase) {
  std::lock_guard lock(mu_);
  if (resolveLocked() == kKeySourceGPG) return unlockGPGLocked(passphrase);
  return unlockFileLocked(passphrase);
}

Status Keyring::unlockGPGLocked(std::string_view passphrase) {
  if (gpg_fingerprint_.empty()) {
    auto keys = ListGPGSecretKeys();
    if (!keys) return keys.error();
    if (keys->empty()) {
      return Error("no secret keys in GnuPG keyring — generate one with gpg --full-generate-key");
    }
    if (keys->size() > 1) return Error("multiple GnuPG secret keys found — pick one in Settings");
    gpg_fingerprint_ = keys->front().Fingerprint;
  }

  if (!passphrase.empty()) {
    auto exported = ExportGPGSecretKeyArmored(gpg_fingerprint_, passphrase);
    if (!exported) return exported.error();
    return loadKeyBytesLocked(exported->view(), passphrase);
  }

  // Agent mode: the key only has to exist; gpg-agent asks for its passphrase
  // when gpg decrypts.
  auto keys = ListGPGSecretKeys();
  if (!keys) return keys.error();
  const std::string want = ToUpperASCII(gpg_fingerprint_);
  for (const auto& k : *keys) {
    const std::string have = ToUpperASCII(k.Fingerprint);
    if (have == want || HasSuffix(have, want)) {
      clearLocked();
      gpg_fingerprint_ = k.Fingerprint;
      fp_ = k.Fingerprint;
      gpg_agent_ready_ = true;
      return Ok();
    }
  }
  return Error("GnuPG secret key " + ShortFingerprint(gpg_fingerprint_) + " not found");
}

Status Keyring::unlockFileLocked(std::string_view passphrase) {
  if (path_.empty()) return Error("secret key file is not configured");
  auto bytes = readKeyFile(path_);
  if (!bytes) return Wrap("cannot read secret key file", bytes.error());
  return loadKeyBytesLocked(bytes->view(), passphrase);
}

Status Keyring::loadKeyBytesLocked(std::string_view bytes, std::string_view passphrase) {
  // Nothing changes until the new key is fully unlocked: a failure leaves
  // the keyring, and any key unlocked before, as it was.
  auto parsed = OpenPGPKey::Parse(bytes);
  if (!parsed) return Wrap("invalid secret key", parsed.error());
  std::shared_ptr<OpenPGPKey> key = std::move(*parsed);
  if (!key->IsPrivate()) return Error("key material is not a private key");
  if (key->IsLocked()) {
    if (!key->Unlock(SecureBytes(passphrase))) {
      return Error("wrong passphrase or unable to unlock key");
    }
  }
  key->WarmUp();
  std::string fp = key->Fingerprint();

  unlocked_ = std::move(key);
  fp_ = std::move(fp);
  gpg_agent_ready_ = false;
  return Ok();
}

void SetDecryptGateForTest(std::function<void()> gate) {
  std::lock_guard lock(decrypt_gate_mu);
  decrypt_gate = gate ? std::make_shared<const std::function<void()>>(std::move(gate)) : nullptr;
}

Result<OwnKey> Keyring::OwnPublicKey() {
  const KeySource source = Source();
  std::shared_ptr<OpenPGPKey> key;
  std::string gpg_fingerprint;
  std::string path;
  {
    // As for a decryption: the state is copied under the lock, a gpg run or
    // a file read happens without it.
    std::lock_guard lock(mu_);
    key = unlocked_;
    gpg_fingerprint = gpg_fingerprint_;
    path = path_;
  }
  if (key) {
    auto armored = key->PublicArmored();
    if (!armored) return armored.error();
    return OwnKey{key->Fingerprint(), *std::move(armored)};
  }
  if (source == kKeySourceGPG) {
    if (gpg_fingerprint.empty()) return Error("no GnuPG key is configured");
    auto armored = ExportGPGPublicKeyArmored(gpg_fingerprint);
    if (!armored) return Wrap("export the public key from GnuPG", armored.error());
    auto fp = NormalizeFingerprint(gpg_fingerprint);
    return OwnKey{fp ? *fp : std::string(), *std::move(armored)};
  }
  if (path.empty()) return Error("secret key file is not configured");
  auto bytes = readKeyFile(path);
  if (!bytes) return Wrap("cannot read secret key file", bytes.error());
  auto parsed = OpenPGPKey::Parse(bytes->view());
  if (!parsed) return Wrap("invalid secret key", parsed.error());
  auto armored = (*parsed)->PublicArmored();
  if (!armored) return armored.error();
  return OwnKey{(*parsed)->Fingerprint(), *std::move(armored)};
}

Result<std::string> Keyring::Decrypt(std::string_view armored, std::stop_token stop) const {
  std::shared_ptr<OpenPGPKey> key;
  std::string gpg_fingerprint;
  bool agent = false;
  {
    // Only the state is copied under the lock; the decryption runs without
    // it and keeps its own reference to the key.
    std::lock_guard lock(mu_);
    key = unlocked_;
    gpg_fingerprint = gpg_fingerprint_;
    agent = gpg_agent_ready_;
  }
  passDecryptGate();
  if (!key && !agent) return Error("secret key is locked — unlock it first");
  if (armored.find("-----BEGIN PGP MESSAGE-----") == std::string_view::npos) {
    return Error("message is not an armored OpenPGP encrypted message");
  }
  if (armored.size() > kMaxCiphertextBytes) {
    return Error("ciphertext exceeds size limit (" + std::to_string(kMaxCiphertextBytes / 1024) +
                 " KiB)");
  }
  if (Status shape = CheckMessageShape(armored); !shape) return shape.error();
  if (!key) return DecryptWithGPG(armored, gpg_fingerprint, std::move(stop));
  return key->Decrypt(armored, kMaxPlaintextBytes);
}

}  // namespace zelvo::crypto
