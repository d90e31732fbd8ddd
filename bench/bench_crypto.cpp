// Decryption in process against decryption through gpg, and encryption.
//
// At start a throw-away GnuPG home gets an RSA-4096 key and a Curve25519 key
// (the RSA key takes seconds), gpg encrypts 1 KiB and 128 KiB to each, and
// the secret keys are exported to key files. Then, side by side:
//   Decrypt/first   the first in-process decryption after Unlock
//   Decrypt/warm    later in-process decryptions with the same key
//   Unlock          reading, unlocking and preparing the key file
//   DecryptWithGPG  a whole gpg run through gpg-agent
//   EncryptToArmored 128 KiB to each key
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "crypto/encrypt.h"
#include "crypto/gpg.h"
#include "crypto/keyring.h"
#include "platform/exec_path.h"
#include "platform/process.h"

namespace {

using zelvo::crypto::Keyring;
namespace platform = zelvo::platform;

// One record per generated key, holding all that the benchmarks need. setUp fills it through the
// gpg helper, registerAll binds benchmarks to it by reference, and main removes the home with its
// key files only after they have run.
struct Key {
  std::string name;  // "rsa4096", "cv25519"
  std::string fingerprint;
  std::string key_file;
  std::string public_key;
  std::vector<std::pair<std::string, std::string>> messages;  // size label, armored
};

std::string home;
std::string gpg_path;
// Must not change once registerAll has run: the registered lambdas hold references to its elements
// and their strings.
std::vector<Key> keys;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_crypto: %s\n", what.c_str());
  std::exit(1);
}

// Runs gpg in the throw-away home and returns its standard output. A failed run ends the program,
// so callers use the result unchecked.
std::string gpg(std::vector<std::string> args, std::optional<std::string_view> input = {}) {
  args.insert(args.begin(), {"--homedir", home, "--batch"});
  auto r = platform::RunProcess({.program = gpg_path, .args = args, .input = input});
  // Three arguments were put in front, so args[3] is the caller's first one, such as
  // "--generate-key"; callers must pass at least one.
  if (!r.ok()) die("gpg " + args[3] + ": " + r.err);
  return r.out.str();
}

// Takes the first fpr record, which belongs to the primary key; those of subkeys follow it.
std::string fingerprintOf(const std::string& uid) {
  std::string listing = gpg({"--with-colons", "--list-secret-keys", "--", uid});
  auto at = listing.find("\nfpr:");
  if (at == std::string::npos) die("no fingerprint for " + uid);
  // The match starts at the newline: 1 for it, 3 for "fpr" and 9 colons of empty fields make 13,
  // where the 40 hex digits begin.
  return listing.substr(at + 13, 40);
}

// Printable random text: compresses about as little as real prose encrypted
// by a sender would after their own compression.
std::string randomText(size_t n) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ.,\n";
  std::string raw(n, '\0');
  if (::getrandom(raw.data(), n, 0) != static_cast<ssize_t>(n)) die("getrandom");
  // The - 1 leaves out the terminating NUL, so 56 characters remain: byte 200 gives 200 % 56 = 32,
  // an 'F'.
  for (char& c : raw) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  return raw;
}

