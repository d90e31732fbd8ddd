// Journeys through writing and pasting: the real program against the
// stand-in, signed in and with its key in an unprotected key file, in a
// 100 × 30 terminal. What the stand-in received is read back through its
// administration interface, which decrypts with the contact's own key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "platform/exec_path.h"
#include "platform/process.h"
#include "util/json.h"

namespace zelvo::e2e {
namespace {

constexpr int kCols = 100;
constexpr int kRows = 30;
const char* const kSplashPrompt = "press any key to continue";

// Starts at the inbox, or ends the test when that failed.
#define STARTED_AT_INBOX(...)      \
  do {                             \
    startAtInbox(__VA_ARGS__);     \
    if (HasFatalFailure()) return; \
  } while (false)

// gpg in a home of the test's own: the client itself finds no gpg on its path.
class TestGpg {
 public:
  explicit TestGpg(const std::string& home) : home_(home), gpg_(platform::LookPath("gpg")) {}

  bool available() const { return !gpg_.empty(); }

  // A new Curve25519 key without passphrase; its fingerprint, or empty.
  std::string NewKey(const std::string& email) {
    if (!run({"--passphrase", "", "--pinentry-mode", "loopback", "--quick-gen-key",
              "User <" + email + ">", "future-default", "default", "never"})) {
      return "";
    }
    const auto listing = run({"--with-colons", "--list-secret-keys", "--", email});
    if (!listing) return "";
    const size_t at = listing->find("\nfpr:");
    if (at == std::string::npos) return "";
    const size_t start = listing->find_first_not_of(':', at + 5);
    return listing->substr(start, 40);
  }
  std::string PublicKey(const std::string& fp) {
    return run({"--armor", "--export", fp}).value_or("");
  }
  std::string SecretKey(const std::string& fp) {
    return run({"--passphrase", "", "--pinentry-mode", "loopback", "--armor",
                "--export-secret-keys", fp})
        .value_or("");
  }
  std::string EncryptTo(const std::string& fp, const std::string& plaintext) {
    return run({"--armor", "--trust-model", "always", "--recipient", fp, "--encrypt"}, plaintext)
        .value_or("");
  }
  void StopAgent() {
    const std::string gpgconf = platform::LookPath("gpgconf");
    if (!gpgconf.empty()) {
      (void)platform::RunProcess(
          {.program = gpgconf, .args = {"--homedir", home_, "--kill", "gpg-agent"}});
    }
  }

 private:
  std::optional<std::string> run(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), {"--homedir", home_, "--batch", "--quiet"});
    platform::Command cmd{.program = gpg_, .args = std::move(args)};
    if (!input.empty()) cmd.input = input;
    auto r = platform::RunProcess(cmd);
    if (!r.ok()) return std::nullopt;
    return r.out.str();
  }
  std::string home_, gpg_;
};

// The message rows of a thread on the screen, top to bottom, each as its
// time, read mark and size: "09:05  unread  1234 B".
std::vector<std::string> threadRows(const std::string& screen) {
  const auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string_view mark : {"  read  ", "  unread  "}) {
      const size_t at = line.find(mark);
      const size_t size_end = line.find(" B", at);
      if (at == std::string::npos || at < 5 || size_end == std::string::npos) continue;
      const std::string_view row = std::string_view(line).substr(at - 5, size_end + 2 - (at - 5));
      if (digits(row.substr(0, 2)) && row[2] == ':' && digits(row.substr(3, 2)) &&
          digits(row.substr(5 + mark.size(), size_end - at - mark.size()))) {
        rows.emplace_back(row);
      }
    }
  }
  return rows;
}

