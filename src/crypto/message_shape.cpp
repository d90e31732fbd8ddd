#include "crypto/message_shape.h"

#include <rnp/rnp.h>

#include <cstdint>

#include "crypto/rnp_handles.h"

namespace zelvo::crypto {
namespace {

constexpr std::string_view kArmorBegin = "-----BEGIN PGP MESSAGE-----";

// Packet tags of encrypted data: symmetrically encrypted (no integrity
// check), integrity protected, and AEAD.
constexpr bool isEncryptedData(int tag) { return tag == 9 || tag == 18 || tag == 20; }

// One packet header read from `in` at `at`. For a partial body length, `len`
// is the first chunk and `partial` is set.
struct Header {
  int tag = 0;
  uint64_t len = 0;
  bool partial = false;
  bool indeterminate = false;  // old format: runs to the end of the input
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool done() const { return at_ >= in_.size(); }
  size_t at() const { return at_; }
  bool skip(uint64_t n) {
    if (n > in_.size() - at_) return false;
    at_ += static_cast<size_t>(n);
    return true;
  }
  bool byte(unsigned* b) {
    if (done()) return false;
    *b = static_cast<unsigned char>(in_[at_++]);
    return true;
  }
  bool bigEndian(int n, uint64_t* v) {
    *v = 0;
    for (int i = 0; i < n; ++i) {
      unsigned b = 0;
      if (!byte(&b)) return false;
      *v = (*v << 8) | b;
    }
    return true;
  }
  // A new-format body length (also the length of each later chunk).
  bool newLength(uint64_t* len, bool* partial) {
    unsigned b0 = 0;
    if (!byte(&b0)) return false;
    *partial = false;
    if (b0 < 192) {
      *len = b0;
    } else if (b0 < 224) {
      unsigned b1 = 0;
      if (!byte(&b1)) return false;
      *len = ((uint64_t{b0} - 192) << 8) + b1 + 192;
    } else if (b0 == 255) {
      return bigEndian(4, len);
    } else {
      *len = uint64_t{1} << (b0 & 0x1f);
      *partial = true;
    }
    return true;
  }
  bool header(Header* h) {
    unsigned b = 0;
    if (!byte(&b) || (b & 0x80) == 0) return false;
    if ((b & 0x40) != 0) {
      h->tag = static_cast<int>(b & 0x3f);
      return newLength(&h->len, &h->partial);
    }
    h->tag = static_cast<int>((b >> 2) & 0xf);
    switch (b & 3) {
      case 0:
        return bigEndian(1, &h->len);
      case 1:
        return bigEndian(2, &h->len);
      case 2:
        return bigEndian(4, &h->len);
      default:
        h->indeterminate = true;
        return true;
    }
  }
  // The body of a packet whose header is `h`, chunk by chunk.
  bool body(const Header& h) {
    if (h.indeterminate) return skip(in_.size() - at_);
    uint64_t len = h.len;
    bool partial = h.partial;
    for (;;) {
      if (!skip(len)) return false;
      if (!partial) return true;
      if (!newLength(&len, &partial)) return false;
    }
  }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

}  // namespace

Status CheckMessageShape(std::string_view armored) {
  if (auto begin = armored.find(kArmorBegin); begin != std::string_view::npos) {
    armored.remove_prefix(begin);
  }
  auto in = rnp::InputFromMemory(armored);
  if (!in) return Ok();
  rnp_output_t raw_out = nullptr;
  if (rnp_output_to_memory(&raw_out, 0) != RNP_SUCCESS) return Ok();
  rnp::Output out(raw_out);
  if (rnp_dearmor(in->get(), out.get()) != RNP_SUCCESS) return Ok();
  uint8_t* buf = nullptr;
  size_t len = 0;
  if (rnp_output_memory_get_buf(out.get(), &buf, &len, false) != RNP_SUCCESS) return Ok();
  Reader r(std::string_view(reinterpret_cast<const char*>(buf), len));
  while (!r.done()) {
    Header h;
    if (!r.header(&h) || !r.body(h)) return Ok();
    if (isEncryptedData(h.tag)) {
      if (!r.done()) return Error(std::string(kDataAfterEncryptedPart));
      return Ok();
    }
  }
  return Ok();
}

}  // namespace zelvo::crypto
