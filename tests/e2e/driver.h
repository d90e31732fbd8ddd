// The end-to-end driver: a throw-away user environment, the stand-in service
// as a child process on a free loopback port, and the real client in a
// pseudo-terminal whose screen is read through a headless terminal.
//
//   Sandbox box;                                  // HOME, config, GNUPGHOME, PATH
//   StandinProcess service({"--approve", "auto"});
//   ClientSession app(box, 100, 30);
//   ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
//   ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
//   app.Key("ctrl+c");
//   EXPECT_EQ(app.ExitCode(), 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_screen.h"
#include "util/result.h"

namespace zelvo::e2e {

using std::chrono::milliseconds;
inline constexpr milliseconds kDeadline{10000};

// Directories of one user, removed at the end: a home, a configuration
// directory, a GnuPG home (mode 0700) and a search path holding only what a
// test puts there (so no gpg unless it links one in).
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& home() const { return home_; }
  const std::string& config() const { return config_; }
  const std::string& gnupg() const { return gnupg_; }
  const std::string& bin() const { return bin_; }
  std::string TokenFile() const { return config_ + "/zelvo-host-tui/tokens.json"; }
  std::string ConfigFile() const { return config_ + "/zelvo-host-tui/config.json"; }

  // The client's environment: exactly these variables, and those added.
  std::vector<std::string> Env() const;
  // Adds "NAME=value" to the client's environment.
  void AddEnv(std::string entry) { extra_env_.push_back(std::move(entry)); }

  // Makes `program` (found on the caller's PATH) available on the sandbox's.
  bool Link(const std::string& program) const;

 private:
  std::string root_, home_, config_, gnupg_, bin_;
  std::vector<std::string> extra_env_;
};

// The stand-in service, started with `args` after --listen 127.0.0.1:0, its
// requests logged to a file. Stopped (SIGTERM, then reaped) at the end.
class StandinProcess {
 public:
  explicit StandinProcess(const std::vector<std::string>& args = {});
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  // Empty when it failed to start; error() then says why.
  const std::string& url() const { return url_; }
  const std::string& error() const { return error_; }
  // The request log so far: one "METHOD PATH STATUS BYTES" line per request
  // (BYTES: the answer's body as sent, compressed or not).
  std::string Log() const;
  // One request to the stand-in (its administration interface needs --admin):
  // the status (-1 without an answer) and the body.
  struct Answer {
    int status = -1;
    std::string body;
  };
  Answer Call(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "") const;
  // The body of a GET of `path`; empty when there is no answer.
  std::string Get(const std::string& path) const { return Call("GET", path).body; }

 private:
  pid_t pid_ = -1;
  std::string url_, error_, log_path_, dir_;
};

// The client in a pseudo-terminal of `cols` × `rows`.
class ClientSession {
 public:
  ClientSession(const Sandbox& box, int cols, int rows);

  // Starts zelvo-host-tui with the flags `args`.
  Status Start(const std::vector<std::string>& args);
  // As Start, with GPG_TTY naming the pseudo-terminal, as a user's shell
  // profile sets it for gpg-agent's terminal pinentry.
  Status StartWithGpgTty(const std::vector<std::string>& args);

  // Types the key named as the program names keys: "ctrl+c", "enter", "esc",
  // "tab", "shift+tab", "up", "down", "left", "right", "backspace", " ", or
  // printable text as typed.
  void Key(std::string_view name);
  // A bracketed paste.
  void Paste(std::string_view text);
  // A left click on a 0-based cell.
  void Click(int x, int y);

  bool WaitForText(std::string_view text, milliseconds deadline = kDeadline);
  // The 0-based cell where `text` first appears on the screen, if it does.
  std::optional<std::pair<int, int>> Find(std::string_view text) const;
  // The screen as text.
  std::string Screen() const { return pty_.Text(); }
  // Everything the program wrote so far.
  const std::string& Output() const { return pty_.Output(); }

  // The exit status once the program has ended (-1: killed by a signal or
  // still running after the deadline).
  int ExitCode(milliseconds deadline = kDeadline);
  // After the program ended: the terminal is as it was before it started
  // (main screen, cursor shown, no mouse reporting, cooked mode with echo).
  // Empty when restored, else what is not.
  std::string NotRestored() const;

  testutil::PtyScreen& pty() { return pty_; }

 private:
  const Sandbox& box_;
  testutil::PtyScreen pty_;
};

// What a run of the client without any terminal left behind.
struct PlainRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out, err;
};
// Runs the client with `args` in a new session without a controlling
// terminal, standard input from /dev/null and its output captured.
PlainRun RunWithoutTerminal(const Sandbox& box, const std::vector<std::string>& args);

// Writes `text` to a new file with `mode`; false when it cannot.
bool WriteFile(const std::string& path, const std::string& text, int mode = 0600);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// The permission bits of a file, or -1 when it is missing.
int FileMode(const std::string& path);

// One HTTP exchange with the stand-in at `base` ("http://127.0.0.1:port"),
// for its administration interface: the status and the body, or an error.
struct HttpReply {
  int status = 0;
  std::string body;
};
Result<HttpReply> HttpRequest(const std::string& base, const std::string& method,
                              const std::string& path, const std::string& json_body = "");

// The inbox has listed its threads: its status line "N threads" is on the
// screen, not "loading threads…". Keys meant for a row wait for this.
bool InboxListed(const std::string& screen);

// A fresh OpenPGP key without a passphrase, made by gpg in its own home under
// a temporary directory named after `name` and the process: its secret half
// for the client's key file, its public half for the account's key. Removed
// with the object.
class KeyPair {
 public:
  explicit KeyPair(const std::string& name);
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  bool ok() const { return ok_; }
  std::string secret() const;
  std::string pub() const;

 private:
  std::string dir_;
  bool ok_ = false;
};

}  // namespace zelvo::e2e
