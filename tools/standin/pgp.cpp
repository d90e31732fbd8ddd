/*
 * Wraps the RNP library for making, checking and using OpenPGP keys held as armored text. Each
 * public function builds its own empty RNP context, imports the keys it was given, does its work
 * through in-memory inputs and outputs and returns plain strings, so no key survives from one call
 * to the next. RNP handles are put into the unique_ptr holders as soon as they are obtained, which
 * frees them on the early error returns too. The context is created first in each function and is
 * therefore destroyed last, after the handles that depend on it.
 */
#include "standin/pgp.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zelvo::standin::pgp {

namespace {

// RAII holders for the RNP handles used here.
struct FfiDeleter {
  void operator()(rnp_ffi_t p) const { rnp_ffi_destroy(p); }
};
struct InputDeleter {
  void operator()(rnp_input_t p) const { rnp_input_destroy(p); }
};
struct OutputDeleter {
  void operator()(rnp_output_t p) const { rnp_output_destroy(p); }
};
struct KeyDeleter {
  void operator()(rnp_key_handle_t p) const { rnp_key_handle_destroy(p); }
};
struct EncryptDeleter {
  void operator()(rnp_op_encrypt_t p) const { rnp_op_encrypt_destroy(p); }
};
struct IteratorDeleter {
  void operator()(rnp_identifier_iterator_t p) const { rnp_identifier_iterator_destroy(p); }
};
// Strings that RNP allocates for the caller have to go back through rnp_buffer_destroy, not free
// or delete.
struct BufferDeleter {
  void operator()(char* p) const { rnp_buffer_destroy(p); }
};

using Ffi = std::unique_ptr<rnp_ffi_st, FfiDeleter>;
using Input = std::unique_ptr<rnp_input_st, InputDeleter>;
using Output = std::unique_ptr<rnp_output_st, OutputDeleter>;
using Key = std::unique_ptr<rnp_key_handle_st, KeyDeleter>;
using Encrypt = std::unique_ptr<rnp_op_encrypt_st, EncryptDeleter>;
using Iterator = std::unique_ptr<rnp_identifier_iterator_st, IteratorDeleter>;
using Buffer = std::unique_ptr<char, BufferDeleter>;

Error rnpError(const std::string& what, rnp_result_t code) {
  return Error(what + ": " + rnp_result_to_string(code));
}

// "GPG" names the format of the public and the secret key store. No key ring is loaded, so the
// context knows just the keys imported or generated afterwards.
Result<Ffi> newFfi() {
  rnp_ffi_t raw = nullptr;
  if (auto rc = rnp_ffi_create(&raw, "GPG", "GPG"); rc != RNP_SUCCESS) {
    return rnpError("create OpenPGP context", rc);
  }
  return Ffi(raw);
}

// The final false tells RNP not to copy the data. The text behind the view must stay alive and
// unchanged as long as the Input is in use.
Result<Input> inputOf(std::string_view data) {
  rnp_input_t raw = nullptr;
  auto rc = rnp_input_from_memory(&raw, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                  false);
  if (rc != RNP_SUCCESS) return rnpError("read input", rc);
  return Input(raw);
}

Result<Output> memoryOutput() {
  rnp_output_t raw = nullptr;
  // A maximum size of 0 means no limit on the memory output.
  if (auto rc = rnp_output_to_memory(&raw, 0); rc != RNP_SUCCESS) {
    return rnpError("create output", rc);
  }
  return Output(raw);
}

std::string outputText(rnp_output_t out) {
  uint8_t* buf = nullptr;
  size_t len = 0;
  // With false as the last argument the buffer still belongs to the output, so the text is copied
  // into a string before the output can be destroyed.
  if (rnp_output_memory_get_buf(out, &buf, &len, false) != RNP_SUCCESS) return {};
  return std::string(reinterpret_cast<const char*>(buf), len);
}

// The flags choose whether public keys, secret keys or both are loaded. The null last argument
// declines RNP's report on the imported keys.
Status importKeys(rnp_ffi_t ffi, std::string_view data, uint32_t flags) {
  auto in = inputOf(data);
  if (!in) return in.error();
  if (auto rc = rnp_import_keys(ffi, in->get(), flags, nullptr); rc != RNP_SUCCESS) {
    return rnpError("import key", rc);
  }
  return Ok();
}

// Fingerprints of every primary key in the context.
std::vector<std::string> primaryFingerprints(rnp_ffi_t ffi) {
  std::vector<std::string> out;
  rnp_identifier_iterator_t raw = nullptr;
  if (rnp_identifier_iterator_create(ffi, &raw, "fingerprint") != RNP_SUCCESS) return out;
  Iterator it(raw);
  // Owned by the iterator and overwritten by its next step: it must not be freed, and it is copied
  // when it is added to the list.
  const char* id = nullptr;
  // RNP reports the end of the list as success with a null identifier, hence both tests.
  while (rnp_identifier_iterator_next(it.get(), &id) == RNP_SUCCESS && id != nullptr) {
    rnp_key_handle_t k = nullptr;
    if (rnp_locate_key(ffi, "fingerprint", id, &k) != RNP_SUCCESS || k == nullptr) continue;
    Key key(k);
    // Subkeys have fingerprints of their own and turn up in this walk. Without this test a single
    // key with one subkey would count as two keys.
    bool primary = false;
    if (rnp_key_is_primary(key.get(), &primary) == RNP_SUCCESS && primary) out.emplace_back(id);
  }
  return out;
}

Result<Key> locate(rnp_ffi_t ffi, const std::string& fingerprint) {
  rnp_key_handle_t k = nullptr;
  // An unknown fingerprint is not an RNP error: the call succeeds and leaves the handle null.
  if (rnp_locate_key(ffi, "fingerprint", fingerprint.c_str(), &k) != RNP_SUCCESS || k == nullptr) {
    return Error("key not found");
  }
  return Key(k);
}

// Subkeys are always included. The caller's flag picks the public or the secret half; without the
// subkeys, an exported pair could neither encrypt nor decrypt, as its primary key only signs.
Result<std::string> exportKey(rnp_key_handle_t key, uint32_t flags) {
  auto out = memoryOutput();
  if (!out) return out.error();
  auto rc =
      rnp_key_export(key, out->get(), flags | RNP_KEY_EXPORT_ARMORED | RNP_KEY_EXPORT_SUBKEYS);
  if (rc != RNP_SUCCESS) return rnpError("export key", rc);
  return outputText(out->get());
}

// True when the key or one of its subkeys may encrypt and is usable now.
bool canEncrypt(rnp_ffi_t ffi, rnp_key_handle_t primary) {
  auto usable = [](rnp_key_handle_t k) {
    bool allows = false, revoked = false, expired = false;
    rnp_key_allows_usage(k, "encrypt", &allows);
    rnp_key_is_revoked(k, &revoked);
    rnp_key_is_expired(k, &expired);
    return allows && !revoked && !expired;
  };
  (void)ffi;
  // A revoked or expired primary key rules out its subkeys as well, so it is checked before them.
  bool revoked = false, expired = false;
  rnp_key_is_revoked(primary, &revoked);
  rnp_key_is_expired(primary, &expired);
  if (revoked || expired) return false;
  if (usable(primary)) return true;
  size_t n = 0;
  rnp_key_get_subkey_count(primary, &n);
  for (size_t i = 0; i < n; ++i) {
    rnp_key_handle_t s = nullptr;
    if (rnp_key_get_subkey_at(primary, i, &s) != RNP_SUCCESS || s == nullptr) continue;
    // Takes over the handle, so each subkey is released at the end of its turn, also on the early
    // return.
    Key sub(s);
    if (usable(sub.get())) return true;
  }
  return false;
}

}  // namespace

