// The reading screens as the user feels them: one key press (Update and View)
// on an inbox of 1000 threads and a thread of 1000 messages, scrolling an open
// 128 KiB message, opening such a message through a key-file key (decrypt and
// lay out, after the fetch), and the resident memory of a process holding all
// of that.
//
// The key is made by gpg in a throw-away home (skipped without gpg).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/config.h"
#include "config/contacts.h"
#include "crypto/encrypt.h"
#include "crypto/gpg_path.h"
#include "tui/msg.h"
#include "ui/contact_book.h"
#include "ui/inbox.h"
#include "ui/message.h"
#include "ui/msgs.h"
#include "ui/session.h"
#include "ui/thread.h"

namespace {

namespace fs = std::filesystem;
using zelvo::Time;
namespace ui = zelvo::ui;

constexpr size_t kPlainLimit = 128 * 1024;

// A key pair without a passphrase: the secret half in a file, the public half armored.
struct KeyFiles {
  zelvo::testutil::TempDir dir{"zelvo-bench"};
  std::string secret, pub;
  bool ok = false;
  KeyFiles() {
    const std::string home = dir.File("gnupg");
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    const std::string gpg =
        "GNUPGHOME='" + home + "' gpg --batch --quiet --pinentry-mode loopback --passphrase '' ";
    secret = dir.File("secret.asc");
    const std::string pub_file = dir.File("public.asc");
    ok = std::system((gpg + "--quick-gen-key 'Bench <bench@example.invalid>' future-default "
                            "default never 2>/dev/null")
                         .c_str()) == 0 &&
         std::system((gpg + "--armor --export-secret-keys > '" + secret + "'").c_str()) == 0 &&
         std::system((gpg + "--armor --export > '" + pub_file + "'").c_str()) == 0;
    (void)std::system(("gpgconf --homedir '" + home + "' --kill gpg-agent 2>/dev/null").c_str());
    std::ifstream in(pub_file);
    pub.assign(std::istreambuf_iterator<char>(in), {});
  }
};

std::shared_ptr<ui::Session> NewSession(const std::string& key_file = "") {
  zelvo::config::Config cfg;
  cfg.KeySource = "file";
  cfg.SecretKeyFile = key_file;
  return zelvo::bench::OfflineSession(cfg);
}

// A long Markdown message of ordinary elements, up to the plaintext limit.
std::string Message() {
  const std::string part =
      "## Status of the migration\n\nThe *new* storage layer is **live**; the `sync` job moves "
      "the rest tonight. See [the runbook](https://wiki.example.com/runbook).\n\n"
      "> Keep the old keys until every device has checked in.\n\n"
      "- prepare the volumes\n- copy the data\n  - verify checksums\n\n"
      "```sh\nrsync -a --checksum /srv/old/ /srv/new/\n```\n\n"
      "| host | state |\n|:-----|:-----:|\n| db1 | done |\n\n---\n\n";
  std::string out;
  while (out.size() + part.size() <= kPlainLimit) out += part;
  return out;
}

ui::inboxModel Inbox(int w, int h, int threads = 1000) {
  ui::inboxModel m = ui::newInboxModel(NewSession());
  m.SetSize(w, h);
  zelvo::api::ThreadsResponse resp;
  resp.HasClaimedKey = true;
  for (int i = 0; i < threads; ++i) {
    zelvo::api::ThreadSummary t;
    t.SenderHash = "sender-hash-" + std::to_string(i) + "-0123456789abcdef";
    t.UnreadCount = i % 3;
    t.MessageCount = i;
    t.LastMessageAt = Time::FromUnix(1772874300 - i * 3600);
    resp.Threads.push_back(t);
  }
  m.Update(ui::threadsLoadedMsg{resp});
  return m;
}

ui::threadModel Thread(int w, int h) {
  ui::threadModel m = ui::newThreadModel(NewSession(), "sender");
  m.SetSize(w, h);
  zelvo::api::ThreadMessagesResponse resp;
  for (int i = 0; i < 1000; ++i) {
    zelvo::api::MessageSummary s;
    s.ID = "m" + std::to_string(i);
    s.Size = 1000 + i;
    s.CreatedAt = Time::FromUnix(1772874300 - i * 60);
    if (i < 500) s.ReadAt = s.CreatedAt;
    resp.Messages.push_back(s);
  }
  m.Update(ui::threadLoadedMsg{"sender", resp});
  return m;
}

// Alternating down and up keys, each followed by a frame.
template <typename M>
void KeyPress(benchmark::State& state, M& m) {
  bool down = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Update(zelvo::tui::KeyMsg{down ? "j" : "k"}));
    benchmark::DoNotOptimize(m.View());
    down = !down;
  }
}

