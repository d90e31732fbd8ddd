// Journeys through the key screens: unlocking a key file, generating and
// claiming a GnuPG key, a passphrase asked by a pinentry on the terminal, and
// the settings with a save, a restart and a logout, as a user sees them in an
// 80 × 24 terminal against the stand-in service.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "platform/exec_path.h"
#include "platform/process.h"
#include "util/json.h"

namespace zelvo::e2e {
namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;
// Sign-in, splash and the first gpg runs on a busy machine.
constexpr milliseconds kStartDeadline{30000};
// An RSA-4096 key from gpg on a busy machine.
constexpr milliseconds kGenerateDeadline{240000};
// A passphrase with the letters that were once the screen's own keys.
constexpr const char* kPassphrase = "q and s open it";

const std::vector<std::string> kAutoApproval = {"--approve",  "auto", "--approve-delay", "0",
                                                "--interval", "1",    "--admin"};

// Runs the system's gpg (from the test's own search path) on `home`.
platform::RunResult gpg(const std::string& home, std::vector<std::string> args,
                        std::optional<std::string_view> input = std::nullopt) {
  args.insert(args.begin(), {"--homedir", home, "--batch", "--pinentry-mode", "loopback"});
  return platform::RunProcess(
      {.program = platform::LookPath("gpg"), .args = std::move(args), .input = input});
}

// A fast Ed25519 key in `home` (unprotected when `pass` is empty); its fingerprint.
std::string makeKey(const std::string& home, const std::string& uid, const std::string& pass) {
  auto made = gpg(
      home, {"--passphrase", pass, "--quick-gen-key", uid, "future-default", "default", "never"});
  EXPECT_TRUE(made.ok()) << made.err;
  const std::string listing = gpg(home, {"--with-colons", "--list-secret-keys", uid}).out.str();
  const size_t fpr = listing.find("\nfpr:::::::::");
  if (fpr == std::string::npos) return "";
  return listing.substr(fpr + 13, 40);
}

// Writes the armored secret key to `path`.
void exportSecret(const std::string& home, const std::string& fpr, const std::string& pass,
                  const std::string& path) {
  auto out = gpg(home, {"--passphrase", pass, "--armor", "--export-secret-keys", fpr});
  EXPECT_TRUE(out.ok()) << out.err;
  std::ofstream(path) << out.out.view();
}

// Stops the gpg-agent of a home when the journey ends.
struct AgentStop {
  std::string home;
  ~AgentStop() {
    platform::RunProcess(
        {.program = platform::LookPath("gpgconf"), .args = {"--homedir", home, "--kill", "all"}});
  }
};

// The client's settings file before its first start.
void writeConfig(const Sandbox& box, const Json& cfg) {
  const std::string dir = box.config() + "/zelvo-host-tui";
  ::mkdir(dir.c_str(), 0700);
  std::ofstream(box.ConfigFile()) << cfg.dump(2);
}

Json readConfig(const Sandbox& box) {
  return Json::parse(ReadFile(box.ConfigFile()).value_or("{}"), nullptr, false);
}

// Types text one key at a time, as a person does.
void type(ClientSession& app, std::string_view text) {
  for (const char c : text) app.Key(std::string(1, c));
}

// The inbox, whichever form it has: the unlock screen is gone and the
// screen names the inbox.
bool inInbox(const ClientSession& app) {
  const std::string s = app.Screen();
  return s.find("Unlock secret key") == std::string::npos && s.find("inbox") != std::string::npos;
}

void quitCleanly(ClientSession& app) {
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
  EXPECT_EQ(app.NotRestored(), "");
}

TEST(KeysJourneyTest, KeyFilesUnlockWithTheirPassphraseOrByThemselves) {
  Sandbox box;  // no gpg on its search path
  const std::string keys = box.home() + "/gnupg-keys";
  ::mkdir(keys.c_str(), 0700);
  AgentStop stop{keys};
  const std::string locked = makeKey(keys, "Locked <locked@example.invalid>", kPassphrase);
  const std::string open = makeKey(keys, "Open <open@example.invalid>", "");
  ASSERT_EQ(locked.size(), 40u);
  ASSERT_EQ(open.size(), 40u);
  exportSecret(keys, locked, kPassphrase, box.home() + "/locked.asc");
  exportSecret(keys, open, "", box.home() + "/open.asc");

  StandinProcess service(kAutoApproval);
  ASSERT_FALSE(service.url().empty()) << service.error();
  {
    writeConfig(box, {{"key_source", "file"}, {"secret_key_file", box.home() + "/locked.asc"}});
    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.WaitForText("passphrase required", kStartDeadline)) << app.Screen();
    EXPECT_NE(app.Screen().find("path    " + box.home() + "/locked.asc"), std::string::npos)
        << app.Screen();

    type(app, "wrong");
    app.Key("enter");
    ASSERT_TRUE(app.WaitForText("wrong passphrase or unable to unlock key")) << app.Screen();
    EXPECT_EQ(app.Screen().find("\u2022\u2022\u2022\u2022\u2022"), std::string::npos)
        << "the attempt took the passphrase out of the field\n"
        << app.Screen();

    type(app, kPassphrase);  // "q" and "s" are part of it, not quit and settings
    app.Key("enter");
    ASSERT_TRUE(app.pty().WaitFor([&] { return inInbox(app); })) << app.Screen();
    EXPECT_EQ(app.Output().find(kPassphrase), std::string::npos) << "never drawn";
    EXPECT_EQ(ReadFile(box.ConfigFile()).value_or("").find(kPassphrase), std::string::npos);
    quitCleanly(app);
  }
  {
    // No passphrase to ask for: on to the inbox without a key press.
    writeConfig(box, {{"key_source", "file"}, {"secret_key_file", box.home() + "/open.asc"}});
    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.pty().WaitFor([&] { return inInbox(app); }, kStartDeadline)) << app.Screen();
    quitCleanly(app);
  }
}