Result<KeyPair> GenerateKeyPair(const std::string& user_id) {
  auto ffi = newFfi();
  if (!ffi) return ffi.error();
  rnp_key_handle_t k = nullptr;
  // The null password leaves the secret key unprotected, which Decrypt relies on because it
  // supplies no password.
  if (auto rc = rnp_generate_key_25519(ffi->get(), user_id.c_str(), nullptr, &k);
      rc != RNP_SUCCESS) {
    return rnpError("generate key", rc);
  }
  Key key(k);
  char* fp = nullptr;
  if (auto rc = rnp_key_get_fprint(key.get(), &fp); rc != RNP_SUCCESS) {
    return rnpError("read fingerprint", rc);
  }
  KeyPair pair;
  // The temporary Buffer lives until the end of this statement, long enough for the fingerprint to
  // be copied before RNP's memory is freed.
  pair.fingerprint = Buffer(fp).get();
  auto pub = exportKey(key.get(), RNP_KEY_EXPORT_PUBLIC);
  if (!pub) return pub.error();
  auto sec = exportKey(key.get(), RNP_KEY_EXPORT_SECRET);
  if (!sec) return sec.error();
  pair.public_armored = std::move(*pub);
  pair.secret_armored = std::move(*sec);
  return pair;
}

Result<PublicKeyInfo> InspectPublicKey(std::string_view armored) {
  auto ffi = newFfi();
  if (!ffi) return ffi.error();
  // Secret keys are imported on purpose, so that the count below can detect them and refuse the
  // upload with a clear message.
  if (!importKeys(ffi->get(), armored, RNP_LOAD_SAVE_PUBLIC_KEYS | RNP_LOAD_SAVE_SECRET_KEYS)) {
    return Error("not a valid OpenPGP public key");
  }
  size_t secrets = 0;
  rnp_get_secret_key_count(ffi->get(), &secrets);
  if (secrets != 0) return Error("upload the public key only, never the secret key");
  auto primaries = primaryFingerprints(ffi->get());
  if (primaries.empty()) return Error("not a valid OpenPGP public key");
  if (primaries.size() > 1) return Error("upload exactly one public key");
  auto key = locate(ffi->get(), primaries[0]);
  if (!key) return key.error();
  if (!canEncrypt(ffi->get(), key->get())) return Error("key has no usable encryption key");
  PublicKeyInfo info;
  info.fingerprint = primaries[0];
  // A key without user ids is not refused; the caller just learns of it through has_user_ids.
  size_t uids = 0;
  rnp_key_get_uid_count(key->get(), &uids);
  info.has_user_ids = uids > 0;
  return info;
}