void BM_InboxKeyPress(benchmark::State& state) {
  ui::inboxModel m = Inbox(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  m.list.cursor.Jump(500, 1000, m.listHeight());
  KeyPress(state, m);
}
BENCHMARK(BM_InboxKeyPress)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// The same with a contact for every sender: a local name on each row, some
// pinned keys verified and some changed.
void BM_InboxKeyPressWithNames(benchmark::State& state) {
  ui::inboxModel m =
      Inbox(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1004);
  zelvo::config::Contacts contacts;
  for (const zelvo::api::ThreadSummary& t : m.threads) {
    const size_t i = contacts.Entries.size();
    zelvo::config::Contact c;
    c.SenderHash = t.SenderHash;
    c.Name = "Correspondent n\u00ba " + std::to_string(i);
    c.Fingerprint = std::string(40, "0123456789ABCDEF"[i % 16]);
    c.Verified = i % 5 == 0;
    if (i % 7 == 0) c.ChangedFingerprint = std::string(40, 'F');
    contacts.Entries.push_back(std::move(c));
  }
  m.contacts =
      std::make_shared<const ui::ContactsSnapshot>(std::move(contacts), std::nullopt, true);
  m.list.cursor.Jump(500, 1004, m.listHeight());
  KeyPress(state, m);
}
BENCHMARK(BM_InboxKeyPressWithNames)
    ->Args({80, 24})
    ->Args({200, 60})
    ->Unit(benchmark::kMicrosecond);

// Typing into the inbox's "/" filter over 1004 named threads: each key
// press filters every thread again (one typed, one erased) and draws the
// frame. The goal is under a millisecond per key press.
void BM_InboxFilterKeyPress(benchmark::State& state) {
  ui::inboxModel m = Inbox(80, 24, 1004);
  zelvo::config::Contacts contacts;
  for (const zelvo::api::ThreadSummary& t : m.threads) {
    zelvo::config::Contact c;
    c.SenderHash = t.SenderHash;
    c.Name = "Correspondent n\u00ba " + std::to_string(contacts.Entries.size());
    contacts.Entries.push_back(std::move(c));
  }
  m.contacts =
      std::make_shared<const ui::ContactsSnapshot>(std::move(contacts), std::nullopt, true);
  m.Update(zelvo::tui::KeyMsg{"/"});
  m.Update(zelvo::tui::KeyMsg{"c"});
  bool type = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Update(zelvo::tui::KeyMsg{type ? "7" : "backspace"}));
    benchmark::DoNotOptimize(m.View());
    type = !type;
  }
}
BENCHMARK(BM_InboxFilterKeyPress)->Unit(benchmark::kMicrosecond);

void BM_ThreadKeyPress(benchmark::State& state) {
  ui::threadModel m = Thread(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  KeyPress(state, m);
}
BENCHMARK(BM_ThreadKeyPress)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

ui::messageModel Shown(const std::string& text, int w, int h) {
  ui::messageModel m = ui::newMessageModel(NewSession(), "m1", "sender");
  m.SetSize(w, h);
  m.origin = ui::Origin::Next("message");
  const auto r = ui::renderMarkdown(text, m.wrapWidth());
  m.Update(ui::messageLoadedMsg{{}, text, r.text, m.wrapWidth(), r.formatted, 1});
  return m;
}

void BM_MessageScroll(benchmark::State& state) {
  ui::messageModel m =
      Shown(Message(), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  m.viewport.SetYOffset(m.viewport.TotalLineCount() / 2);
  KeyPress(state, m);
}
BENCHMARK(BM_MessageScroll)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// What the message's load command does after the fetch: decrypt with the
// unlocked key-file key, then lay the Markdown out at 80 columns.
void BM_OpenMessage128K(benchmark::State& state) {
  static KeyFiles keys;
  if (!keys.ok) {
    state.SkipWithError("gpg could not make a key");
    return;
  }
  auto session = NewSession(keys.secret);
  if (!session->Keys().Unlock("").ok()) {
    state.SkipWithError("the key file did not unlock");
    return;
  }
  const std::string text = Message();
  auto armored = zelvo::crypto::EncryptToArmored(keys.pub, text);
  if (!armored.ok()) {
    state.SkipWithError(armored.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto plain = session->Keys().Decrypt(*armored);
    if (!plain.ok()) state.SkipWithError(plain.error().Message().c_str());
    benchmark::DoNotOptimize(ui::renderMarkdown(*plain, 72));
  }
  state.SetLabel(std::to_string(armored->size()) + " bytes of ciphertext");
}
BENCHMARK(BM_OpenMessage128K)->Unit(benchmark::kMillisecond);

long StatusKB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  const std::string want = std::string(field) + ": %ld kB";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, want.c_str(), &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

// The process with an inbox of 1000 threads and a 128 KiB message on screen.
void BM_ResidentWithInboxAndMessage(benchmark::State& state) {
  ui::inboxModel inbox = Inbox(200, 60);
  ui::messageModel message = Shown(Message(), 200, 60);
  for (auto _ : state) {
    benchmark::DoNotOptimize(inbox.View());
    benchmark::DoNotOptimize(message.View());
  }
  state.counters["VmRSS_MB"] = static_cast<double>(StatusKB("VmRSS")) / 1024.0;
  state.counters["VmHWM_MB"] = static_cast<double>(StatusKB("VmHWM")) / 1024.0;
}
BENCHMARK(BM_ResidentWithInboxAndMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
