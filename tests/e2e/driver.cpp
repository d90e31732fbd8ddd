#include "driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exec_path.h"
#include "tui/width.h"

namespace zelvo::e2e {

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X characters in place, so it needs the string's own writable buffer. An
// empty result means that no directory was made.
std::string makeTempDir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return "";
  return tmpl;
}

// The umask can take bits away from the mode given to mkdir, so chmod sets it again exactly. The
// path is returned whether or not the calls succeed.
std::string makeDir(const std::string& path, mode_t mode) {
  ::mkdir(path.c_str(), mode);
  ::chmod(path.c_str(), mode);
  return path;
}

// Reads one line from `fd` within `deadline`; nullopt on time-out or end.
std::optional<std::string> readLine(int fd, milliseconds deadline) {
  std::string line;
  // The end is fixed once, so neither interrupted polls nor slowly arriving bytes extend the wait.
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char c;
    // One byte is read after each successful poll, so the read does not block waiting for a full
    // buffer. If the output ends before a newline, the partial line is discarded.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

// ---- Sandbox -------------------------------------------------------------------

Sandbox::Sandbox() {
  root_ = makeTempDir("zelvo-e2e");
  home_ = makeDir(root_ + "/home", 0700);
  // gpg warns about a home directory that others can access, hence mode 0700 for gnupg.
  config_ = makeDir(root_ + "/config", 0700);
  gnupg_ = makeDir(root_ + "/gnupg", 0700);
  bin_ = makeDir(root_ + "/bin", 0755);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!root_.empty()) fs::remove_all(root_, ec);
}

std::vector<std::string> Sandbox::Env() const {
  // PATH holds the sandbox's bin directory alone, so a lookup by name finds just what was put
  // there, for example by Link.
  std::vector<std::string> env = {
      "HOME=" + home_,       "XDG_CONFIG_HOME=" + config_, "GNUPGHOME=" + gnupg_, "PATH=" + bin_,
      "TERM=xterm-256color", "COLORTERM=truecolor",        "LANG=C.UTF-8",
  };
  env.insert(env.end(), extra_env_.begin(), extra_env_.end());
  return env;
}

// Returns false when the program is not found or the link cannot be made, which includes linking
// the same name twice.
bool Sandbox::Link(const std::string& program) const {
  const std::string found = platform::LookPath(program);
  if (found.empty()) return false;
  return ::symlink(found.c_str(), (bin_ + "/" + program).c_str()) == 0;
}

// ---- The stand-in ------------------------------------------------------------------

StandinProcess::StandinProcess(const std::vector<std::string>& args) {
  dir_ = makeTempDir("zelvo-e2e-standin");
  log_path_ = dir_ + "/requests.log";
  // Port 0 lets the kernel choose a free port, so parallel runs do not collide. The real address
  // must then be read from the server's output.
  std::vector<std::string> argv = {ZELVO_STANDIN_BIN, "--listen", "127.0.0.1:0", "--log",
                                   "--die-with-parent"};
  argv.insert(argv.end(), args.begin(), args.end());

  int out[2];
  // Close-on-exec shuts both original pipe ends in the server. The copy that dup2 places on
  // descriptor 1 does not inherit the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<char*> cargv;
  // These pointers refer to the strings in argv, which must stay unchanged until exec. The array
  // is built before fork, so the child need not allocate memory.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  pid_ = ::fork();
  // The child sends its output to the pipe and its errors to the log. If exec fails, _exit leaves
  // with 127 without running the parent's exit handlers.
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    if (log >= 0) ::dup2(log, 2);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's write end closed, a server that dies early ends the pipe, and readLine
  // returns at once instead of waiting for the deadline.
  if (log >= 0) ::close(log);
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    ::close(out[0]);
    return;
  }
  // The first line of its output is its base URL.
  if (auto line = readLine(out[0], kDeadline)) {
    url_ = *line;
  } else {
    error_ = "the stand-in printed no address; its log:\n" + Log();
  }
  ::close(out[0]);
}

StandinProcess::~StandinProcess() {
  // The check matters because kill with -1 signals every process it may, and with 0 the whole
  // process group. Waiting reaps the child before its log directory is removed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string StandinProcess::Log() const { return ReadFile(log_path_).value_or(""); }

StandinProcess::Answer StandinProcess::Call(const std::string& method, const std::string& path,
                                            const std::string& body,
                                            const std::string& token) const {
  Answer out;
  // Without a server address, or when the request gets no response, the caller receives an Answer
  // with its default values.
  if (url_.empty()) return out;
  httplib::Client client(url_);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // A method other than GET, PUT or DELETE is sent as POST. The body is ignored for GET and
  // DELETE.
  httplib::Result r = method == "GET"      ? client.Get(path, headers)
                      : method == "PUT"    ? client.Put(path, headers, body, "application/json")
                      : method == "DELETE" ? client.Delete(path, headers)
                                           : client.Post(path, headers, body, "application/json");
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  return out;
}

// ---- The client ------------------------------------------------------------------------

ClientSession::ClientSession(const Sandbox& box, int cols, int rows)
    : box_(box), pty_(cols, rows) {}

Status ClientSession::Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ZELVO_TUI_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return pty_.Start(argv, box_.Env());
}