// A signed-in user of the stand-in: the key pair, the service holding the
// public key as the account's claimed key, and the client in a terminal.
class WriteJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gpg_.available())
      GTEST_SKIP() << "gpg is not installed: the journeys need it to make keys";
    fingerprint_ = gpg_.NewKey("user@example.invalid");
    ASSERT_EQ(fingerprint_.size(), 40u);
    key_file_ = box_.home() + "/secret.asc";
    const std::string public_file = box_.home() + "/public.asc";
    ASSERT_TRUE(WriteFile(key_file_, gpg_.SecretKey(fingerprint_)));
    ASSERT_TRUE(WriteFile(public_file, gpg_.PublicKey(fingerprint_)));
    service_ = std::make_unique<StandinProcess>(
        std::vector<std::string>{"--approve", "auto", "--approve-delay", "0", "--interval", "1",
                                 "--admin", "--account-key", public_file});
    ASSERT_FALSE(service_->url().empty()) << service_->error();

    const Json senders = Json::parse(service_->Call("GET", "/_standin/senders").body);
    for (const auto& s : senders["senders"]) {
      if (s["slug"] == "echo") echo_fp_ = s["fingerprint"].get<std::string>();
    }
    ASSERT_EQ(echo_fp_.size(), 40u);
  }
  void TearDown() override {
    if (app_) {
      app_->Key("ctrl+c");
      EXPECT_EQ(app_->ExitCode(), 0) << app_->Screen();
      EXPECT_EQ(app_->NotRestored(), "");
    }
    gpg_.StopAgent();
  }

  // Starts the client (with the key file unless `with_key` is false) and
  // goes through the login and the splash to the inbox, listed; tests call it
  // through STARTED_AT_INBOX.
  void startAtInbox(bool with_key = true) {
    app_ = std::make_unique<ClientSession>(box_, kCols, kRows);
    std::vector<std::string> args = {"-base-url", service_->url(), "-key-source", "file"};
    if (with_key) args.insert(args.end(), {"-key", key_file_});
    ASSERT_TRUE(app_->Start(args).ok());
    ASSERT_TRUE(app_->WaitForText(kSplashPrompt)) << app_->Screen();
    app_->Key("x");
    if (!with_key) {
      // Without gpg and without a key file the GnuPG dialog comes first.
      ASSERT_TRUE(app_->WaitForText("GnuPG required")) << app_->Screen();
      app_->Key("esc");
    }
    // The inbox has listed the threads: what follows starts on a quiet line,
    // and a key meant for a row finds it.
    ASSERT_TRUE(app_->WaitForText("c compose")) << app_->Screen();
    ASSERT_TRUE(app_->pty().WaitFor([&] { return InboxListed(app_->Screen()); })) << app_->Screen();
  }

  // The plaintexts the echo contact received, decrypted with its own key.
  std::vector<std::string> echoReceived() const {
    std::vector<std::string> out;
    const Json j = Json::parse(service_->Call("GET", "/_standin/senders/echo/received").body);
    for (const auto& m : j["messages"]) {
      out.push_back(m["plaintext"].is_string() ? m["plaintext"].get<std::string>()
                                               : "<undecryptable>");
    }
    return out;
  }

  // The /api/ requests in the log so far.
  std::vector<std::string> apiRequests() const {
    std::vector<std::string> out;
    const std::string log = service_->Log();
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(start, end - start);
      if (line.find(" /api/") != std::string::npos) out.push_back(line);
      start = end + 1;
    }
    return out;
  }

  // The most recent message of the echo contact to this account, armored.
  std::string echoAnswer() {
    const Json account = Json::parse(service_->Call("GET", "/_standin/accounts/demo").body);
    const std::string hash = account["senderHashes"]["echo"].get<std::string>();
    const Json tokens = Json::parse(ReadFile(box_.TokenFile()).value_or("{}"));
    const std::string token = tokens.value("access_token", "");
    const Json thread =
        Json::parse(service_->Call("GET", "/api/messages/threads/" + hash, "", token).body);
    std::string id, newest;
    for (const auto& m : thread["messages"]) {
      if (m["createdAt"].get<std::string>() >= newest) {
        newest = m["createdAt"].get<std::string>();
        id = m["id"].get<std::string>();
      }
    }
    const Json detail = Json::parse(service_->Call("GET", "/api/messages/" + id, "", token).body);
    return detail["message"]["ciphertext"].get<std::string>();
  }

  // From the inbox to a reply to the echo contact, its key loaded.
  void openReply() {
    app_->Key("enter");
    ASSERT_TRUE(app_->WaitForText("ZELVO   thread")) << app_->Screen();
    app_->Key("r");
    ASSERT_TRUE(app_->WaitForText("ZELVO   reply")) << app_->Screen();
    ASSERT_TRUE(app_->WaitForText("reply key ready")) << app_->Screen();
  }

  // The draft files under the state directory.
  std::vector<std::string> draftFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(stateDir() + "/drafts", ec)) {
      // Drafts only ("<name>.asc"): not the naming key, nor a file still being
      // written (".<name>.tmp-XXXXXX", "names.key.tmp-XXXXXX"), which is
      // renamed or linked into place once whole.
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.ends_with(".asc") && name.rfind('.', 0) != 0) {
        out.push_back(e.path().string());
      }
    }
    return out;
  }
  std::string stateDir() const { return box_.home() + "/.local/state/zelvo-host-tui"; }
  // Whether any file under the state directory holds `text`.
  bool stateHolds(const std::string& text) const {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(stateDir(), ec)) {
      if (!e.is_regular_file()) continue;
      if (ReadFile(e.path().string()).value_or("").find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The service answers the next send with a 503 "standing in for an outage".
  void failNextSend() {
    ASSERT_EQ(service_
                  ->Call("POST", "/_standin/faults",
                         R"({"path": "/api/messages", "method": "POST", "status": 503,)"
                         R"( "error": "standing in for an outage", "count": 1})")
                  .status,
              200);
  }

  void typeText(const std::string& text) {
    for (char c : text) {
      if (c == '\n') {
        app_->Key("enter");
      } else {
        app_->Key(std::string(1, c));
      }
    }
  }

  Sandbox box_;
  TestGpg gpg_{box_.gnupg()};
  std::string fingerprint_, key_file_, echo_fp_;
  std::unique_ptr<StandinProcess> service_;
  std::unique_ptr<ClientSession> app_;
};

TEST_F(WriteJourneyTest, NewMessageToTheEchoContactAndItsAnswer) {
  STARTED_AT_INBOX();
  app_->Key("c");
  ASSERT_TRUE(app_->WaitForText("ZELVO   compose")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("key\u25cb not loaded")) << app_->Screen();

  // The fingerprint as someone pastes it: lower case, in groups.
  std::string grouped;
  for (size_t i = 0; i < echo_fp_.size(); i += 4) grouped += echo_fp_.substr(i, 4) + " ";
  for (char& c : grouped) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  app_->Paste(grouped);
  app_->Key("ctrl+l");
  ASSERT_TRUE(app_->WaitForText("public key loaded \u00b7 " + echo_fp_.substr(32)))
      << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("key\u25cf " + echo_fp_.substr(32))) << app_->Screen();

  // The body has the focus now; "q" is typed like any other letter.
  const std::string body = "quite a quick question:\nq is just a letter here";
  typeText(body);
  ASSERT_TRUE(app_->WaitForText("q is just a letter here")) << app_->Screen();
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->pty().WaitFor([&] { return !echoReceived().empty(); })) << app_->Screen();
  EXPECT_EQ(echoReceived(), std::vector<std::string>{body});
  ASSERT_TRUE(app_->WaitForText("c compose")) << "the inbox follows\n" << app_->Screen();
  const std::string log = service_->Log();
  EXPECT_NE(log.find("GET /api/pgp/keys/" + echo_fp_ + " 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /api/messages 201"), std::string::npos) << log;

  // The echo contact's answer is waiting, and this user's key reads it.
  const std::string answer = echoAnswer();
  ASSERT_NE(answer.find("-----BEGIN PGP MESSAGE-----"), std::string::npos);
  app_->Key("d");
  ASSERT_TRUE(app_->WaitForText("ZELVO   decrypt")) << app_->Screen();
  app_->Paste(answer);
  app_->Key("ctrl+d");
  ASSERT_TRUE(app_->WaitForText("bytes** of ciphertext")) << app_->Screen();
}

