// Owners for RNP's C handles, and the few RNP steps every OpenPGP operation
// here shares.
//
// The library writes a diagnostic line to standard error when an operation
// fails (a wrong key, a corrupt message), and this build of it offers no way
// to switch that off: whoever owns the terminal keeps descriptor 2 off it.
#pragma once

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/result.h"

namespace zelvo::crypto::rnp {

template <typename H, rnp_result_t (*Destroy)(H)>
struct Destroyer {
  void operator()(H h) const noexcept {
    if (h != nullptr) Destroy(h);
  }
};

template <typename H, rnp_result_t (*Destroy)(H)>
using Handle = std::unique_ptr<std::remove_pointer_t<H>, Destroyer<H, Destroy>>;

using Ffi = Handle<rnp_ffi_t, rnp_ffi_destroy>;
using Input = Handle<rnp_input_t, rnp_input_destroy>;
using Output = Handle<rnp_output_t, rnp_output_destroy>;
using Key = Handle<rnp_key_handle_t, rnp_key_handle_destroy>;
using OpEncrypt = Handle<rnp_op_encrypt_t, rnp_op_encrypt_destroy>;
using OpVerify = Handle<rnp_op_verify_t, rnp_op_verify_destroy>;
using IdentifierIterator = Handle<rnp_identifier_iterator_t, rnp_identifier_iterator_destroy>;

// A string the library allocated.
struct BufferDeleter {
  void operator()(char* p) const noexcept { rnp_buffer_destroy(p); }
};
using Buffer = std::unique_ptr<char, BufferDeleter>;

// The library's text for a result code ("Bad format").
Error Failure(rnp_result_t rc);

// A fresh, empty library context holding OpenPGP (GnuPG format) keys.
Result<Ffi> NewFfi();

// Reads from `bytes` without copying; `bytes` must outlive the input.
Result<Input> InputFromMemory(std::string_view bytes);

// Imports the first key (a primary key with its subkeys) found in `bytes`,
// armored or binary. `flags` chooses public and/or secret parts.
Status ImportFirstKey(rnp_ffi_t ffi, std::string_view bytes, uint32_t flags);

// Every key in the context, primary keys before their subkeys.
std::vector<Key> AllKeys(rnp_ffi_t ffi);

// Imports every public key found in `bytes`, armored or binary; secret parts
// are not read.
Status ImportPublicKeys(rnp_ffi_t ffi, std::string_view bytes);

// The first primary key in the context, or null.
Key PrimaryKey(rnp_ffi_t ffi);

// The context's only certificate: its one primary key, with no subkey in the
// context bound to any other primary. The error says what else was found.
Result<Key> OnlyCertificate(rnp_ffi_t ffi);

// A key's own fingerprint, upper-case hexadecimal; empty when unreadable.
std::string Fingerprint(rnp_key_handle_t key);

// Whether the key can encrypt, and whether it holds usable secret material
// protected by a passphrase (GnuPG stubs and smart-card keys hold none).
bool CanEncrypt(rnp_key_handle_t key);
// Can encrypt and is valid now (not expired, not revoked).
bool CanEncryptNow(rnp_key_handle_t key);
bool HasSecretMaterial(rnp_key_handle_t key);
bool IsPassphraseProtected(rnp_key_handle_t key);

}  // namespace zelvo::crypto::rnp
