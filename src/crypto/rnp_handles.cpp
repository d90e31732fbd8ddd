#include "crypto/rnp_handles.h"

#include <cstring>

namespace zelvo::crypto::rnp {

namespace {

std::string protectionType(rnp_key_handle_t key) {
  char* raw = nullptr;
  if (rnp_key_get_protection_type(key, &raw) != RNP_SUCCESS) return {};
  Buffer type(raw);
  return type ? std::string(type.get()) : std::string();
}

}  // namespace

Error Failure(rnp_result_t rc) { return Error(rnp_result_to_string(rc)); }

Result<Ffi> NewFfi() {
  rnp_ffi_t raw = nullptr;
  if (rnp_result_t rc = rnp_ffi_create(&raw, RNP_KEYSTORE_GPG, RNP_KEYSTORE_GPG);
      rc != RNP_SUCCESS) {
    return Failure(rc);
  }
  return Ffi(raw);
}

Result<Input> InputFromMemory(std::string_view bytes) {
  rnp_input_t raw = nullptr;
  if (bytes.empty()) {
    // The library refuses a memory input of no bytes ("Buffer too short"),
    // yet an empty message is a message: a reader that ends at once.
    static constexpr auto kAtEnd = [](void*, void*, size_t, size_t* read) {
      *read = 0;
      return true;
    };
    if (rnp_result_t rc = rnp_input_from_callback(&raw, kAtEnd, nullptr, nullptr);
        rc != RNP_SUCCESS) {
      return Failure(rc);
    }
    return Input(raw);
  }
  rnp_result_t rc = rnp_input_from_memory(&raw, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size(), /*do_copy=*/false);
  if (rc != RNP_SUCCESS) return Failure(rc);
  return Input(raw);
}

Status ImportFirstKey(rnp_ffi_t ffi, std::string_view bytes, uint32_t flags) {
  if (bytes.empty()) return Error("no OpenPGP key found");
  auto input = InputFromMemory(bytes);
  if (!input) return input.error();
  rnp_result_t rc = rnp_import_keys(ffi, input->get(), flags | RNP_LOAD_SAVE_SINGLE, nullptr);
  if (rc == RNP_ERROR_EOF) return Error("no OpenPGP key found");
  if (rc != RNP_SUCCESS) {
    // The library's code alone ("Bad state") would not tell the user much.
    return Error(std::string("not a readable OpenPGP key (") + rnp_result_to_string(rc) + ")");
  }
  if (!PrimaryKey(ffi)) return Error("no OpenPGP key found");
  return Ok();
}

std::vector<Key> AllKeys(rnp_ffi_t ffi) {
  std::vector<Key> keys;
  rnp_identifier_iterator_t raw = nullptr;
  if (rnp_identifier_iterator_create(ffi, &raw, "fingerprint") != RNP_SUCCESS) return keys;
  IdentifierIterator it(raw);
  const char* id = nullptr;
  while (rnp_identifier_iterator_next(it.get(), &id) == RNP_SUCCESS && id != nullptr) {
    rnp_key_handle_t key = nullptr;
    if (rnp_locate_key(ffi, "fingerprint", id, &key) == RNP_SUCCESS && key != nullptr) {
      keys.emplace_back(key);
    }
  }
  return keys;
}

Status ImportPublicKeys(rnp_ffi_t ffi, std::string_view bytes) {
  if (bytes.empty()) return Error("no OpenPGP key found");
  auto input = InputFromMemory(bytes);
  if (!input) return input.error();
  rnp_result_t rc = rnp_import_keys(ffi, input->get(), RNP_LOAD_SAVE_PUBLIC_KEYS, nullptr);
  if (rc == RNP_ERROR_EOF) return Error("no OpenPGP key found");
  if (rc != RNP_SUCCESS) {
    return Error(std::string("not a readable OpenPGP key (") + rnp_result_to_string(rc) + ")");
  }
  return Ok();
}

std::string Fingerprint(rnp_key_handle_t key) {
  char* raw = nullptr;
  if (rnp_key_get_fprint(key, &raw) != RNP_SUCCESS) return {};
  Buffer fp(raw);
  return fp ? std::string(fp.get()) : std::string();
}

Result<Key> OnlyCertificate(rnp_ffi_t ffi) {
  std::vector<Key> primaries;
  std::vector<Key> subkeys;
  for (auto& key : AllKeys(ffi)) {
    bool primary = false;
    if (rnp_key_is_primary(key.get(), &primary) != RNP_SUCCESS) continue;
    (primary ? primaries : subkeys).push_back(std::move(key));
  }
  if (primaries.empty()) return Error("no OpenPGP key found");
  if (primaries.size() > 1) {
    return Error("the key block holds " + std::to_string(primaries.size()) + " keys, not one");
  }
  const std::string own = Fingerprint(primaries.front().get());
  for (const auto& sub : subkeys) {
    // A subkey whose primary is not in the block, or is another key, has no
    // business in a recipient's certificate.
    char* raw = nullptr;
    std::string bound;
    if (rnp_key_get_primary_fprint(sub.get(), &raw) == RNP_SUCCESS) {
      Buffer fp(raw);
      if (fp) bound = fp.get();
    }
    if (bound.empty() || bound != own) return Error("the key block holds a subkey of another key");
  }
  return std::move(primaries.front());
}

Key PrimaryKey(rnp_ffi_t ffi) {
  for (auto& key : AllKeys(ffi)) {
    bool primary = false;
    if (rnp_key_is_primary(key.get(), &primary) == RNP_SUCCESS && primary) return std::move(key);
  }
  return nullptr;
}

bool CanEncrypt(rnp_key_handle_t key) {
  bool can = false;
  return rnp_key_allows_usage(key, "encrypt", &can) == RNP_SUCCESS && can;
}

bool CanEncryptNow(rnp_key_handle_t key) {
  bool valid = false;
  return CanEncrypt(key) && rnp_key_is_valid(key, &valid) == RNP_SUCCESS && valid;
}

bool HasSecretMaterial(rnp_key_handle_t key) {
  bool secret = false;
  if (rnp_key_have_secret(key, &secret) != RNP_SUCCESS || !secret) return false;
  std::string type = protectionType(key);
  return type == "None" || type == "Encrypted" || type == "Encrypted-Hashed";
}

bool IsPassphraseProtected(rnp_key_handle_t key) {
  if (!HasSecretMaterial(key)) return false;
  std::string type = protectionType(key);
  return type == "Encrypted" || type == "Encrypted-Hashed";
}

}  // namespace zelvo::crypto::rnp
