#include "crypto/openpgp_key.h"

#include <string.h>

#include "crypto/limits.h"

namespace zelvo::crypto {

namespace {

// Collects decrypted output up to a limit. Past it the write fails, which
// stops the library at once instead of inflating a compressed message.
struct PlaintextSink {
  std::string text;
  std::size_t limit = 0;
  bool overflow = false;

  static bool Write(void* ctx, const void* buf, size_t len) {
    auto* sink = static_cast<PlaintextSink*>(ctx);
    if (sink->text.size() + len > sink->limit) {
      sink->overflow = true;
      return false;
    }
    sink->text.append(static_cast<const char*>(buf), len);
    return true;
  }
};

constexpr std::string_view kArmorBegin = "-----BEGIN PGP MESSAGE-----";

}  // namespace

Result<std::unique_ptr<OpenPGPKey>> OpenPGPKey::Parse(std::string_view bytes) {
  auto ffi = rnp::NewFfi();
  if (!ffi) return ffi.error();
  std::unique_ptr<OpenPGPKey> key(new OpenPGPKey(std::move(*ffi)));
  if (auto st = rnp::ImportFirstKey(key->ffi_.get(), bytes,
                                    RNP_LOAD_SAVE_PUBLIC_KEYS | RNP_LOAD_SAVE_SECRET_KEYS);
      !st) {
    return st.error();
  }
  return key;
}

OpenPGPKey::~OpenPGPKey() { wipe(); }

Result<std::string> OpenPGPKey::PublicArmored() const {
  std::lock_guard lock(mu_);
  const rnp::Key primary = rnp::PrimaryKey(ffi_.get());
  if (!primary) return Error("the key file holds no primary key");
  rnp_output_t raw = nullptr;
  if (rnp_result_t rc = rnp_output_to_memory(&raw, 0); rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  const rnp::Output out(raw);
  if (rnp_result_t rc =
          rnp_key_export(primary.get(), out.get(),
                         RNP_KEY_EXPORT_PUBLIC | RNP_KEY_EXPORT_SUBKEYS | RNP_KEY_EXPORT_ARMORED);
      rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  uint8_t* buf = nullptr;
  size_t len = 0;
  if (rnp_result_t rc = rnp_output_memory_get_buf(out.get(), &buf, &len, false);
      rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  return std::string(reinterpret_cast<const char*>(buf), len);
}

void OpenPGPKey::wipe() noexcept {
  if (!ffi_) return;
  // Locking a key clears its decrypted (or never encrypted) secret parameters.
  for (auto& key : rnp::AllKeys(ffi_.get())) {
    bool secret = false;
    if (rnp_key_have_secret(key.get(), &secret) == RNP_SUCCESS && secret) rnp_key_lock(key.get());
  }
  rnp_unload_keys(ffi_.get(), RNP_KEY_UNLOAD_PUBLIC | RNP_KEY_UNLOAD_SECRET);
  ffi_.reset();
}

bool OpenPGPKey::IsPrivate() const {
  std::lock_guard lock(mu_);
  for (auto& key : rnp::AllKeys(ffi_.get())) {
    bool secret = false;
    if (rnp_key_have_secret(key.get(), &secret) == RNP_SUCCESS && secret) return true;
  }
  return false;
}

bool OpenPGPKey::IsLocked() const {
  std::lock_guard lock(mu_);
  for (auto& key : rnp::AllKeys(ffi_.get())) {
    if (!rnp::IsPassphraseProtected(key.get())) continue;
    bool locked = true;
    if (rnp_key_is_locked(key.get(), &locked) != RNP_SUCCESS || locked) return true;
  }
  return false;
}

Status OpenPGPKey::Unlock(const SecureBytes& passphrase) {
  std::lock_guard lock(mu_);
  for (auto& key : rnp::AllKeys(ffi_.get())) {
    if (!rnp::IsPassphraseProtected(key.get())) continue;
    bool locked = true;
    if (rnp_key_is_locked(key.get(), &locked) == RNP_SUCCESS && !locked) continue;
    if (rnp_result_t rc = rnp_key_unlock(key.get(), passphrase.c_str()); rc != RNP_SUCCESS) {
      return rnp::Failure(rc);
    }
  }
  return Ok();
}

std::string OpenPGPKey::Fingerprint() const {
  std::lock_guard lock(mu_);
  rnp::Key primary = rnp::PrimaryKey(ffi_.get());
  char* raw = nullptr;
  if (!primary || rnp_key_get_fprint(primary.get(), &raw) != RNP_SUCCESS) return {};
  rnp::Buffer hex(raw);
  std::string fp(hex.get());
  for (char& c : fp) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return fp;
}

void OpenPGPKey::WarmUp() {
  static constexpr std::string_view kProbe = "warm-up";
  std::lock_guard lock(mu_);
  for (auto& key : rnp::AllKeys(ffi_.get())) {
    if (!rnp::HasSecretMaterial(key.get()) || !rnp::CanEncrypt(key.get())) continue;
    auto in = rnp::InputFromMemory(kProbe);
    rnp_output_t raw_out = nullptr;
    if (!in || rnp_output_to_memory(&raw_out, 0) != RNP_SUCCESS) continue;
    rnp::Output out(raw_out);
    rnp_op_encrypt_t raw_op = nullptr;
    if (rnp_op_encrypt_create(&raw_op, ffi_.get(), in->get(), out.get()) != RNP_SUCCESS) continue;
    rnp::OpEncrypt op(raw_op);
    if (rnp_op_encrypt_add_recipient(op.get(), key.get()) != RNP_SUCCESS ||
        rnp_op_encrypt_execute(op.get()) != RNP_SUCCESS) {
      continue;
    }
    uint8_t* buf = nullptr;
    size_t len = 0;
    if (rnp_output_memory_get_buf(out.get(), &buf, &len, false) != RNP_SUCCESS) continue;
    auto cipher = rnp::InputFromMemory(std::string_view(reinterpret_cast<char*>(buf), len));
    rnp_output_t raw_plain = nullptr;
    if (!cipher || rnp_output_to_null(&raw_plain) != RNP_SUCCESS) continue;
    rnp::Output plain(raw_plain);
    rnp_decrypt(ffi_.get(), cipher->get(), plain.get());
  }
}

Result<std::string> OpenPGPKey::Decrypt(std::string_view armored, std::size_t max_plaintext) const {
  // Text before the armor (a pasted preface, say) is not part of the message.
  if (auto at = armored.find(kArmorBegin); at != std::string_view::npos) {
    armored.remove_prefix(at);
  }
  std::lock_guard lock(mu_);
  auto in = rnp::InputFromMemory(armored);
  if (!in) return Wrap("decrypt setup failed", in.error());
  PlaintextSink sink;
  sink.limit = max_plaintext;
  rnp_output_t raw_out = nullptr;
  if (rnp_result_t rc = rnp_output_to_callback(&raw_out, &PlaintextSink::Write, nullptr, &sink);
      rc != RNP_SUCCESS) {
    return Wrap("decrypt setup failed", rnp::Failure(rc));
  }
  rnp::Output out(raw_out);
  // The verify operation decrypts too, and unlike the plain decryption call it
  // tells how the data was protected: a message without an integrity check
  // (old CFB encryption, no MDC) can be altered unnoticed, and a bare literal
  // packet was never encrypted at all. Neither is accepted as a message.
  rnp_op_verify_t raw_op = nullptr;
  if (rnp_result_t rc = rnp_op_verify_create(&raw_op, ffi_.get(), in->get(), out.get());
      rc != RNP_SUCCESS) {
    return Wrap("decrypt setup failed", rnp::Failure(rc));
  }
  rnp::OpVerify op(raw_op);
  // Signatures are not checked: a message signed by a key we lack still reads.
  if (rnp_result_t rc = rnp_op_verify_set_flags(op.get(), RNP_VERIFY_IGNORE_SIGS_ON_DECRYPT);
      rc != RNP_SUCCESS) {
    return Wrap("decrypt setup failed", rnp::Failure(rc));
  }
  rnp_result_t rc = rnp_op_verify_execute(op.get());
  if (sink.overflow) {
    ::explicit_bzero(sink.text.data(), sink.text.size());
    if (max_plaintext == kMaxPlaintextBytes) return Error(std::string(kPlaintextTooLarge));
    return Error("plaintext exceeds size limit (" + std::to_string(max_plaintext / 1024) + " KiB)");
  }
  auto refuse = [&](Error why) {
    ::explicit_bzero(sink.text.data(), sink.text.size());
    return Wrap("decryption failed — wrong key or corrupt message", std::move(why));
  };
  if (rc != RNP_SUCCESS) return refuse(rnp::Failure(rc));
  char* raw_mode = nullptr;
  bool valid = false;
  if (rnp_result_t prc = rnp_op_verify_get_protection_info(op.get(), &raw_mode, nullptr, &valid);
      prc != RNP_SUCCESS) {
    return refuse(rnp::Failure(prc));
  }
  rnp::Buffer mode(raw_mode);
  if (mode == nullptr || std::string_view(mode.get()) == "none") {
    return refuse(Error("message is not encrypted"));
  }
  if (!valid) return refuse(Error("message is not integrity protected"));
  return std::move(sink.text);
}

}  // namespace zelvo::crypto