TEST_F(WriteJourneyTest, ReplyFromTheThread) {
  STARTED_AT_INBOX();
  // The echo contact's seeded message is the newest: its thread is first.
  app_->Key("enter");
  ASSERT_TRUE(app_->WaitForText("ZELVO   thread")) << app_->Screen();
  ASSERT_TRUE(app_->pty().WaitFor([&] { return !threadRows(app_->Screen()).empty(); }))
      << app_->Screen();
  const std::vector<std::string> before = threadRows(app_->Screen());
  app_->Key("r");
  ASSERT_TRUE(app_->WaitForText("ZELVO   reply")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("reply key ready \u00b7 " + echo_fp_.substr(32))) << app_->Screen();
  EXPECT_NE(app_->Screen().find(echo_fp_), std::string::npos) << "the fingerprint is filled in";

  typeText("a reply, quietly");
  app_->Key("ctrl+s");
  // Back on the thread, which lists the echo contact's answer as a new row.
  ASSERT_TRUE(app_->pty().WaitFor([&] {
    const std::string screen = app_->Screen();
    return screen.find("ZELVO   thread") != std::string::npos &&
           threadRows(screen).size() == before.size() + 1;
  })) << app_->Screen();
  std::vector<std::string> added = threadRows(app_->Screen());
  for (const std::string& row : before) {
    const auto kept = std::find(added.begin(), added.end(), row);
    ASSERT_NE(kept, added.end()) << row << " is gone:\n" << app_->Screen();
    added.erase(kept);
  }
  ASSERT_EQ(added.size(), 1u);
  EXPECT_NE(added[0].find("  unread  "), std::string::npos) << added[0];
  EXPECT_EQ(echoReceived(), std::vector<std::string>{"a reply, quietly"});
}

