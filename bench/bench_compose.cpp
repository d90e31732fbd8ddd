// Writing and pasting: the compose and paste-decrypt screens with large texts.
//
//   ComposeKeystroke128K  one key press in a 128 KiB body: Update and View
//   ComposePaste128K      a 128 KiB body pasted into an empty compose screen
//   DecryptPaste256K      a 256 KiB armored block pasted into the paste area
//   TextInputPaste256K    a 256 KiB paste into a single-line input, then a key
//   ComposeEncrypt128K    the send command's encryption of a 128 KiB body to an
//                         RSA-4096 key (the key is made by gpg at start: seconds)
//   ComposeSend128K       the whole send command: encryption, then the request
//                         to a loopback service that answers at once
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "crypto/encrypt.h"
#include "crypto/gpg_path.h"
#include "crypto/openpgp_key.h"
#include "platform/exec_path.h"
#include "platform/process.h"
#include "tui/msg.h"
#include "tui/widgets/text_input.h"
#include "ui/compose.h"
#include "ui/decrypt.h"
#include "ui/msgs.h"
#include "ui/session.h"

namespace {

using zelvo::ui::composeModel;
using zelvo::ui::decryptModel;
namespace tui = zelvo::tui;
namespace ui = zelvo::ui;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_compose: %s\n", what.c_str());
  std::exit(1);
}

std::string tempDir() {
  std::string dir = "/tmp/zelvo-bench-compose-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) die("mkdtemp");
  return dir;
}

// Markdown-ish text of `bytes` bytes in lines of about 70 characters.
std::string body(size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "Line " + std::to_string(i) + " of a long note, with *some* words and a `code` bit.\n";
  }
  out.resize(bytes);
  return out;
}

std::string armoredBlock(size_t bytes) {
  std::string out = "-----BEGIN PGP MESSAGE-----\n\n";
  const std::string row = std::string(63, 'Q') + "\n";
  while (out.size() + row.size() + 26 < bytes) out += row;
  out += "-----END PGP MESSAGE-----\n";
  return out;
}

// A throw-away home (the session's files land there) and a session whose
// service is `base_url`, signed in for an hour.
struct Env {
  std::string dir = tempDir();
  std::shared_ptr<ui::Session> session;