void setUp() {
  gpg_path = platform::LookPath("gpg");
  if (gpg_path.empty()) die("gpg is not installed");
  char tmpl[] = "/tmp/zg-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) die("mkdtemp");
  home = tmpl;
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // first gpg call can start an agent that reads it.
  std::ofstream(home + "/gpg-agent.conf") << "allow-loopback-pinentry\n";
  ::setenv("GNUPGHOME", home.c_str(), 1);

  std::fprintf(stderr, "bench_crypto: generating keys in %s ...\n", home.c_str());
  gpg({"--generate-key"},
      "Key-Type: RSA\nKey-Length: 4096\nKey-Usage: sign\nSubkey-Type: RSA\n"
      "Subkey-Length: 4096\nSubkey-Usage: encrypt\nName-Real: Bench RSA\n"
      "Name-Email: rsa@example.invalid\nExpire-Date: 0\n%no-protection\n%commit\n");
  gpg({"--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
       "Bench 25519 <cv25519@example.invalid>", "future-default", "default", "never"});

  for (auto [name, uid] : {std::pair{"rsa4096", "rsa@example.invalid"},
                           std::pair{"cv25519", "cv25519@example.invalid"}}) {
    Key k;
    k.name = name;
    k.fingerprint = fingerprintOf(uid);
    k.key_file = home + "/" + name + ".asc";
    // Exporting needs no passphrase because both keys are made without one; unlocked() relies on
    // the same.
    std::ofstream(k.key_file) << gpg({"--armor", "--export-secret-keys", "--", k.fingerprint});
    k.public_key = gpg({"--armor", "--export", "--", k.fingerprint});
    for (auto [label, size] : {std::pair{"1KiB", 1024}, std::pair{"128KiB", 128 * 1024}}) {
      k.messages.emplace_back(label, gpg({"--trust-model", "always", "--armor", "--encrypt",
                                          "--recipient", k.fingerprint},
                                         randomText(size)));
    }
    keys.push_back(std::move(k));
  }
}

void tearDown() {
  // No --homedir is passed: gpgconf finds the agent through the GNUPGHOME that setUp exported. The
  // agent is stopped before its home is deleted.
  platform::RunProcess({.program = platform::LookPath("gpgconf"), .args = {"--kill", "gpg-agent"}});
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// Every call builds a new Keyring that has not decrypted anything yet, which is what Decrypt/first
// depends on.
std::unique_ptr<Keyring> unlocked(const Key& k) {
  auto kr = std::make_unique<Keyring>(zelvo::crypto::KeyringOpts{"file", k.key_file, ""});
  if (auto st = kr->Unlock(""); !st) die("unlock: " + st.error().Message());
  return kr;
}

// Marks the run as failed with the error's message; a success leaves the state untouched.
void check(const zelvo::Result<std::string>& r, benchmark::State& state) {
  if (!r) state.SkipWithError(r.error().Message().c_str());
}

void registerAll() {
  using Clock = std::chrono::steady_clock;
  for (const Key& k : keys) {
    for (const auto& [label, msg] : k.messages) {
      const std::string suffix = "/" + k.name + "/" + label;
      benchmark::RegisterBenchmark(
          ("Decrypt/first" + suffix).c_str(),
          [&](benchmark::State& s) {
            for (auto _ : s) {
              // Unlocking stays outside the clock readings, so the manual time covers the Decrypt
              // call alone.
              auto kr = unlocked(k);
              auto start = Clock::now();
              auto r = kr->Decrypt(msg);
              s.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
              check(r, s);
            }
          })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Decrypt/warm" + suffix).c_str(), [&](benchmark::State& s) {
        auto kr = unlocked(k);
        // This untimed decryption takes the first-use cost; if it fails, the run is marked before
        // the loop begins.
        check(kr->Decrypt(msg), s);
        for (auto _ : s) check(kr->Decrypt(msg), s);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("DecryptWithGPG" + suffix).c_str(), [&](benchmark::State& s) {
        for (auto _ : s) check(zelvo::crypto::DecryptWithGPG(msg, k.fingerprint), s);
      })->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("Unlock/" + k.name).c_str(), [&](benchmark::State& s) {
      // The temporary Keyring dies within the iteration, so its construction and destruction are
      // timed too.
      for (auto _ : s) benchmark::DoNotOptimize(unlocked(k));
    })->Unit(benchmark::kMillisecond);
    const std::string plaintext = randomText(128 * 1024);
    benchmark::RegisterBenchmark(("EncryptToArmored/" + k.name + "/128KiB").c_str(),
                                 [&k, plaintext](benchmark::State& s) {
                                   for (auto _ : s) {
                                     check(zelvo::crypto::EncryptToArmored(k.public_key, plaintext),
                                           s);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Leftover arguments end the program here, before the slow key generation.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The keys must exist before registerAll, which loops over them and would register nothing for
  // an empty vector.
  setUp();
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tearDown();
  return 0;
}
