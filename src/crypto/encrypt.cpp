/*
 * Encrypts a plaintext to one recipient with librnp, working in memory throughout. The
 * two-argument form passes an empty fingerprint to the full one, which loads the key block into a
 * fresh rnp context, picks the recipient, writes binary packets and then armors those in a second
 * pass. The context, input and output handles are shared by the later steps, so they must outlive
 * the operation.
 */
#include "crypto/encrypt.h"

#include "crypto/limits.h"
#include "crypto/rnp_handles.h"

namespace zelvo::crypto {

namespace {

// Integer division gives whole KiB: a limit of 131072 bytes reads "128 KiB", and one that is no
// multiple of 1024 would be rounded down.
Error tooLarge(std::string_view what, std::size_t limit) {
  return Error(std::string(what) + " exceeds size limit (" + std::to_string(limit / 1024) +
               " KiB)");
}

}  // namespace

Result<std::string> EncryptToArmored(std::string_view public_key, std::string_view plaintext) {
  return EncryptToArmored(public_key, plaintext, {});
}

Result<std::string> EncryptToArmored(std::string_view public_key, std::string_view plaintext,
                                     std::string_view expected_fingerprint) {
  // Sizes first: oversized input is refused before any parsing.
  if (plaintext.size() > kMaxPlaintextBytes) return tooLarge("plaintext", kMaxPlaintextBytes);
  if (public_key.size() > kMaxPublicKeyBytes) return Error("public key exceeds size limit");

  auto ffi = rnp::NewFfi();
  if (!ffi) return Wrap("invalid recipient public key", ffi.error());
  rnp::Key recipient;
  if (expected_fingerprint.empty()) {
    if (auto st = rnp::ImportFirstKey(ffi->get(), public_key, RNP_LOAD_SAVE_PUBLIC_KEYS); !st) {
      return Wrap("invalid recipient public key", st.error());
    }
    recipient = rnp::PrimaryKey(ffi->get());
  } else {
    // Every key of the block is read, so that a second certificate cannot
    // hide behind the first.
    if (auto st = rnp::ImportPublicKeys(ffi->get(), public_key); !st) {
      return Wrap("invalid recipient public key", st.error());
    }
    auto only = rnp::OnlyCertificate(ffi->get());
    if (!only) return Wrap("invalid recipient public key", only.error());
    // The comparison is exact, so a lower-case or spaced expected fingerprint counts as a changed
    // key.
    if (const std::string fp = rnp::Fingerprint(only->get()); fp != expected_fingerprint) {
      return Error("recipient key changed: expected " + std::string(expected_fingerprint) +
                   ", got " + fp);
    }
    recipient = *std::move(only);
  }
  // One key able to encrypt now is enough, since a primary key that only signs commonly leaves
  // encryption to a subkey.
  bool usable = false;
  for (const auto& key : rnp::AllKeys(ffi->get())) usable = usable || rnp::CanEncryptNow(key.get());
  if (!usable) return Wrap("encrypt setup failed", Error("the key has no usable encryption key"));

  auto in = rnp::InputFromMemory(plaintext);
  if (!in) return Wrap("encrypt setup failed", in.error());
  rnp_output_t raw_out = nullptr;
  // Zero sets no cap on the output's memory, so the result's size is checked only at the end.
  if (rnp_result_t rc = rnp_output_to_memory(&raw_out, 0); rc != RNP_SUCCESS) {
    return Wrap("encrypt setup failed", rnp::Failure(rc));
  }
  rnp::Output binary(raw_out);
  rnp_op_encrypt_t raw_op = nullptr;
  if (rnp_result_t rc = rnp_op_encrypt_create(&raw_op, ffi->get(), in->get(), binary.get());
      rc != RNP_SUCCESS) {
    return Wrap("encrypt setup failed", rnp::Failure(rc));
  }
  // Declared after the context, input and output, the operation is destroyed before them on each
  // return.
  rnp::OpEncrypt op(raw_op);
  // All four calls run, in order, before the loop looks at the first result; the earliest failure
  // is the one reported.
  for (rnp_result_t rc : {rnp_op_encrypt_add_recipient(op.get(), recipient.get()),
                          rnp_op_encrypt_set_cipher(op.get(), RNP_ALGNAME_AES_256),
                          rnp_op_encrypt_set_hash(op.get(), RNP_ALGNAME_SHA256),
                          rnp_op_encrypt_set_compression(op.get(), "ZLIB", 6)}) {
    if (rc != RNP_SUCCESS) return Wrap("encrypt setup failed", rnp::Failure(rc));
  }
  if (rnp_result_t rc = rnp_op_encrypt_execute(op.get()); rc != RNP_SUCCESS) {
    return Wrap("encryption failed", rnp::Failure(rc));
  }

  // With the last argument false, rnp lends its own buffer instead of a copy: `buf` is valid only
  // while `binary` lives.
  uint8_t* buf = nullptr;
  size_t len = 0;
  if (rnp_result_t rc = rnp_output_memory_get_buf(binary.get(), &buf, &len, false);
      rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  auto packets = rnp::InputFromMemory(std::string_view(reinterpret_cast<char*>(buf), len));
  if (!packets) return packets.error();
  rnp_output_t raw_armored = nullptr;
  if (rnp_result_t rc = rnp_output_to_memory(&raw_armored, 0); rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  rnp::Output armored_out(raw_armored);
  if (rnp_result_t rc = rnp_enarmor(packets->get(), armored_out.get(), "message");
      rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  if (rnp_result_t rc = rnp_output_memory_get_buf(armored_out.get(), &buf, &len, false);
      rc != RNP_SUCCESS) {
    return rnp::Failure(rc);
  }
  // `buf` now points into `armored_out`, so the bytes are copied before that handle goes away.
  std::string armored(reinterpret_cast<char*>(buf), len);

  // The limit covers the armored text, where 3 bytes become 4 characters: 128 KiB that does not
  // compress grows to about 171 KiB plus line breaks and headers, still under 256 KiB.
  if (armored.size() > kMaxEncryptedBytes) return tooLarge("encrypted message", kMaxEncryptedBytes);
  if (armored.find("-----BEGIN PGP MESSAGE-----") == std::string::npos) {
    return Error("encryption did not produce armored OpenPGP message");
  }
  return armored;
}

}  // namespace zelvo::crypto