Result<std::string> EncryptTo(std::string_view public_armored, std::string_view plaintext) {
  auto ffi = newFfi();
  if (!ffi) return ffi.error();
  if (auto st = importKeys(ffi->get(), public_armored, RNP_LOAD_SAVE_PUBLIC_KEYS); !st) {
    return st.error();
  }
  auto primaries = primaryFingerprints(ffi->get());
  // Refuses to guess a recipient when the armored text holds several keys or none.
  if (primaries.size() != 1) return Error("encrypt: expected exactly one public key");
  auto key = locate(ffi->get(), primaries[0]);
  if (!key) return key.error();
  auto in = inputOf(plaintext);
  if (!in) return in.error();
  auto out = memoryOutput();
  if (!out) return out.error();
  rnp_op_encrypt_t raw = nullptr;
  if (auto rc = rnp_op_encrypt_create(&raw, ffi->get(), in->get(), out->get()); rc != RNP_SUCCESS) {
    return rnpError("encrypt", rc);
  }
  Encrypt op(raw);
  // RNP picks the key's encryption subkey for a primary key.
  if (auto rc = rnp_op_encrypt_add_recipient(op.get(), key->get()); rc != RNP_SUCCESS) {
    return rnpError("encrypt", rc);
  }
  rnp_op_encrypt_set_armor(op.get(), true);
  // Readable by every OpenPGP implementation, gpg 2.2 included.
  rnp_op_encrypt_set_aead(op.get(), "None");
  if (auto rc = rnp_op_encrypt_execute(op.get()); rc != RNP_SUCCESS) {
    return rnpError("encrypt", rc);
  }
  // The operation works on the output, so it is released before the output is finished and read.
  op.reset();
  rnp_output_finish(out->get());
  return outputText(out->get());
}

Result<std::string> Decrypt(std::string_view secret_armored, std::string_view ciphertext) {
  auto ffi = newFfi();
  if (!ffi) return ffi.error();
  // No password provider is set on the context, so a password-protected secret key makes the
  // decryption fail instead of prompting.
  if (auto st = importKeys(ffi->get(), secret_armored,
                           RNP_LOAD_SAVE_PUBLIC_KEYS | RNP_LOAD_SAVE_SECRET_KEYS);
      !st) {
    return st.error();
  }
  auto in = inputOf(ciphertext);
  if (!in) return in.error();
  auto out = memoryOutput();
  if (!out) return out.error();
  if (auto rc = rnp_decrypt(ffi->get(), in->get(), out->get()); rc != RNP_SUCCESS) {
    return rnpError("decrypt", rc);
  }
  return outputText(out->get());
}

}  // namespace zelvo::standin::pgp