Status ClientSession::StartWithGpgTty(const std::vector<std::string>& args) {
  // The shell sets GPG_TTY to the terminal it runs on. The client's path arrives as $0 and its
  // arguments as "$@", so they need no quoting. tty has a full path because the sandbox's PATH may
  // lack it, and exec replaces the shell so that the exit status is the client's own.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "GPG_TTY=$(/usr/bin/tty); export GPG_TTY; exec \"$0\" \"$@\"",
                                   ZELVO_TUI_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return pty_.Start(argv, box_.Env());
}

// Tries the named keys first, then "ctrl+" with one character; other names are sent literally, so
// Key("q") types q.
void ClientSession::Key(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kKeys[] = {
      {"enter", "\r"},       {"tab", "\t"},      {"shift+tab", "\x1b[Z"}, {"esc", "\x1b"},
      {"backspace", "\x7f"}, {"up", "\x1b[A"},   {"down", "\x1b[B"},      {"right", "\x1b[C"},
      {"left", "\x1b[D"},    {"home", "\x1b[H"}, {"end", "\x1b[F"},       {"pgup", "\x1b[5~"},
      {"pgdown", "\x1b[6~"},
  };
  for (const auto& [key, bytes] : kKeys) {
    if (name == key) {
      pty_.Send(bytes);
      return;
    }
  }
  if (name.size() == 6 && name.substr(0, 5) == "ctrl+") {
    // A control key is the low five bits of its letter: c is 0x63, and ctrl+c sends 0x03.
    pty_.Send(std::string(1, static_cast<char>(name[5] & 0x1f)));
    return;
  }
  pty_.Send(name);
}

// The markers are those of bracketed paste, which let a program tell pasted text from typing. The
// text goes out unchanged, so it should not contain the end marker itself.
void ClientSession::Paste(std::string_view text) {
  pty_.Send(std::string("\x1b[200~") + std::string(text) + "\x1b[201~");
}

void ClientSession::Click(int x, int y) { pty_.Click(x, y); }

bool ClientSession::WaitForText(std::string_view text, milliseconds deadline) {
  return pty_.WaitForText(text, deadline);
}

// Requires a digit right before " threads": "12 threads" counts, "Loading threads" does not. The
// search continues past a failed match.
bool InboxListed(const std::string& screen) {
  for (size_t at = screen.find(" threads"); at != std::string::npos;
       at = screen.find(" threads", at + 1)) {
    if (at > 0 && screen[at - 1] >= '0' && screen[at - 1] <= '9') return true;
  }
  return false;
}

std::optional<std::pair<int, int>> ClientSession::Find(std::string_view text) const {
  const std::vector<std::string> lines = pty_.Lines();
  for (size_t y = 0; y < lines.size(); ++y) {
    const size_t at = lines[y].find(text);
    if (at != std::string::npos) {
      // The column is the display width of the text before the match, not its byte offset: in "é
      // ok", "ok" starts at byte 3 but in column 2. A match cannot span two screen lines.
      return std::make_pair(tui::Width(lines[y].substr(0, at)), static_cast<int>(y));
    }
  }
  return std::nullopt;
}

