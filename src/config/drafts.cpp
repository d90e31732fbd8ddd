/*
 * Stores drafts in one file per slot and defines a plain-text form for a draft. EncodeDraft and
 * DecodeDraft handle that text alone; DraftStore takes and returns armored text and doesn't look
 * inside it. A slot becomes a file name through a keyed hash whose key lies in the same directory,
 * so Save, Load and Remove agree on a path as long as that key stays the same. Of these three,
 * Save alone makes the key; without one, Load finds no draft and Remove has nothing to do.
 */
#include "config/drafts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/file_write.h"
#include "platform/user_dirs.h"
#include "util/errno_text.h"
#include "util/fd.h"

namespace zelvo::config {

namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr size_t kNamingKeyBytes = 32;
constexpr size_t kNameBytes = 16;
constexpr std::string_view kMagic = "zelvo-draft 1\n";

std::string hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0xF]);
  }
  return out;
}

Error sysError(std::string_view op, const std::string& path, int code) {
  return Error::WithPayload(std::string(op) + " " + path + ": " + ErrnoText(code),
                            platform::SysError{std::string(op), path, code});
}

// Takes the next line of `rest` (without its line feed); false when there is
// no line feed left.
bool nextLine(std::string_view& rest, std::string_view& line) {
  const size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return false;
  line = rest.substr(0, nl);
  rest.remove_prefix(nl + 1);
  return true;
}

}  // namespace

std::string DraftSlotReply(std::string_view senderHash) {
  // The prefixes keep a sender hash and a fingerprint with equal text apart. Slots feed the file
  // name's hash, so a changed spelling would no longer find drafts saved before.
  return "reply:" + std::string(senderHash);
}
std::string DraftSlotTo(std::string_view fingerprint) { return "to:" + std::string(fingerprint); }
std::string DraftSlotNew() { return "new"; }

SecureBytes EncodeDraft(std::string_view slot, const Time& saved, std::string_view body) {
  SecureBytes out;
  out.append(kMagic);
  // The slot must be non-empty and free of line feeds, or DecodeDraft can't read it back. The body
  // comes last and needs no escaping: slot "new", time 1700000000 and body "Hi" give the mark,
  // then new, 1700000000 and Hi on lines of their own.
  out.append(slot);
  out.push_back('\n');
  out.append(std::to_string(saved.Unix()));
  out.push_back('\n');
  out.append(body);
  return out;
}

Result<Draft> DecodeDraft(std::string_view plaintext) {
  const Error bad("not a draft of this program");
  if (plaintext.substr(0, kMagic.size()) != kMagic) return bad;
  std::string_view rest = plaintext.substr(kMagic.size());
  std::string_view slot;
  std::string_view saved;
  if (!nextLine(rest, slot) || !nextLine(rest, saved) || slot.empty()) return bad;
  int64_t secs = 0;
  const auto [end, ec] = std::from_chars(saved.data(), saved.data() + saved.size(), secs);
  // The number must fill the line: "12x" stops at the x and is refused, as are an empty line and a
  // value beyond the range of int64_t.
  if (ec != std::errc() || end != saved.data() + saved.size()) return bad;
  return Draft{std::string(slot), Time::FromUnix(secs), SecureBytes(rest)};
}

Result<std::string> DraftsDir() {
  auto base = platform::UserStateDir();
  if (!base.ok()) return base.error();
  return *base + "/zelvo-host-tui/drafts";
}

Status DraftStore::ensureDir() const {
  if (Status s = platform::MkdirAll(dir_, kDirMode); !s.ok()) return s;
  // An older directory made with a looser mode is brought back to the user's alone.
  struct stat st {};
  if (::lstat(dir_.c_str(), &st) != 0) return sysError("stat", dir_, errno);
  if ((st.st_mode & 0777) != kDirMode && ::chmod(dir_.c_str(), kDirMode) != 0) {
    return sysError("chmod", dir_, errno);
  }
  return Ok();
}

