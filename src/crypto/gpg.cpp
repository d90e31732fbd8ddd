#include "crypto/gpg.h"

#include <errno.h>
#include <sys/random.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "crypto/fingerprint.h"
#include "crypto/gpg_path.h"
#include "crypto/limits.h"
#include "crypto/upper.h"
#include "platform/process.h"
#include "util/text.h"

namespace zelvo::crypto {

namespace {

constexpr const char* kNotFound = "gpg not found on PATH";
constexpr const char* kNotFoundListing =
    "gpg not found on PATH — install GnuPG to use the system keyring";

constexpr std::size_t kMaxErrDetail = 200;
constexpr std::size_t kMaxListingLine = std::size_t{64} * 1024;
constexpr std::size_t kMinIDLength = 8;
constexpr std::size_t kFingerprintLength = 40;

constexpr std::array<std::string_view, 8> kAnonNames = {
    "Cedar Hollow", "River Stone", "North Gale",   "Quiet Ember",
    "Maple Drift",  "Silver Dune", "Copper Finch", "Amber Vale",
};
// Reserved top-level domain: these addresses can never reach anyone.
constexpr std::array<std::string_view, 6> kAnonAddresses = {
    "cedar.hollow@example.invalid", "river.stone@example.invalid", "north.gale@example.invalid",
    "quiet.ember@example.invalid",  "maple.drift@example.invalid", "silver.dune@example.invalid",
};

// A gpg run. `path` is the gpg found when the operation began; the child gets
// this process's whole environment, GPG_TTY included.
platform::Command gpgCmd(const std::string& path, std::vector<std::string> args) {
  return platform::Command{.program = path.empty() ? std::string("gpg") : path,
                           .args = std::move(args)};
}

// gpg's error output as one line of at most 200 bytes (and "…").
std::string shortErr(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  if (out.size() <= kMaxErrDetail) return out;
  out.resize(kMaxErrDetail);
  return out + "…";
}

// Why a failed run failed: gpg's own words when it said any, else the run error.
std::string failureDetail(const platform::RunResult& r) {
  std::string_view err = TrimSpace(r.err);
  if (err.empty()) return shortErr(r.error ? r.error->Message() : std::string());
  return shortErr(err);
}

// What gpg's status lines ("[GNUPG:] KEYWORD ...") say about a decryption.
struct DecryptionStatus {
  bool decrypted = false;  // a session key opened encrypted data
  bool integrity = false;  // its integrity check passed, and nothing failed
  // A second literal packet was refused ("multiple plaintexts seen"); gpg
  // has already printed the first one.
  bool extra_plaintext = false;
};

// Reads and removes gpg's status lines from `err`, leaving its own words.
DecryptionStatus splitDecryptionStatus(std::string& err) {
  static constexpr std::string_view kPrefix = "[GNUPG:] ";
  DecryptionStatus st;
  bool good_check = false;
  bool failed = false;
  std::string rest;
  std::string_view in = err;
  while (!in.empty()) {
    const std::size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in.remove_prefix(nl == std::string_view::npos ? in.size() : nl + 1);
    if (!HasPrefix(line, kPrefix)) {
      rest.append(line);
      rest += '\n';
      continue;
    }
    line.remove_prefix(kPrefix.size());
    const std::string_view word = line.substr(0, line.find(' '));
    if (word == "DECRYPTION_OKAY") st.decrypted = true;
    if (word == "GOODMDC") good_check = true;
    if (word == "BADMDC" || word == "DECRYPTION_FAILED") failed = true;
    if (word == "ERROR" && HasPrefix(line.substr(word.size()), " proc_pkt.plaintext ")) {
      st.extra_plaintext = true;
    }
    if (word == "DECRYPTION_INFO") {
      // DECRYPTION_INFO <mdc method> <cipher> [<aead algorithm>]: an AEAD
      // mode carries its own integrity check.
      std::string_view fields = line.substr(word.size());
      int count = 0;
      for (std::size_t i = 0; i < fields.size();) {
        while (i < fields.size() && fields[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < fields.size() && fields[i] != ' ') ++i;
        if (i > start && ++count == 3 && fields.substr(start, i - start) != "0") good_check = true;
      }
    }
  }
  err = std::move(rest);
  st.integrity = st.decrypted && good_check && !failed;
  return st;
}

Result<Time> parseGPGEpoch(std::string_view s) {
  if (s.empty()) return Error("empty");
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  int64_t secs = 0;
  const char* begin = s.data() + i;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(begin, end, secs);
  if (ec == std::errc::result_out_of_range) return Error("value out of range");
  if (ec != std::errc() || ptr == begin) return Error("expected integer");
  return Time::FromUnix(secs).Local();
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, colon - start));
    start = colon + 1;
  }
}