TEST_F(WriteJourneyTest, ErrorsKeepTheDraft) {
  STARTED_AT_INBOX();
  app_->Key("c");
  ASSERT_TRUE(app_->WaitForText("ZELVO   compose")) << app_->Screen();

  app_->Paste("12 34 zz");
  app_->Key("ctrl+l");
  ASSERT_TRUE(app_->WaitForText("fingerprint must be 40 hex characters")) << app_->Screen();

  for (int i = 0; i < 8; ++i) app_->Key("backspace");
  app_->Paste(std::string(40, 'A'));
  app_->Key("ctrl+l");
  ASSERT_TRUE(app_->WaitForText("no public key with fingerprint " + std::string(40, 'A')))
      << app_->Screen();

  for (int i = 0; i < 40; ++i) app_->Key("backspace");
  app_->Paste(echo_fp_);
  app_->Key("ctrl+l");
  ASSERT_TRUE(app_->WaitForText("public key loaded")) << app_->Screen();
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->WaitForText("message body is empty")) << app_->Screen();

  // The service fails once: the draft and the error stay, a second try sends.
  ASSERT_NO_FATAL_FAILURE(failNextSend());
  typeText("kept through a failure");
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->WaitForText("standing in for an outage")) << app_->Screen();
  EXPECT_NE(app_->Screen().find("kept through a failure"), std::string::npos) << app_->Screen();
  EXPECT_TRUE(echoReceived().empty());
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->pty().WaitFor([&] { return !echoReceived().empty(); })) << app_->Screen();
  EXPECT_EQ(echoReceived(), std::vector<std::string>{"kept through a failure"});
  ASSERT_TRUE(app_->WaitForText("c compose")) << "the inbox follows\n" << app_->Screen();
}

// A reply written, the client killed before it could do anything more: the
// next start offers the same bytes back, and nothing of them was ever on the
// disk in the clear. The service taking the message removes the draft.
TEST_F(WriteJourneyTest, ADraftSurvivesAKillAndIsOnDiskOnlyEncrypted) {
  STARTED_AT_INBOX();
  openReply();
  if (HasFatalFailure()) return;
  const std::string body = "meet at the north gate\n  bring the map \u2014 \u00e9t\u00e9\n";
  app_->Paste(body);
  ASSERT_TRUE(app_->WaitForText("bring the map")) << app_->Screen();
  ASSERT_TRUE(app_->pty().WaitFor([&] { return draftFiles().size() == 1; })) << app_->Screen();
  ASSERT_EQ(::kill(app_->pty().pid(), SIGKILL), 0);
  ASSERT_TRUE(app_->pty().WaitExit().has_value());
  app_.reset();
  EXPECT_FALSE(stateHolds("north gate"));
  EXPECT_FALSE(stateHolds("bring the map"));
  EXPECT_EQ(FileMode(draftFiles().at(0)), 0600);
  EXPECT_EQ(FileMode(stateDir() + "/drafts"), 0700);

  STARTED_AT_INBOX();
  openReply();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app_->WaitForText("restored")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("bring the map")) << app_->Screen();
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->pty().WaitFor([&] { return !echoReceived().empty(); })) << app_->Screen();
  EXPECT_EQ(echoReceived(), std::vector<std::string>{body}) << "the same bytes";
  // Back on the thread, which says what went where.
  ASSERT_TRUE(app_->WaitForText("sent \u00b7 ")) << app_->Screen();
  EXPECT_NE(app_->Screen().find("ZELVO   thread"), std::string::npos) << app_->Screen();
  ASSERT_TRUE(app_->pty().WaitFor([&] { return draftFiles().empty(); })) << app_->Screen();
}