TEST(KeysJourneyTest, OneKeyPressMakesAndClaimsAGnuPGKey) {
  Sandbox box;
  ASSERT_TRUE(box.Link("gpg"));
  AgentStop stop{box.gnupg()};
  StandinProcess service(kAutoApproval);
  ASSERT_FALSE(service.url().empty()) << service.error();
  // The GnuPG key named in the settings is no longer in the keyring, so the
  // splash leads to the unlock screen, which offers a new one. A newcomer
  // who skips it finds the way back from the inbox.
  writeConfig(box, {{"key_source", "gpg"}, {"gpg_fingerprint", "DEADBEEFDEADBEEF"}});
  std::string fingerprint;
  {
    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.WaitForText("No secret keys in GnuPG. Press n to generate one", kStartDeadline))
        << app.Screen();
    // The help line is the frame's last row: waited for, not merely looked up.
    ASSERT_TRUE(app.WaitForText("n/\u23ce generate  s settings  esc skip  q quit")) << app.Screen();
    app.Key("esc");
    ASSERT_TRUE(app.WaitForText("No claimed PGP key on this account.", kStartDeadline))
        << app.Screen();
    ASSERT_TRUE(app.WaitForText("press u to make a key here and claim it")) << app.Screen();
    app.Key("u");
    ASSERT_TRUE(app.WaitForText("n/\u23ce generate  s settings  esc skip  q quit")) << app.Screen();
    app.Key("n");
    ASSERT_TRUE(app.WaitForText("generating OpenPGP key")) << app.Screen();
    // Once claimed, the inbox lists at once: the hint is gone.
    ASSERT_TRUE(app.pty().WaitFor(
        [&] {
          return inInbox(app) && InboxListed(app.Screen()) &&
                 app.Screen().find("No claimed PGP key") == std::string::npos;
        },
        kGenerateDeadline))
        << app.Screen();
    EXPECT_NE(app.Output().find("claiming & verifying with zelvo-host"), std::string::npos);

    const Json cfg = readConfig(box);
    EXPECT_EQ(cfg.value("key_source", ""), "gpg");
    fingerprint = cfg.value("gpg_fingerprint", "");
    ASSERT_EQ(fingerprint.size(), 40u) << cfg.dump();
    quitCleanly(app);
  }
  // The stand-in checked the decrypted challenge and holds the key as claimed.
  const Json account = Json::parse(service.Get("/_standin/accounts/demo"), nullptr, false);
  ASSERT_TRUE(account.is_object()) << service.Get("/_standin/accounts/demo");
  EXPECT_EQ(account["key"].value("fingerprint", ""), fingerprint) << account.dump();
  EXPECT_EQ(account["key"].value("status", ""), "claimed") << account.dump();
  EXPECT_NE(service.Log().find("POST /api/account/pgp-key/verify 200"), std::string::npos);

  // The settings show the new key, selected.
  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.WaitForText("Unlock secret key", kStartDeadline)) << app.Screen();
  ASSERT_TRUE(app.WaitForText(fingerprint)) << app.Screen();
  app.Key("ctrl+s");
  ASSERT_TRUE(app.WaitForText("\u25b8 " + fingerprint.substr(32))) << app.Screen();
  quitCleanly(app);
}