// Reads gpg's colon listing of secret keys. On a malformed stream the keys
// read so far come with the error; the caller reports only the error.
Result<std::vector<SecretKeyInfo>> parseSecretKeyListing(std::string_view out) {
  std::vector<SecretKeyInfo> keys;
  SecretKeyInfo cur;
  bool have_cur = false;
  auto close = [&] {
    if (have_cur && !cur.Fingerprint.empty()) keys.push_back(std::move(cur));
    cur = SecretKeyInfo();
    have_cur = false;
  };
  while (!out.empty()) {
    std::size_t nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
    if (line.size() > kMaxListingLine) return Error("gpg listing line exceeds 64 KiB");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto f = splitFields(line);
    if (f.size() < 10) continue;
    std::string_view type = f[0];
    if (type == "sec" || type == "sec#") {
      close();
      have_cur = true;
      cur.KeyID = std::string(f[4]);
      if (auto t = parseGPGEpoch(f[5])) cur.Created = *t;
    } else if ((type == "fpr" || type == "fp2") && have_cur) {
      std::string candidate = ToUpperDropping(f[9], U"");
      // The primary key's fingerprint comes first; a subkey's never replaces it.
      if (cur.Fingerprint.empty() || (candidate.size() == kFingerprintLength &&
                                      cur.Fingerprint.size() != kFingerprintLength)) {
        cur.Fingerprint = std::move(candidate);
      }
    } else if (type == "uid" && have_cur && !f[9].empty()) {
      cur.UserIDs.emplace_back(f[9]);
    }
  }
  close();
  return keys;
}

// One element drawn uniformly with the system's secure random source; the
// first one if that source fails.
std::string_view pickAnon(std::span<const std::string_view> list) {
  if (list.empty()) return {};
  const uint64_t n = list.size();
  // Values at or above the last whole multiple of n would favour low indexes.
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % n);
  for (;;) {
    uint32_t v = 0;
    ssize_t got = ::getrandom(&v, sizeof v, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof v)) return list[0];
    if (v < limit) return list[v % n];
  }
}

// GnuPG's error code for "No pinentry" (GPG_ERR_NO_PIN_ENTRY); a status line
// carries it with the component in the upper bits.
constexpr uint32_t kNoPinentryCode = 85;
constexpr uint32_t kErrorCodeMask = 0xFFFF;
constexpr std::string_view kStatusPrefix = "[GNUPG:] ";
// Keeps a run that may prompt from starting a pinentry; gpg reports instead.
const std::vector<std::string> kNoPromptArgs = {"--pinentry-mode", "error", "--status-fd", "2"};

std::mutex g_lender_mu;
TerminalLender g_lender;  // guarded by g_lender_mu

std::shared_ptr<void> lendTerminal() {
  TerminalLender lender;
  {
    std::lock_guard lock(g_lender_mu);
    lender = g_lender;
  }
  return lender ? lender() : nullptr;
}

// gpg's standard error without the status lines that --status-fd 2 mixed in.
std::string withoutStatusLines(std::string_view err) {
  std::string out;
  while (!err.empty()) {
    const std::size_t nl = err.find('\n');
    const std::string_view line = err.substr(0, nl == std::string_view::npos ? err.size() : nl + 1);
    err.remove_prefix(line.size());
    if (!HasPrefix(line, kStatusPrefix)) out += line;
  }
  return out;
}

// The outcome of a run that may prompt, and whether it came from the run
// that was allowed to (otherwise it is the probe's).
struct PromptRun {
  platform::RunResult r;
  bool prompted = false;
};

// Runs `normal` (gpg's command line as it is when a pinentry may ask) without
// any pinentry first: `probe` is the same run with kNoPromptArgs, and with
// whatever else it needs to make gpg report a missing pinentry. Only when the
// probe reports one is the terminal lent and `normal` run. A probe that failed
// for another reason is reported with gpg's words minus the status lines.
PromptRun runMayPrompt(const platform::Command& normal, const platform::Command& probe) {
  PromptRun run{platform::RunProcess(probe)};
  if (run.r.ok()) return run;
  if (!NeededPinentry(run.r.err)) {
    run.r.err = withoutStatusLines(run.r.err);
    return run;
  }
  const std::shared_ptr<void> lent = lendTerminal();
  return {platform::RunProcess(normal), true};
}

std::vector<std::string> concat(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
  std::vector<std::string> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Result<std::string> normalizeID(std::string_view id) {
  std::string out = FingerprintWithoutSeparators(id);
  if (out.size() < kMinIDLength) return Error("invalid key fingerprint/id");
  return out;
}

}  // namespace