TEST_F(WriteJourneyTest, AFailedSendKeepsTheDraftADiscardRemovesIt) {
  STARTED_AT_INBOX();
  openReply();
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(failNextSend());
  app_->Paste("not sent yet");
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->WaitForText("standing in for an outage")) << app_->Screen();
  ASSERT_TRUE(app_->pty().WaitFor([&] { return draftFiles().size() == 1; })) << app_->Screen();
  app_->Key("esc");
  ASSERT_TRUE(app_->WaitForText("esc again to discard it")) << app_->Screen();
  EXPECT_EQ(draftFiles().size(), 1u);
  app_->Key("esc");
  ASSERT_TRUE(app_->WaitForText("ZELVO   thread")) << app_->Screen();
  ASSERT_TRUE(app_->pty().WaitFor([&] { return draftFiles().empty(); })) << app_->Screen();
  EXPECT_TRUE(echoReceived().empty());
}

// "ctrl+o" with an editor that appends a line: the terminal comes back, the
// body holds the line, and the file it went through is gone.
TEST_F(WriteJourneyTest, TheBodyGoesThroughTheUsersEditor) {
  const std::string run = box_.home() + "/run";
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  box_.AddEnv("XDG_RUNTIME_DIR=" + run);
  box_.AddEnv(R"(EDITOR=/bin/sh -c 'printf "added by the editor\n" >> "$1"' sh)");
  STARTED_AT_INBOX();
  openReply();
  if (HasFatalFailure()) return;
  typeText("typed here\n");
  app_->Key("ctrl+o");
  ASSERT_TRUE(app_->WaitForText("text from your editor")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("added by the editor")) << app_->Screen();
  EXPECT_TRUE(std::filesystem::is_empty(run));
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->pty().WaitFor([&] { return !echoReceived().empty(); })) << app_->Screen();
  EXPECT_EQ(echoReceived(), std::vector<std::string>{"typed here\nadded by the editor\n"});
}

TEST_F(WriteJourneyTest, PasteDecryptNeverAsksTheService) {
  // A clipboard tool that keeps what it is given.
  const std::string clip = box_.home() + "/clipboard.txt";
  ASSERT_TRUE(WriteFile(box_.bin() + "/pbcopy", "#!/bin/sh\nexec /bin/cat > " + clip + "\n", 0755));
  const std::string other = gpg_.NewKey("other@example.invalid");
  ASSERT_EQ(other.size(), 40u);
  const std::string plain = "# For your eyes\n\nThe quiet plan: **q** at ten, caf\u00e9 \u2615.\n";
  const std::string block = "Forwarded:\n\n" + gpg_.EncryptTo(fingerprint_, plain);
  const std::string foreign = gpg_.EncryptTo(other, "not for this key");

  STARTED_AT_INBOX();
  app_->Key("d");
  ASSERT_TRUE(app_->WaitForText("ZELVO   decrypt")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("Nothing is sent to the server.")) << app_->Screen();
  const std::vector<std::string> before = apiRequests();

  app_->Paste(block);
  ASSERT_TRUE(app_->WaitForText("-----END PGP MESSAGE-----")) << app_->Screen();
  app_->Key("ctrl+d");
  ASSERT_TRUE(app_->WaitForText("The quiet plan: **q** at ten")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("decrypted " + std::to_string(plain.size()) + " bytes"))
      << app_->Screen();
  EXPECT_TRUE(app_->pty().WaitFor([&] { return app_->pty().screen().MouseMode() == 0; }))
      << "the terminal's own selection works";

  app_->Key("y");
  ASSERT_TRUE(app_->WaitForText("copied \u00b7 " + std::to_string(plain.size()) + " bytes"))
      << app_->Screen();
  EXPECT_EQ(ReadFile(clip).value_or(""), plain);

  app_->Key("esc");
  ASSERT_TRUE(app_->WaitForText("back to paste area")) << app_->Screen();
  EXPECT_NE(app_->Screen().find("-----END PGP MESSAGE-----"), std::string::npos)
      << "the paste is kept";
  EXPECT_TRUE(app_->pty().WaitFor([&] { return app_->pty().screen().MouseMode() != 0; }))
      << "mouse reporting is back on";

  // Another key's block: the keyring's own error, the paste stays.
  app_->Key("tab");
  app_->Key("right");
  app_->Key("enter");  // the clear button
  ASSERT_TRUE(app_->WaitForText("cleared")) << app_->Screen();
  app_->Paste(foreign);
  app_->Key("ctrl+d");
  ASSERT_TRUE(app_->WaitForText("decryption failed \u2014 wrong key or corrupt message"))
      << app_->Screen();
  EXPECT_NE(app_->Screen().find("-----END PGP MESSAGE-----"), std::string::npos);

  EXPECT_EQ(apiRequests(), before) << "no request reached the service";
}