TEST(KeysJourneyTest, SettingsAreTypedSavedKeptAndTheLogoutEndsTheSession) {
  Sandbox box;
  ASSERT_TRUE(box.Link("gpg"));
  AgentStop stop{box.gnupg()};
  const std::string fingerprint = makeKey(box.gnupg(), "Dana <dana@example.invalid>", "");
  ASSERT_EQ(fingerprint.size(), 40u);
  const std::string short_fpr = fingerprint.substr(32);
  const std::string key_path = box.home() + "/keys/key1.asc";
  StandinProcess service(kAutoApproval);
  ASSERT_FALSE(service.url().empty()) << service.error();
  {
    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    // The one GnuPG key is taken by itself: the splash leads to the unlock screen.
    ASSERT_TRUE(app.WaitForText("Unlock secret key", kStartDeadline)) << app.Screen();
    app.Key("ctrl+s");
    ASSERT_TRUE(app.WaitForText("\u25b8 " + short_fpr)) << app.Screen();

    // The address with its port and the path with its digit are typed whole.
    app.Key("ctrl+u");
    type(app, service.url());
    app.Key("tab");
    type(app, key_path);
    app.Key("tab");  // the key list
    app.Key("3");
    ASSERT_TRUE(app.WaitForText("key source: key file")) << app.Screen();
    app.Key("ctrl+s");
    ASSERT_TRUE(app.WaitForText("saved \u00b7 source=file \u00b7 gpg=" + short_fpr))
        << app.Screen();
    const Json cfg = readConfig(box);
    EXPECT_EQ(cfg.value("base_url", ""), service.url()) << cfg.dump();
    EXPECT_EQ(cfg.value("secret_key_file", ""), key_path);
    EXPECT_EQ(cfg.value("key_source", ""), "file");
    EXPECT_EQ(cfg.value("gpg_fingerprint", ""), fingerprint);
    quitCleanly(app);
  }
  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({}).ok());  // the saved address, no flag
  // The key file does not exist (yet): the unlock screen says so.
  ASSERT_TRUE(app.WaitForText("cannot read secret key file", kStartDeadline)) << app.Screen();
  app.Key("ctrl+s");
  ASSERT_TRUE(app.WaitForText("\u25b8 " + short_fpr)) << app.Screen();
  EXPECT_NE(app.Screen().find("> " + service.url()), std::string::npos) << app.Screen();
  EXPECT_NE(app.Screen().find("> " + key_path), std::string::npos) << app.Screen();

  ASSERT_TRUE(ReadFile(box.TokenFile()).has_value());
  app.Key("shift+tab");  // the buttons, at save
  app.Key("right");      // logout
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
  EXPECT_FALSE(ReadFile(box.TokenFile()).has_value());
  quitCleanly(app);
}

// A passphrase gpg-agent asks for with a pinentry on this very terminal: the
// interface steps aside while it asks and comes back drawn afresh; once the
// agent has the passphrase nothing is asked and the terminal stays put.
TEST(KeysJourneyTest, ATerminalPinentryGetsTheTerminalOnlyWhenItMustAsk) {
  const std::string pinentry = "/usr/bin/pinentry-tty";
  ASSERT_EQ(::access(pinentry.c_str(), X_OK), 0) << pinentry << " is missing (scripts/setup)";
  Sandbox box;
  ASSERT_TRUE(box.Link("gpg"));
  AgentStop stop{box.gnupg()};
  std::ofstream(box.gnupg() + "/gpg-agent.conf") << "pinentry-program " << pinentry << "\n";
  const std::string fingerprint = makeKey(box.gnupg(), "Erin <erin@example.invalid>", kPassphrase);
  ASSERT_EQ(fingerprint.size(), 40u);
  const std::string plaintext = "the pinentry asked once";
  auto encrypted = gpg(
      box.gnupg(), {"--armor", "--trust-model", "always", "--encrypt", "--recipient", fingerprint},
      plaintext);
  ASSERT_TRUE(encrypted.ok()) << encrypted.err;
  const std::string ciphertext = encrypted.out.str();

  StandinProcess service(kAutoApproval);
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.StartWithGpgTty({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.WaitForText("Unlock secret key", kStartDeadline)) << app.Screen();
  ASSERT_TRUE(app.WaitForText(fingerprint)) << app.Screen();
  app.Key("enter");  // no passphrase: gpg-agent asks when gpg decrypts
  ASSERT_TRUE(app.pty().WaitFor([&] { return inInbox(app); })) << app.Screen();

  // The decryption a user starts here: the paste-decrypt screen.
  app.Key("d");
  ASSERT_TRUE(app.WaitForText("ZELVO   decrypt")) << app.Screen();
  app.Paste(ciphertext);
  app.Key("ctrl+d");

  // gpg-agent's pinentry asks on the main screen; the interface is out of the way.
  ASSERT_TRUE(app.pty().WaitFor([&] {
    return !app.pty().screen().AltScreen() && app.Screen().find("Passphrase:") != std::string::npos;
  })) << app.Screen();
  type(app, kPassphrase);  // read by the pinentry, never by the interface
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText(plaintext)) << app.Screen();
  EXPECT_TRUE(app.pty().screen().AltScreen());
  EXPECT_NE(app.Screen().find("ZELVO   decrypt"), std::string::npos) << "drawn afresh";

  // Again (esc keeps the pasted block): the agent has the passphrase now,
  // nothing asks and the screen stays.
  const size_t seen = app.Output().size();
  app.Key("esc");
  ASSERT_TRUE(app.WaitForText("back to paste area")) << app.Screen();
  app.Key("ctrl+d");
  ASSERT_TRUE(app.WaitForText(plaintext)) << app.Screen();
  EXPECT_EQ(app.Output().find("\x1b[?1049l", seen), std::string::npos)
      << "the terminal was given up again";
  EXPECT_EQ(app.Output().find(kPassphrase), std::string::npos);
  quitCleanly(app);
}

}  // namespace
}  // namespace zelvo::e2e
