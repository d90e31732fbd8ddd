// The zelvo-host-standin program: its command line, the URL line, shutdown,
// the state file across a restart and a key claimed from the start.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "standin/options.h"
#include "standin/pgp.h"

extern char** environ;

namespace zelvo::standin::testing {
namespace {

// The program, started with pipes on its standard output and error.
class Program {
 public:
  // Reports trouble with ADD_FAILURE, since gtest's ASSERT macros return and cannot be used in a
  // constructor. After a failure pid_ is -1, which keeps the destructor from signalling anything.
  explicit Program(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The child has no use for the read ends; left open there, they would keep the pipes from
    // breaking once the test has closed its own.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    // The pointers in argv refer to the strings in this vector, so it must be complete before argv
    // is filled and stay alive until the spawn returns. The path comes first as argv[0], and the
    // list has to end with a null pointer.
    std::vector<std::string> all = {ZELVO_STANDIN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ZELVO_STANDIN_PATH, &fa, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << ZELVO_STANDIN_PATH;
      pid_ = -1;
    }
    // The write ends are closed in the parent next. Were they kept, the pipes would stay open
    // after the child's exit, FirstLine would wait out its 60 s instead of seeing the end, and
    // Stderr would block.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // Covers tests that leave early through a failed assertion: a child not yet collected by Stop is
  // killed and reaped, so none outlives its test.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The first line of standard output; empty when none came within 60 s.
  std::string FirstLine() {
    // Reads in chunks of up to 256 bytes and drops what follows the newline, so neither a second
    // call nor Lines can count on seeing the rest. Output that ends before a newline gives an
    // empty string, even if part of a line had come.
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      // The limit holds for each wait, not for the line as a whole.
      if (::poll(&p, 1, 60000) <= 0) return "";
      char c[256];
      ssize_t n = ::read(out_, c, sizeof c);
      if (n <= 0) return "";
      line.append(c, static_cast<size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  // The first `n` lines of standard output (fewer when it ends or stays
  // silent for 60 s).
  std::vector<std::string> Lines(size_t n) {
    std::string text;
    // Counts newlines, so a line still being written keeps the loop waiting. If the output ends in
    // the middle of a line, that part is returned as the last entry.
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < n) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) break;
      char c[256];
      ssize_t got = ::read(out_, c, sizeof c);
      if (got <= 0) break;
      text.append(c, static_cast<size_t>(got));
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; lines.size() < n && std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Sends `sig` (none when 0) and returns the exit status.
  int Stop(int sig = SIGTERM) {
    // With 0 the call waits for a child that exits by itself, and it has no time limit, so it
    // suits only runs that are expected to fail at the start.
    if (sig) ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The child is reaped and its number may be given to another process, so the destructor must
    // not signal it any more.
    pid_ = -1;
    // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143. A 0 after
    // Stop(SIGTERM) therefore means that the program caught the signal and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Reads to the end of the pipe, which comes when the child has exited; call it after Stop, as it
  // would block on a running program.
  std::string Stderr() {
    std::string s;
    char c[4096];
    for (ssize_t n; (n = ::read(err_, c, sizeof c)) > 0;) s.append(c, static_cast<size_t>(n));
    return s;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A device login against the real clock: the first poll waits the interval.
Tokens loginLive(const std::string& url) {
  Resp code = Call(url, "POST", "/api/device/code", Json::object());
  EXPECT_EQ(code.status, 200) << code.raw;
  // An interval of 1 makes a wait of 1050 ms; the margin keeps the poll from coming too early.
  // There is just one poll, so the approval must be there by then, which is why callers pass an
  // approval delay of 0.
  std::this_thread::sleep_for(std::chrono::seconds(code.body.value("interval", 1)) +
                              std::chrono::milliseconds(50));
  Resp tok = Call(url, "POST", "/api/device/poll",
                  Json{{"device_code", code.body.value("device_code", "")}});
  EXPECT_EQ(tok.status, 200) << tok.raw;
  return {tok.body.value("access_token", ""), tok.body.value("refresh_token", "")};
}

TEST(Program, PrintsItsURLFirstAndStopsCleanly) {
  Program p({"--listen", "127.0.0.1:0", "--approve-delay", "0"});
  const std::string url = p.FirstLine();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  const int port = std::stoi(url.substr(17));
  EXPECT_GT(port, 0);
  // Sent right after the URL line without a retry: once the line is printed, the program must
  // accept connections.
  EXPECT_EQ(Call(url, "POST", "/api/device/code", Json::object()).status, 200);
  // Without --admin there is no administration interface.
  EXPECT_EQ(Call(url, "GET", "/_standin/health").status, 404);
  EXPECT_EQ(p.Stop(SIGTERM), 0);
}

// The demo names the contacts a newcomer can write to: after the URL, a line
// per contact with the fingerprint compose asks for, the echo contact marked.
TEST(Program, PrintsItsContactsAfterTheURLWhenAsked) {
  Program p({"--listen", "127.0.0.1:0", "--print-contacts"});
  // Asks for the URL and three contacts. With fewer lines printed, Lines returns what it has after
  // its 60 s, and the test goes on if there is at least one contact.
  const std::vector<std::string> lines = p.Lines(4);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("http://127.0.0.1:")) << lines[0];
  bool echo = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream in(lines[i]);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    ASSERT_GE(fields.size(), 3u) << lines[i];
    EXPECT_EQ(fields[0], "contact");
    EXPECT_EQ(fields[2].size(), 40u) << lines[i];
    // The mark is a fourth field, so an ordinary contact has three fields and the echo contact
    // exactly four, separated by tabs.
    echo = echo || (fields.size() == 4 && fields[3] == "echo");
  }
  EXPECT_TRUE(echo) << "the echo contact is marked";
  EXPECT_EQ(p.Stop(SIGTERM), 0);
}

TEST(Program, RefusesAddressesOffLoopback) {
  Program p({"--listen", "0.0.0.0:0"});
  // Empty because the program exits without printing a URL, which closes the pipe.
  EXPECT_EQ(p.FirstLine(), "");
  // A refused command line exits with 2, whereas a key file that cannot be read gives 1, as the
  // last test checks.
  EXPECT_EQ(p.Stop(0), 2);
  EXPECT_NE(p.Stderr().find("only loopback addresses are allowed"), std::string::npos);
}

TEST(Options, CommandLines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  // Values may follow a flag as the next argument or after an equals sign, and both forms occur
  // here. The messages are compared whole, so each must name its flag and, where a value was
  // refused, repeat that value.
  const Case cases[] = {
      {"defaults", {}, ""},
      {"loopback v6", {"--listen", "[::1]:0"}, ""},
      {"other loopback", {"--listen=127.0.0.2:8080"}, ""},
      {"localhost", {"--listen", "localhost:0"}, ""},
      {"any address",
       {"--listen", "0.0.0.0:0"},
       "--listen: refusing 0.0.0.0: only loopback addresses are allowed"},
      {"any v6 address",
       {"--listen", "[::]:0"},
       "--listen: refusing [::]: only loopback addresses are allowed"},
      {"lan address",
       {"--listen", "192.168.1.1:80"},
       "--listen: refusing 192.168.1.1: only loopback addresses are allowed"},
      {"host name",
       {"--listen", "example.com:80"},
       "--listen: refusing example.com: only loopback addresses are allowed"},
      {"no port", {"--listen", "127.0.0.1"}, "--listen: expected HOST:PORT: 127.0.0.1"},
      {"bad port",
       {"--listen", "127.0.0.1:70000"},
       "--listen: not a whole number from 0 to 65535: 70000"},
      {"approve mode", {"--approve", "sometimes"}, "--approve: expected auto or manual: sometimes"},
      {"negative ttl",
       {"--token-ttl", "-1"},
       "--token-ttl: not a whole number from 0 to 31622400: -1"},
      {"missing value", {"--state"}, "--state: missing value"},
      {"flag with value", {"--admin=yes"}, "--admin takes no value"},
      {"bad fault", {"--fault", "path=/x"}, "--fault: fault rule does nothing"},
      {"bad account",
       {"--account", "Alice"},
       "--account: 1 to 32 of a-z, 0-9, '.', '_' and '-': Alice"},
      {"unknown flag", {"--bogus"}, "unknown flag --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = ParseOptions(c.args);
    // An accepted command line counts as an empty message, so one comparison covers both outcomes.
    EXPECT_EQ(o.ok() ? "" : o.error().Message(), c.error);
  }

  auto o = ParseOptions({"--approve", "manual", "--approve-delay", "1.5", "--token-ttl=5",
                         "--flow-status", "200", "--latency", "250", "--fault",
                         "path=/api/messages,status=503"});
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->service.auto_approve);
  EXPECT_EQ(o->service.approve_delay, std::chrono::milliseconds(1500));
  EXPECT_EQ(o->service.token_ttl, std::chrono::seconds(5));
  EXPECT_EQ(o->service.flow_status, 200);
  // --latency becomes a fault rule of its own in the same list as --fault, so the two flags make
  // two entries, here with the latency first.
  ASSERT_EQ(o->faults.size(), 2u);
  EXPECT_EQ(o->faults[0].latency_ms, 250);
  EXPECT_EQ(o->faults[1].status, 503);
}

TEST(Program, StateSurvivesARestart) {
  testutil::TempDir dir("zs");
  const std::string state = dir.File("state.json");
  // Both runs get the same arguments. Port 0 may yield another port the second time, so the calls
  // after the restart must use the new URL.
  const std::vector<std::string> args = {"--listen", "127.0.0.1:0",     "--state",
                                         state,      "--admin",         "--interval",
                                         "1",        "--approve-delay", "0"};
  auto key = pgp::GenerateKeyPair("Claimed <claimed@example.invalid>");
  ASSERT_TRUE(key);

  Tokens t;
  Json senders, first_read;
  std::string thread;
  {
    // The block ends the first run before the state file is read and the second run starts. What
    // it leaves behind to look for is a claimed key, a login, one message read and one thread
    // muted.
    Program p(args);
    const std::string url = p.FirstLine();
    ASSERT_FALSE(url.empty());
    ASSERT_EQ(Call(url, "PUT", "/_standin/accounts/demo/key",
                   Json{{"publicKeyArmored", key->public_armored}})
                  .status,
              200);
    t = loginLive(url);
    senders = Call(url, "GET", "/_standin/senders").body["senders"];
    thread = Call(url, "GET", "/_standin/accounts/demo").body["senderHashes"].value("ada", "");
    Resp list = Call(url, "GET", "/api/messages/threads/" + thread, std::nullopt, t.access);
    const std::string id = list.body["messages"][0].value("id", "");
    first_read = Call(url, "GET", "/api/messages/" + id, std::nullopt, t.access).body["message"];
    ASSERT_EQ(Call(url, "POST", "/api/messages/mute", Json{{"senderHash", thread}, {"muted", true}},
                   t.access)
                  .status,
              200);
    EXPECT_EQ(p.Stop(SIGTERM), 0);
  }

  // The file is private and holds no usable token.
  struct stat st {};
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  // The mask keeps the permission bits of the mode; 0600 lets the owner read and write and gives
  // others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string saved = readFile(state);
  // Neither token appears in the file as the client holds it, yet both are accepted after the
  // restart below.
  EXPECT_EQ(saved.find(t.access), std::string::npos);
  EXPECT_EQ(saved.find(t.refresh), std::string::npos);

  Program p(args);
  const std::string url = p.FirstLine();
  ASSERT_FALSE(url.empty());
  // Equal as a whole, so the contacts keep their fingerprints and are not made anew at the second
  // start.
  EXPECT_EQ(Call(url, "GET", "/_standin/senders").body["senders"], senders);
  Resp list = Call(url, "GET", "/api/messages/threads/" + thread, std::nullopt, t.access);
  ASSERT_EQ(list.status, 200) << list.raw;
  EXPECT_TRUE(list.body.value("isMuted", false));
  EXPECT_EQ(list.body["messages"][0].value("readAt", ""), first_read.value("readAt", ""));
  Resp renewed = Call(url, "POST", "/api/device/token",
                      Json{{"grant_type", "refresh_token"}, {"refresh_token", t.refresh}});
  EXPECT_EQ(renewed.status, 200) << renewed.raw;
  EXPECT_EQ(p.Stop(SIGTERM), 0);
}

TEST(Program, AccountKeyFlagStartsWithTheKeyClaimed) {
  testutil::TempDir dir("zs");
  auto key = pgp::GenerateKeyPair("Claimed <claimed@example.invalid>");
  ASSERT_TRUE(key);
  const std::string file = dir.File("key.asc");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program opens it.
  std::ofstream(file) << key->public_armored;

  Program p({"--listen", "127.0.0.1:0", "--account-key", file, "--interval", "1", "--approve-delay",
             "0"});
  const std::string url = p.FirstLine();
  ASSERT_FALSE(url.empty());
  Tokens t = loginLive(url);
  Resp r = Call(url, "GET", "/api/account/pgp-key", std::nullopt, t.access);
  EXPECT_EQ(r.body["key"].value("status", ""), "claimed");
  EXPECT_EQ(r.body["key"].value("fingerprint", ""), key->fingerprint);
  r = Call(url, "GET", "/api/messages", std::nullopt, t.access);
  EXPECT_TRUE(r.body.value("hasClaimedKey", false));
  EXPECT_FALSE(r.body["threads"].empty());
  // The seeded messages are encrypted to that key.
  const std::string hash = r.body["threads"][0].value("senderHash", "");
  Resp list = Call(url, "GET", "/api/messages/threads/" + hash, std::nullopt, t.access);
  Resp m = Call(url, "GET", "/api/messages/" + list.body["messages"][0].value("id", ""),
                std::nullopt, t.access);
  // Decrypting with the secret half, which stayed in the test, shows that the program encrypted to
  // the key from the file and not to one of its own.
  auto plain = pgp::Decrypt(key->secret_armored, m.body["message"].value("ciphertext", ""));
  EXPECT_TRUE(plain.ok());
  EXPECT_EQ(p.Stop(SIGTERM), 0);

  Program bad({"--listen", "127.0.0.1:0", "--account-key", dir.File("missing.asc")});
  EXPECT_EQ(bad.FirstLine(), "");
  EXPECT_EQ(bad.Stop(0), 1);
}

}  // namespace
}  // namespace zelvo::standin::testing