std::string SecretKeyInfo::DisplayName() const {
  if (!UserIDs.empty()) return UserIDs.front();
  return ShortFingerprint(Fingerprint);
}

std::string GPGVersion() {
  const std::string path = gpgPath();
  if (path.empty()) return "not found";
  auto r = platform::RunProcess(gpgCmd(path, {"--version"}));
  if (!r.ok()) return path + " (does not run: " + r.error->Message() + ")";
  std::string_view first = r.out.view().substr(0, r.out.view().find('\n'));
  // "gpg (GnuPG) 2.2.40" names the program twice; the version is what counts.
  constexpr std::string_view kGnuPG = "gpg (GnuPG) ";
  if (first.starts_with(kGnuPG))
    return path + " (GnuPG " + std::string(first.substr(kGnuPG.size())) + ")";
  return path + " (" + std::string(first) + ")";
}

Result<std::vector<SecretKeyInfo>> ListGPGSecretKeys() {
  std::string path = gpgPath();
  if (path.empty()) return Error(kNotFoundListing);
  auto r = platform::RunProcess(
      gpgCmd(path, {"--list-secret-keys", "--with-colons", "--fixed-list-mode"}));
  if (!r.ok()) return Wrap("gpg list-secret-keys failed", *r.error);
  return parseSecretKeyListing(r.out.view());
}

Result<std::string> ExportGPGPublicKeyArmored(std::string_view id) {
  std::string path = gpgPath();
  if (path.empty()) return Error(kNotFound);
  auto norm = normalizeID(id);
  if (!norm) return norm.error();
  // "--" ends gpg's options: a configured ID can never be read as one.
  auto r =
      platform::RunProcess(gpgCmd(path, {"--batch", "--yes", "--armor", "--export", "--", *norm}));
  if (!r.ok()) return Error("gpg export public key failed: " + failureDetail(r));
  if (r.out.view().find("BEGIN PGP PUBLIC KEY") == std::string_view::npos) {
    return Error("gpg did not return a public key for " + ShortFingerprint(*norm));
  }
  return r.out.str();
}

Result<SecureBytes> ExportGPGSecretKeyArmored(std::string_view id, std::string_view passphrase) {
  std::string path = gpgPath();
  if (path.empty()) return Error(kNotFound);
  auto norm = normalizeID(id);
  if (!norm) return norm.error();
  const bool loopback = !passphrase.empty();
  platform::RunResult r;
  if (loopback) {
    SecureBytes input(passphrase);
    input.push_back('\n');
    auto cmd = gpgCmd(path, {"--batch", "--yes", "--pinentry-mode", "loopback", "--passphrase-fd",
                             "0", "--armor", "--export-secret-keys", "--", *norm});
    cmd.input = input.view();
    r = platform::RunProcess(cmd);
  } else {
    const std::vector<std::string> args = {"--armor", "--export-secret-keys", "--", *norm};
    r = runMayPrompt(gpgCmd(path, args), gpgCmd(path, concat(kNoPromptArgs, args))).r;
  }
  if (!r.ok()) {
    if (loopback) return Error("gpg export failed: " + failureDetail(r));
    return Error("gpg-agent/pinentry export failed (" + failureDetail(r) +
                 "). Enter your passphrase below to use loopback mode");
  }
  std::string_view out = r.out.view();
  if (out.find("BEGIN PGP PRIVATE KEY") == std::string_view::npos &&
      out.find("BEGIN PGP SECRET KEY") == std::string_view::npos) {
    return Error("gpg did not return a secret key (wrong id, or pinentry cancelled)");
  }
  return std::move(r.out);
}