TEST_F(WriteJourneyTest, PasteDecryptWithALockedKey) {
  const std::string block = gpg_.EncryptTo(fingerprint_, "locked away");
  STARTED_AT_INBOX(/*with_key=*/false);
  app_->Key("d");
  ASSERT_TRUE(
      app_->WaitForText("Secret key is locked \u2014 unlock from inbox (u) before decrypting."))
      << app_->Screen();
  const std::vector<std::string> before = apiRequests();
  app_->Paste(block);
  app_->Key("ctrl+d");
  ASSERT_TRUE(app_->WaitForText("secret key is locked \u2014 unlock it first (u from inbox)"))
      << app_->Screen();
  EXPECT_EQ(apiRequests(), before);
}

// The service as an attacker in the middle: the stand-in's impostor fault
// serves a key of its own in place of the one asked for.
class KeyPinJourneyTest : public WriteJourneyTest {
 protected:
  void impostor(const std::string& mode, const std::string& path) {
    ASSERT_EQ(service_
                  ->Call("POST", "/_standin/faults",
                         R"({"path": ")" + path + R"(", "impostor": ")" + mode + R"("})")
                  .status,
              200);
  }
  std::string impostorFingerprint() const {
    return Json::parse(service_->Get("/_standin/impostor"))["fingerprint"].get<std::string>();
  }
  size_t impostorReceived() const {
    return Json::parse(service_->Get("/_standin/senders/impostor/received"))["messages"].size();
  }
  // Opens the echo contact's thread (the first: its message is the newest)
  // and its reply screen.
  void replyToEcho() {
    app_->Key("enter");
    ASSERT_TRUE(app_->WaitForText("ZELVO   thread")) << app_->Screen();
    ASSERT_TRUE(app_->WaitForText("read")) << app_->Screen();
    app_->Key("r");
    ASSERT_TRUE(app_->WaitForText("ZELVO   reply")) << app_->Screen();
  }
};

TEST_F(KeyPinJourneyTest, ASwappedLookupIsRefusedAndNothingIsSent) {
  STARTED_AT_INBOX();
  const std::string imp = impostorFingerprint();
  impostor("asked", "/api/pgp/keys/*");
  app_->Key("c");
  ASSERT_TRUE(app_->WaitForText("ZELVO   compose")) << app_->Screen();
  app_->Paste(echo_fp_);
  app_->Key("ctrl+l");
  ASSERT_TRUE(app_->WaitForText("key from service does not match")) << app_->Screen();
  const std::string screen = app_->Screen();
  EXPECT_NE(screen.find(echo_fp_), std::string::npos) << screen;
  EXPECT_NE(screen.find(imp), std::string::npos) << screen;
  EXPECT_NE(screen.find("key\u25cb not loaded"), std::string::npos) << screen;

  app_->Key("tab");
  typeText("for echo only");
  // ctrl+s without a checked key looks the key up again: refused again, and
  // the refusal, not the lookup, is what the screen says once it is answered.
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->pty().WaitFor([&] {
    const std::string log = service_->Log();
    return log.rfind("GET /api/pgp/keys/") != log.find("GET /api/pgp/keys/");
  })) << "the second lookup was answered";
  ASSERT_TRUE(app_->pty().WaitFor([&] {
    const std::string shown = app_->Screen();
    return shown.find("looking up key") == std::string::npos &&
           shown.find("key from service does not match") != std::string::npos;
  })) << app_->Screen();
  EXPECT_EQ(service_->Log().find("POST /api/messages"), std::string::npos) << service_->Log();
  EXPECT_TRUE(echoReceived().empty());
  EXPECT_EQ(impostorReceived(), 0u);
}

