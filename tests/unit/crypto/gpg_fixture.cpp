#include "unit/crypto/gpg_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "crypto/gpg_path.h"
#include "platform/exec_path.h"

namespace zelvo::crypto::testing {

namespace {

namespace fs = std::filesystem;

std::string makeTempDir() {
  char tmpl[] = "/tmp/zg-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return tmpl;
}

const std::string& systemGpgconf() {
  static const std::string path = platform::LookPath("gpgconf");
  return path;
}

// Removes every home and stops its agent when the program ends.
class HomeCleanup : public ::testing::Environment {
 public:
  static HomeCleanup& Get() {
    static auto* env =
        static_cast<HomeCleanup*>(::testing::AddGlobalTestEnvironment(new HomeCleanup));
    return *env;
  }
  void Add(std::string dir) {
    std::lock_guard lock(mu_);
    dirs_.push_back(std::move(dir));
  }
  void TearDown() override {
    std::lock_guard lock(mu_);
    for (const auto& d : dirs_) {
      if (!systemGpgconf().empty()) {
        ::setenv("GNUPGHOME", d.c_str(), 1);
        platform::RunProcess({.program = systemGpgconf(), .args = {"--kill", "gpg-agent"}});
      }
      std::error_code ec;
      fs::remove_all(d, ec);
    }
    dirs_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> dirs_;
};

// Registered before main, so the cleanup also runs when a test fails early.
[[maybe_unused]] const bool kRegistered = (HomeCleanup::Get(), true);

// Answers the agent's Assuan dialogue; GETPIN gets the pin file's text, or a
// cancellation when that is empty.
constexpr std::string_view kPinentry = R"sh(#!/bin/sh
echo "OK Pleased to meet you"
while IFS= read -r line; do
  case "$line" in
    GETPIN*)
      if [ -s "$PINFILE" ]; then printf 'D %s\n' "$(cat "$PINFILE")"; echo OK
      else echo "ERR 83886179 Operation cancelled <Pinentry>"; fi ;;
    BYE*) echo OK; exit 0 ;;
    *) echo OK ;;
  esac
done
)sh";