Result<std::string> DecryptWithGPG(std::string_view armored, std::string_view fingerprint,
                                   std::stop_token stop) {
  std::string path = gpgPath();
  if (path.empty()) return Error(kNotFound);
  std::vector<std::string> key;
  if (!fingerprint.empty()) key = {"--try-secret-key", std::string(fingerprint)};
  auto decrypt = [&](const std::vector<std::string>& args) {
    auto cmd = gpgCmd(path, args);
    cmd.input = armored;
    // One byte past the limit is enough to refuse. gpg is stopped right
    // there: a small compressed message may inflate to gigabytes, and gpg
    // would spend minutes producing what nobody reads.
    cmd.max_output = kMaxPlaintextBytes + 1;
    cmd.stop_past_max_output = true;
    cmd.stop = stop;
    return cmd;
  };
  // Status lines on standard error tell how the message was protected.
  const auto quiet = concat(key, {"--quiet", "--status-fd", "2", "--decrypt"});
  // gpg reports the missing pinentry only when it is not quiet.
  auto [r, prompted] =
      runMayPrompt(decrypt(quiet), decrypt(concat(kNoPromptArgs, concat(key, {"--decrypt"}))));
  if (r.stopped == platform::Stopped::kOutputLimit) return Error(std::string(kPlaintextTooLarge));
  if (r.stopped != platform::Stopped::kNo)
    return Error("gpg decrypt failed: " + r.error->Message());
  if (!r.ok() && !prompted && r.exit_code > 0) {
    // The probe's words carry gpg's chatter about the recipients: the reason
    // is taken from a quiet run, which still cannot prompt.
    r = platform::RunProcess(decrypt(concat({"--pinentry-mode", "error"}, quiet)));
  }
  const DecryptionStatus status = splitDecryptionStatus(r.err);
  if (status.extra_plaintext) {
    return Error("gpg decrypt failed: " + std::string(kMoreThanOnePlaintext));
  }
  if (!r.ok()) return Error("gpg decrypt failed: " + failureDetail(r));
  // gpg prints a bare literal packet as it is, and with "ignore-mdc-error" in
  // its options a message without an integrity check too: neither is a message.
  if (!status.decrypted) return Error("gpg decrypt failed: message is not encrypted");
  if (!status.integrity) return Error("gpg decrypt failed: message is not integrity protected");
  if (r.stopped == platform::Stopped::kOutputLimit || r.out.size() > kMaxPlaintextBytes) {
    return Error(std::string(kPlaintextTooLarge));
  }
  if (r.stopped != platform::Stopped::kNo)
    return Error("gpg decrypt failed: " + r.error->Message());
  return r.out.str();
}

Result<std::vector<SecretKeyInfo>> ParseGPGSecretKeyListing(std::string_view listing) {
  return parseSecretKeyListing(listing);
}

Result<SecretKeyInfo> GenerateAnonymousGPGKey() {
  std::string path = gpgPath();
  if (path.empty()) return Error(kNotFound);

  std::set<std::string> before;
  if (auto keys = ListGPGSecretKeys()) {
    for (const auto& k : *keys) before.insert(k.Fingerprint);
  }

  std::string params;
  params += "%echo Generating OpenPGP key\n";
  params += "Key-Type: RSA\n";
  params += "Key-Length: 4096\n";
  params += "Key-Usage: sign\n";
  params += "Subkey-Type: RSA\n";
  params += "Subkey-Length: 4096\n";
  params += "Subkey-Usage: encrypt\n";
  params += "Name-Real: " + std::string(pickAnon(kAnonNames)) + "\n";
  params += "Name-Email: " + std::string(pickAnon(kAnonAddresses)) + "\n";
  params += "Expire-Date: 5y\n";
  params += "%no-protection\n";
  params += "%commit\n";
  params += "%echo done\n";

  auto cmd = gpgCmd(path, {"--batch", "--yes", "--generate-key"});
  cmd.input = params;
  auto r = platform::RunProcess(cmd);
  if (!r.ok()) return Error("gpg generate-key failed: " + failureDetail(r));

  auto after = ListGPGSecretKeys();
  if (!after) return after.error();
  for (const auto& k : *after) {
    if (!before.contains(k.Fingerprint)) return k;
  }
  // Nothing new is listed (the key replaced one with the same fingerprint,
  // say): the newest key, the earlier-listed one on a tie.
  const SecretKeyInfo* newest = nullptr;
  for (const auto& k : *after) {
    if (newest == nullptr || k.Created > newest->Created) newest = &k;
  }
  if (newest == nullptr) {
    return Error("key generated but could not be listed — check: gpg --list-secret-keys");
  }
  return *newest;
}

void SetPinentryTerminalLender(TerminalLender lender) {
  std::lock_guard lock(g_lender_mu);
  g_lender = std::move(lender);
}

bool NeededPinentry(std::string_view status_output) {
  while (!status_output.empty()) {
    const std::size_t nl = status_output.find('\n');
    std::string_view line = status_output.substr(0, nl);
    status_output.remove_prefix(nl == std::string_view::npos ? status_output.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!HasPrefix(line, kStatusPrefix)) continue;
    line.remove_prefix(kStatusPrefix.size());
    // "ERROR <location> <code>"
    if (!HasPrefix(line, "ERROR ")) continue;
    const std::size_t space = line.rfind(' ');
    const std::string_view code_text = line.substr(space + 1);
    uint32_t code = 0;
    auto [ptr, ec] = std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
    if (ec != std::errc() || ptr != code_text.data() + code_text.size()) continue;
    if ((code & kErrorCodeMask) == kNoPinentryCode) return true;
  }
  return false;
}

}  // namespace zelvo::crypto