TEST_F(KeyPinJourneyTest, FirstReplyPinsAndAChangedKeyWaitsUntilAccepted) {
  STARTED_AT_INBOX();
  const std::string imp = impostorFingerprint();
  replyToEcho();
  ASSERT_TRUE(app_->WaitForText("new contact key")) << app_->Screen();
  app_->Key("esc");
  ASSERT_TRUE(app_->WaitForText("ZELVO   thread")) << app_->Screen();

  impostor("own", "/api/messages/threads/*");
  app_->Key("r");
  ASSERT_TRUE(app_->WaitForText("the key of this sender changed")) << app_->Screen();
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->WaitForText("accept the new key (ctrl+t) or leave")) << app_->Screen();

  // Leaving keeps the old pin, and the sender's rows say so.
  app_->Key("esc");
  ASSERT_TRUE(app_->WaitForText("ZELVO   thread")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("key changed")) << app_->Screen();
  app_->Key("esc");
  ASSERT_TRUE(app_->WaitForText("c compose")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText("key changed")) << app_->Screen();

  replyToEcho();
  ASSERT_TRUE(app_->WaitForText("the key of this sender changed")) << app_->Screen();
  app_->Key("ctrl+t");
  ASSERT_TRUE(app_->WaitForText("new key accepted")) << app_->Screen();
  typeText("to whoever holds the new key");
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->pty().WaitFor([&] { return impostorReceived() == 1; })) << app_->Screen();
  EXPECT_TRUE(echoReceived().empty());
  const std::string log = service_->Log();
  EXPECT_NE(log.find("POST /api/messages 201"), std::string::npos) << log;
}

TEST_F(KeyPinJourneyTest, AReplyKeyWhoseAnswerLiesIsRefused) {
  STARTED_AT_INBOX();
  impostor("asked", "/api/messages/threads/*");
  replyToEcho();
  ASSERT_TRUE(app_->WaitForText("key from service does not match " + echo_fp_)) << app_->Screen();
  EXPECT_NE(app_->Screen().find(impostorFingerprint()), std::string::npos) << app_->Screen();
  typeText("not for the impostor");
  app_->Key("ctrl+s");
  ASSERT_TRUE(app_->WaitForText("reply key not loaded yet")) << app_->Screen();
  EXPECT_EQ(impostorReceived(), 0u);
  EXPECT_TRUE(echoReceived().empty());
}

TEST_F(KeyPinJourneyTest, ANameSurvivesARestartAndIsNeverSent) {
  const std::string name = "Quiet Echo Friend";
  STARTED_AT_INBOX();
  app_->Key("n");
  ASSERT_TRUE(app_->WaitForText("kept on this machine only")) << app_->Screen();
  typeText(name);
  app_->Key("enter");
  ASSERT_TRUE(app_->WaitForText("name saved")) << app_->Screen();
  ASSERT_TRUE(app_->WaitForText(name)) << app_->Screen();
  app_->Key("ctrl+c");
  ASSERT_EQ(app_->ExitCode(), 0) << app_->Screen();
  EXPECT_EQ(FileMode(box_.config() + "/zelvo-host-tui/contacts.json"), 0600);

  STARTED_AT_INBOX();
  ASSERT_TRUE(app_->WaitForText(name)) << app_->Screen();
  app_->Key("enter");
  ASSERT_TRUE(app_->WaitForText("ZELVO   thread  " + name)) << app_->Screen();
  const std::string log = service_->Log();
  EXPECT_EQ(log.find("Quiet"), std::string::npos) << log;
  EXPECT_EQ(log.find("Friend"), std::string::npos) << log;
}

}  // namespace
}  // namespace zelvo::e2e