Result<std::optional<SecureBytes>> DraftStore::namingKey(bool create) const {
  const std::string path = dir_ + "/" + std::string(kDraftKeyFile);
  auto read = [&path]() -> Result<std::optional<SecureBytes>> {
    auto bytes = platform::ReadFile(path);
    if (!bytes.ok()) {
      if (platform::IsNotExist(bytes.error())) return std::optional<SecureBytes>();
      return bytes.error();
    }
    SecureBytes key(*bytes);
    ::explicit_bzero(bytes->data(), bytes->size());
    // A damaged key is an error and isn't replaced: a new one would change the file names and
    // leave the existing drafts unfound.
    if (key.size() != kNamingKeyBytes) {
      return Error(path + ": damaged (" + std::to_string(key.size()) + " bytes, want " +
                   std::to_string(kNamingKeyBytes) + ")");
    }
    return std::optional<SecureBytes>(std::move(key));
  };
  auto found = read();
  if (!found.ok() || found->has_value() || !create) return found;

  if (Status s = ensureDir(); !s.ok()) return s.error();
  std::array<unsigned char, kNamingKeyBytes> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    return Error("no secure random source for the drafts' naming key");
  }
  const std::string_view fresh(reinterpret_cast<const char*>(raw.data()), raw.size());
  // Written whole under a temporary name, then linked into place: another
  // run making the key at the same moment either wins (and its key is read
  // back) or loses, and nobody ever reads half a key.
  std::string tmp = path + ".tmp-XXXXXX";
  // mkstemp fills in the X's, so errors below name the real file. It lies in the key's own
  // directory because link can't cross file systems.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return sysError("create", tmp, errno);
  // Synced before it is linked, so the key's name doesn't appear before its bytes have been
  // flushed.
  bool wrote = ::fchmod(fd, kFileMode) == 0 && WriteAll(fd, fresh) == 0 && ::fsync(fd) == 0;
  const int writeErr = errno;
  wrote = ::close(fd) == 0 && wrote;
  ::explicit_bzero(raw.data(), raw.size());
  if (!wrote) {
    ::unlink(tmp.c_str());
    return sysError("write", tmp, writeErr);
  }
  // link fails with EEXIST where rename would overwrite, so the first key in place stays and both
  // runs end with the same one.
  const int linked = ::link(tmp.c_str(), path.c_str());
  const int linkErr = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && linkErr != EEXIST) return sysError("link", path, linkErr);
  return read();
}

Result<std::string> DraftStore::PathOf(std::string_view slot, bool create) const {
  auto key = namingKey(create);
  if (!key.ok()) return key.error();
  if (!key->has_value()) return Error("no draft has been saved here yet");
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  const SecureBytes& k = **key;
  // SHA-256 gives 32 bytes and the name uses 16, so a file is called 32 hex digits plus .asc. The
  // same slot under the same key gives the same path, so a save replaces the earlier draft.
  if (HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()),
           reinterpret_cast<const unsigned char*>(slot.data()), slot.size(), mac.data(),
           &len) == nullptr) {
    return Error("cannot name the draft file (HMAC-SHA-256 failed)");
  }
  // 128 bits of the hash name a file well enough, and keep its path short
  // enough to read where the screen names it.
  return dir_ + "/" + hex(mac.data(), std::min<size_t>(len, kNameBytes)) + ".asc";
}

Status DraftStore::Save(std::string_view slot, std::string_view armored) const {
  // namingKey calls this only when it makes a key; here it also corrects the directory's mode on
  // later saves.
  if (Status s = ensureDir(); !s.ok()) return s;
  auto path = PathOf(slot, /*create=*/true);
  if (!path.ok()) return path.error();
  return platform::WriteFileAtomic(*path, armored, kFileMode, platform::ModePolicy::kForce);
}

Result<std::optional<StoredDraft>> DraftStore::Load(std::string_view slot) const {
  auto key = namingKey(false);
  if (!key.ok()) return key.error();
  // Checked here because PathOf turns a missing key into an error, while for a reader it just
  // means no draft.
  if (!key->has_value()) return std::optional<StoredDraft>();
  auto path = PathOf(slot);
  if (!path.ok()) return path.error();
  platform::RemoveStaleTempFiles(*path);
  auto bytes = platform::ReadFile(*path);
  if (!bytes.ok()) {
    if (platform::IsNotExist(bytes.error())) return std::optional<StoredDraft>();
    return bytes.error();
  }
  struct stat st {};
  Time modified;
  // A failed stat isn't fatal: the draft is still returned, with `modified` left at its initial
  // value.
  if (::stat(path->c_str(), &st) == 0) modified = Time::FromUnix(st.st_mtim.tv_sec);
  return std::optional<StoredDraft>(StoredDraft{*std::move(bytes), modified, *path});
}

Status DraftStore::Remove(std::string_view slot) const {
  auto key = namingKey(false);
  if (!key.ok()) return key.error();
  if (!key->has_value()) return Ok();
  auto path = PathOf(slot);
  if (!path.ok()) return path.error();
  // The naming key stays in place, since the drafts of other slots depend on it.
  if (Status s = platform::RemoveFile(*path); !s.ok() && !platform::IsNotExist(s.error())) {
    return s;
  }
  return Ok();
}

}  // namespace zelvo::config