// Returns -1 both when the deadline passes and when a signal ended the client, so callers cannot
// tell these apart.
int ClientSession::ExitCode(milliseconds deadline) {
  const std::optional<int> status = pty_.WaitExit(deadline);
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

// Collects each terminal setting still changed, so one failure message names them together. An
// empty result means that none of these checks found a leftover.
std::string ClientSession::NotRestored() const {
  std::string out;
  const testutil::HeadlessTerminal& term = pty_.screen();
  if (term.AltScreen()) out += "still in the alternate screen; ";
  if (!term.CursorVisible()) out += "cursor hidden; ";
  if (term.MouseMode() != 0) out += "mouse reporting on; ";
  // The headless terminal keeps no focus-reporting mode: the last switch
  // the program wrote tells.
  const std::string& written = pty_.Output();
  const size_t focus_on = written.rfind("\x1b[?1004h");
  const size_t focus_off = written.rfind("\x1b[?1004l");
  // Reporting is still on if it was switched on and no later switch turned it off.
  if (focus_on != std::string::npos && (focus_off == std::string::npos || focus_off < focus_on)) {
    out += "focus reporting on; ";
  }
  const termios modes = pty_.Modes();
  // Canonical mode and echo are flags of the terminal device itself, so they are read from its
  // modes rather than from the screen.
  if ((modes.c_lflag & ICANON) == 0) out += "not in canonical mode; ";
  if ((modes.c_lflag & ECHO) == 0) out += "echo off; ";
  return out;
}

PlainRun RunWithoutTerminal(const Sandbox& box, const std::vector<std::string>& args) {
  PlainRun run;
  const std::string dir = makeTempDir("zelvo-e2e-plain");
  // Files rather than pipes take the output: the parent waits for exit before reading, and a full
  // pipe would block the child forever.
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  std::vector<std::string> argv = {ZELVO_TUI_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = box.Env();
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal from here on
    // Reading from /dev/null gives end of file at once, so the client cannot wait for input.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  int status = 0;
  // The status keeps its default when fork fails or a signal ends the client. A failed exec shows
  // up as 127.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = ReadFile(out_path).value_or("");
  run.err = ReadFile(err_path).value_or("");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return run;
}

// ---- Files --------------------------------------------------------------------------------

bool WriteFile(const std::string& path, const std::string& text, int mode) {
  // The mode given here is filtered by the umask and ignored for an existing file, so fchmod
  // applies it exactly after writing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // write may accept fewer bytes than asked, so the loop continues from done. Success requires
    // the full length and a close without error.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, static_cast<mode_t>(mode));
  return ::close(fd) == 0 && done == text.size();
}

// A file that cannot be opened gives nullopt, whereas an empty file gives an empty string.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type and keeps the permission, set-ID and sticky bits.
  return static_cast<int>(st.st_mode & 07777);
}

// ---- HTTP to the stand-in ------------------------------------------------------------

Result<HttpReply> HttpRequest(const std::string& base, const std::string& method,
                              const std::string& path, const std::string& json_body) {
  const std::string prefix = "http://127.0.0.1:";
  // rfind from position 0 tests the start of the string alone. The port follows the prefix, and
  // atoi stops at the first character that is not a digit.
  if (base.rfind(prefix, 0) != 0) return Error("not a loopback address: " + base);
  const int port = std::atoi(base.c_str() + prefix.size());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return Error(std::string("connect: ") + std::strerror(errno));
  }
  // "Connection: close" asks the server to close after answering, so the read loop can take end of
  // stream as the end of the response.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  if (!json_body.empty()) req += "Content-Type: application/json\r\n";
  req += "Content-Length: " + std::to_string(json_body.size()) + "\r\n\r\n" + json_body;
  for (size_t sent = 0; sent < req.size();) {
    const ssize_t n = ::write(fd, req.data() + sent, req.size() - sent);
    if (n <= 0 && errno != EINTR) {
      ::close(fd);
      return Error(std::string("write: ") + std::strerror(errno));
    }
    if (n > 0) sent += static_cast<size_t>(n);
  }
  std::string resp;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    resp.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  HttpReply reply;
  if (resp.rfind("HTTP/1.1 ", 0) != 0) return Error("no HTTP answer");
  // Nine is the length of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" yields 404.
  reply.status = std::atoi(resp.c_str() + 9);
  if (const size_t end = resp.find("\r\n\r\n"); end != std::string::npos) {
    // Skips the four bytes of the blank line that ends the headers. The rest is taken as it
    // stands, without decoding a chunked body.
    reply.body = resp.substr(end + 4);
  }
  return reply;
}

// The process ID in the directory name separates parallel test processes; within one process,
// different pairs need different names.
KeyPair::KeyPair(const std::string& name)
    : dir_((fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string()) {
  const fs::path home = fs::path(dir_) / "gnupg";
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all);
  // Batch mode, loopback and an empty passphrase let gpg run without a prompt. The separate
  // GNUPGHOME keeps the user's own keyring out of it.
  const std::string gpg = "GNUPGHOME='" + home.string() +
                          "' gpg --batch --quiet --pinentry-mode loopback --passphrase '' ";
  // The && chain exports keys after generation succeeds, and ok_ is true when the three commands
  // all return 0. The agent that gpg starts for this home is stopped afterwards, or it could
  // outlive the test.
  ok_ = std::system((gpg + "--quick-gen-key 'Reader <reader@example.invalid>' future-default "
                           "default never 2>/dev/null")
                        .c_str()) == 0 &&
        std::system((gpg + "--armor --export-secret-keys > '" + secret() + "'").c_str()) == 0 &&
        std::system((gpg + "--armor --export > '" + pub() + "'").c_str()) == 0;
  (void)std::system(
      ("gpgconf --homedir '" + home.string() + "' --kill gpg-agent 2>/dev/null").c_str());
}

KeyPair::~KeyPair() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string KeyPair::secret() const { return (fs::path(dir_) / "secret.asc").string(); }
std::string KeyPair::pub() const { return (fs::path(dir_) / "public.asc").string(); }

}  // namespace zelvo::e2e
