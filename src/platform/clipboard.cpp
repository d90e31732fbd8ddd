#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/exec_path.h"
#include "platform/spawn.h"
#include "util/errno_text.h"
#include "util/fd.h"
#include "util/text.h"

namespace zelvo::platform {
namespace {

constexpr size_t kMaxErrText = 200;

// The payload of a tool's error when it was ended for taking too long.
struct ToolTimedOut {};
// How long a clipboard tool that was told to stop may take before it is killed.
constexpr std::chrono::milliseconds kStopGrace{200};

// Runs a clipboard tool with `input` on its standard input. The tools fork a
// child that keeps serving the selection and holds copies of the descriptors
// it was given, so nothing here waits for their end of file: standard output
// goes to the null device and standard error to an unlinked temporary file
// read once the tool itself has exited.
// Writes `data` to the non-blocking descriptor `fd` until `deadline`; false
// when the reader did not take it all in time (or went away).
bool writeBefore(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    (void)::poll(&p, 1, static_cast<int>(left.count()));
  }
  return true;
}

Status RunTool(const std::string& path, const std::vector<std::string>& args,
               std::string_view input, std::chrono::milliseconds limit) {
  const std::string& name = args.front();
  auto in = MakePipe();
  if (!in.ok()) return Error("start " + name + ": " + in.error().Message());

  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                     "/zelvo-clipboard-XXXXXX";
  Fd err_file(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!err_file) return Error("start " + name + ": " + ErrnoText(errno));
  ::unlink(tmpl.c_str());

  auto pid = Spawn(path, args, {.in = in->read.get(), .err = err_file.get()});
  if (!pid.ok()) return pid.error();
  in->read.Reset();

  // A tool that hangs, before or after reading, is given `limit` in all and
  // then ended: the copy must not wait forever, nor leave the tool behind.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool in_time = true;
  {
    SigpipeBlock block;
    ::fcntl(in->write.get(), F_SETFL, ::fcntl(in->write.get(), F_GETFL) | O_NONBLOCK);
    // A tool that stops reading reports by its status.
    in_time = writeBefore(in->write.get(), input, deadline) ||
              std::chrono::steady_clock::now() < deadline;
    in->write.Reset();
  }
  if (!in_time || !WaitExit(*pid, deadline, -1)) {
    (void)StopChild(*pid, name, kStopGrace);
    return Error::WithPayload(
        name + " did not finish in " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s",
        ToolTimedOut{});
  }
  auto waited = WaitChild(*pid, name);
  if (!waited.ok()) return waited.error();
  int code = 0;
  const std::string exit_text = ExitText(*waited, &code);
  if (code == 0) return Ok();

  std::string err_text(kMaxErrText + 1, '\0');
  const ssize_t n = ::pread(err_file.get(), err_text.data(), err_text.size(), 0);
  err_text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string msg = StripControlOneLine(err_text);
  msg = std::string(TrimSpace(msg));
  if (msg.size() > kMaxErrText) msg = msg.substr(0, kMaxErrText) + "…";
  if (msg.empty()) msg = exit_text;
  return Error(name + ": " + ToValidUTF8(msg));
}

Status WriteTerminal(std::string_view seq) {
  Fd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) return Error("open /dev/tty: " + ErrnoText(errno));
  if (int err = WriteAll(tty.get(), seq)) return Error("write /dev/tty: " + ErrnoText(err));
  return Ok();
}

std::string Base64(std::string_view in) {
  static constexpr char kTable[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += i + 1 < in.size() ? kTable[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

struct Tool {
  const char* display_var;  // needed in the environment, or nullptr
  std::vector<std::string> args;
};

}  // namespace

std::string Osc52Sequence(std::string_view text) { return "\x1b]52;c;" + Base64(text) + "\a"; }

Status CopyToClipboard(std::string_view text) { return CopyToClipboard(text, {}); }

Status CopyToClipboard(std::string_view text, const ClipboardOptions& options) {
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (options.getenv) return options.getenv(name);
    const char* v = std::getenv(std::string(name).c_str());
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  auto set = [&](const char* name) {
    const auto v = env(name);
    return v.has_value() && !v->empty();
  };

  const Tool tools[] = {
      {"WAYLAND_DISPLAY", {"wl-copy"}},
      {"DISPLAY", {"xclip", "-selection", "clipboard"}},
      {"DISPLAY", {"xsel", "--clipboard", "--input"}},
      {nullptr, {"pbcopy"}},
  };
  std::optional<Error> tool_error;
  for (const Tool& t : tools) {
    if (t.display_var != nullptr && !set(t.display_var)) continue;
    const std::string path = LookPath(t.args.front());
    if (path.empty()) continue;
    Status st = RunTool(path, t.args, text, options.tool_limit);
    if (st.ok()) return st;
    // A tool that hung says so: its text may well have reached the clipboard
    // it serves, so the terminal is not asked as well.
    if (As<ToolTimedOut>(st.error()) != nullptr) return st;
    tool_error = st.error();
    break;
  }

  // Inside tmux too the plain sequence: tmux's default (set-clipboard
  // external) hands it on to the outer terminal, and drops the passthrough form.
  const std::string seq = Osc52Sequence(text);
  Status st = options.write_terminal ? options.write_terminal(seq) : WriteTerminal(seq);
  if (st.ok()) return st;
  // The tool's failure says more than the terminal's.
  if (tool_error) return *tool_error;
  return st;
}

}  // namespace zelvo::platform