constexpr std::string_view kFakeGpg = R"sh(#!/bin/sh
d="$(dirname "$0")"
n=$(( $(cat "$d/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$d/calls"
: > "$d/args.$n"
for a; do printf '%s\n' "$a" >> "$d/args.$n"; done
cat > "$d/stdin.$n"
if [ -f "$d/stdout.$n" ]; then cat "$d/stdout.$n"; elif [ -f "$d/stdout" ]; then cat "$d/stdout"; fi
if [ -f "$d/stderr" ]; then cat "$d/stderr" >&2; fi
exit "$(cat "$d/status" 2>/dev/null || echo 0)"
)sh";

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace

void WriteFile(const std::string& path, std::string_view content, int mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::string& SystemGpg() {
  static const std::string path = platform::LookPath("gpg");
  return path;
}

GpgHome::GpgHome() : dir_(makeTempDir()) {
  HomeCleanup::Get().Add(dir_);
  ::chmod(dir_.c_str(), 0700);
  WriteFile(dir_ + "/pinentry", replaceAll(std::string(kPinentry), "$PINFILE", dir_ + "/pin"),
            0700);
  // The cheapest passphrase hashing gpg allows keeps key generation, export
  // and unlock fast on a busy machine.
  WriteFile(dir_ + "/gpg-agent.conf", "allow-loopback-pinentry\npinentry-program " + dir_ +
                                          "/pinentry\ndefault-cache-ttl 0\nmax-cache-ttl 0\n"
                                          "s2k-count 65536\n");
  WriteFile(dir_ + "/gpg.conf", "s2k-count 65536\n");
}

void GpgHome::Use() const { ::setenv("GNUPGHOME", dir_.c_str(), 1); }

void GpgHome::SetPin(std::string_view pin) const { WriteFile(dir_ + "/pin", pin); }

platform::RunResult GpgHome::Gpg(std::vector<std::string> args,
                                 std::optional<std::string_view> input) const {
  args.insert(args.begin(), {"--homedir", dir_});
  auto r = platform::RunProcess({.program = SystemGpg(), .args = args, .input = input});
  EXPECT_TRUE(r.ok()) << "gpg failed: " << r.err;
  return r;
}

std::string GpgHome::GenerateKey(const std::string& uid, const std::string& passphrase) const {
  Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase", passphrase, "--quick-gen-key", uid,
       "future-default", "default", "never"});
  auto listing = Gpg({"--with-colons", "--list-secret-keys", "--", uid}).out.str();
  auto at = listing.find("\nfpr:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no fingerprint for " << uid;
    return {};
  }
  std::string line = listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
  // fpr:::::::::<fingerprint>:
  return line.substr(12, 40);
}

std::string GpgHome::ExportSecret(const std::string& fpr, const std::string& passphrase,
                                  bool armor) const {
  std::vector<std::string> args = {"--batch", "--pinentry-mode", "loopback", "--passphrase",
                                   passphrase};
  if (armor) args.emplace_back("--armor");
  args.insert(args.end(), {"--export-secret-keys", "--", fpr});
  return Gpg(args).out.str();
}

std::string GpgHome::ExportPublic(const std::string& fpr, bool armor) const {
  std::vector<std::string> args = {"--batch"};
  if (armor) args.emplace_back("--armor");
  args.insert(args.end(), {"--export", "--", fpr});
  return Gpg(args).out.str();
}

void GpgHome::ImportSecret(std::string_view key, const std::string& passphrase) const {
  Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase", passphrase, "--import"}, key);
}

std::string GpgHome::EncryptTo(const std::string& fpr, std::string_view plaintext) const {
  return Gpg({"--batch", "--trust-model", "always", "--armor", "--encrypt", "--recipient", fpr},
             plaintext)
      .out.str();
}

const SharedKeys& Keys() {
  static const SharedKeys* keys = [] {
    auto* k = new SharedKeys;
    k->alice = k->home.GenerateKey("Alice <alice@example.invalid>", SharedKeys::kAlicePass);
    k->bob = k->home.GenerateKey("Bob <bob@example.invalid>", "");
    k->alice_secret = k->home.ExportSecret(k->alice, SharedKeys::kAlicePass);
    k->bob_secret = k->home.ExportSecret(k->bob, "");
    return k;
  }();
  return *keys;
}

ScopedPath::ScopedPath(const std::string& path) {
  const char* old = ::getenv("PATH");
  old_ = old ? old : "";
  ::setenv("PATH", path.c_str(), 1);
  SetGPGDisabled(false);
}

ScopedPath::~ScopedPath() {
  ::setenv("PATH", old_.c_str(), 1);
  SetGPGDisabled(false);
}

FakeGpg::FakeGpg() : dir_(makeTempDir()) {
  HomeCleanup::Get().Add(dir_);
  WriteFile(dir_ + "/gpg", kFakeGpg, 0700);
}

void FakeGpg::SetStdout(std::string_view out) const { WriteFile(dir_ + "/stdout", out); }
void FakeGpg::SetStdoutFor(int call, std::string_view out) const {
  WriteFile(dir_ + "/stdout." + std::to_string(call), out);
}
void FakeGpg::SetStderr(std::string_view err) const { WriteFile(dir_ + "/stderr", err); }
void FakeGpg::SetStatus(int status) const { WriteFile(dir_ + "/status", std::to_string(status)); }

int FakeGpg::Calls() const {
  std::string n = ReadFile(dir_ + "/calls");
  return n.empty() ? 0 : std::stoi(n);
}

std::vector<std::string> FakeGpg::Args(int call) const {
  std::vector<std::string> args;
  std::istringstream in(ReadFile(dir_ + "/args." + std::to_string(call)));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

std::string FakeGpg::Stdin(int call) const {
  return ReadFile(dir_ + "/stdin." + std::to_string(call));
}

}  // namespace zelvo::crypto::testing