  explicit Env(const std::string& base_url = "http://127.0.0.1:9") {
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    zelvo::config::Config cfg = zelvo::config::Defaults();
    cfg.BaseURL = base_url;
    cfg.KeySource = "file";
    zelvo::config::Tokens tokens;
    tokens.AccessToken = "access";
    tokens.RefreshToken = "refresh";
    tokens.TokenType = "Bearer";
    tokens.SetExpiry(3600);
    session = std::make_shared<ui::Session>(cfg, tokens);
  }
  ~Env() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_ComposeKeystroke128K(benchmark::State& state) {
  Env env;
  composeModel m = ui::newComposeModel(env.session, "");
  m.SetSize(120, 40);
  (void)m.body.SetCursorMode(tui::CursorMode::kStatic);
  m.Update(tui::KeyMsg{"tab"});
  m.Update(tui::PasteMsg{body(128 * 1024 - 1)});
  bool add = true;
  for (auto _ : state) {
    m.Update(tui::KeyMsg{add ? "x" : "backspace"});
    benchmark::DoNotOptimize(m.View());
    add = !add;
  }
}
BENCHMARK(BM_ComposeKeystroke128K)->Unit(benchmark::kMicrosecond);

void BM_ComposePaste128K(benchmark::State& state) {
  Env env;
  const std::string text = body(128 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    composeModel m = ui::newComposeModel(env.session, "");
    m.SetSize(120, 40);
    m.Update(tui::KeyMsg{"tab"});
    state.ResumeTiming();
    m.Update(tui::PasteMsg{text});
    benchmark::DoNotOptimize(m.View());
  }
}
BENCHMARK(BM_ComposePaste128K)->Unit(benchmark::kMillisecond);

void BM_DecryptPaste256K(benchmark::State& state) {
  Env env;
  const std::string block = armoredBlock(256 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    decryptModel m = ui::newDecryptModel(env.session);
    m.SetSize(120, 40);
    state.ResumeTiming();
    m.Update(tui::PasteMsg{block});
    benchmark::DoNotOptimize(m.View());
  }
}
BENCHMARK(BM_DecryptPaste256K)->Unit(benchmark::kMillisecond);

// The single-line input under a 256 KiB paste (no limit set): the paste,
// then one key press with its frame.
void BM_TextInputPaste256K(benchmark::State& state) {
  const std::string text = body(256 * 1024);
  for (auto _ : state) {
    tui::TextInput in;
    in.SetWidth(48);
    (void)in.Focus();
    in.Update(tui::PasteMsg{text});
    benchmark::DoNotOptimize(in.View());
    in.Update(tui::KeyMsg{"x"});
    benchmark::DoNotOptimize(in.View());
  }
}
BENCHMARK(BM_TextInputPaste256K)->Unit(benchmark::kMillisecond);

// An RSA-4096 public key made by gpg in a throw-away home.
const std::string& rsa4096() {
  static const std::string key = [] {
    const std::string gpg = zelvo::platform::LookPath("gpg");
    if (gpg.empty()) die("gpg is not on the search path");
    const std::string home = tempDir();
    auto run = [&](std::vector<std::string> args, std::optional<std::string_view> input = {}) {
      args.insert(args.begin(), {"--homedir", home, "--batch"});
      auto r = zelvo::platform::RunProcess({.program = gpg, .args = args, .input = input});
      if (!r.ok()) die("gpg: " + r.err);
      return r.out.str();
    };
    std::fprintf(stderr, "bench_compose: making an RSA-4096 key in %s ...\n", home.c_str());
    run({"--generate-key"},
        "Key-Type: RSA\nKey-Length: 4096\nKey-Usage: sign\nSubkey-Type: RSA\n"
        "Subkey-Length: 4096\nSubkey-Usage: encrypt\nName-Real: Bench RSA\n"
        "Name-Email: rsa@example.invalid\nExpire-Date: 0\n%no-protection\n%commit\n");
    std::string out = run({"--armor", "--export", "rsa@example.invalid"});
    const std::string gpgconf = zelvo::platform::LookPath("gpgconf");
    if (!gpgconf.empty()) {
      (void)zelvo::platform::RunProcess(
          {.program = gpgconf, .args = {"--homedir", home, "--kill", "gpg-agent"}});
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return out;
  }();
  return key;
}

void BM_ComposeEncrypt128K(benchmark::State& state) {
  const std::string& key = rsa4096();
  const std::string text = body(128 * 1024);
  for (auto _ : state) {
    auto armored = zelvo::crypto::EncryptToArmored(key, text);
    if (!armored) die(armored.error().Message());
    benchmark::DoNotOptimize(armored);
  }
}
BENCHMARK(BM_ComposeEncrypt128K)->Unit(benchmark::kMillisecond);

void BM_ComposeSend128K(benchmark::State& state) {
  const std::string& key = rsa4096();
  httplib::Server server;
  server.Post("/api/messages", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content(R"({"message":{"id":"m_1"}})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  {
    Env env("http://127.0.0.1:" + std::to_string(port));
    composeModel m = ui::newComposeModel(env.session, "");
    // The send encrypts only to the key whose fingerprint was checked.
    auto parsed = zelvo::crypto::OpenPGPKey::Parse(key);
    if (!parsed) die(parsed.error().Message());
    m.Update(ui::publicKeyLoadedMsg{{(*parsed)->Fingerprint(), key}, m.origin.gen});
    m.body.SetValue(body(128 * 1024));
    const tui::Cmd send = m.send();
    for (auto _ : state) {
      const tui::Msg msg = send();
      if (std::any_cast<ui::sendDoneMsg>(&msg) == nullptr) {
        const auto* e = std::any_cast<ui::errMsg>(&msg);
        die(e != nullptr ? e->Error() : "no answer");
      }
    }
  }
  server.stop();
  thread.join();
}
BENCHMARK(BM_ComposeSend128K)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
