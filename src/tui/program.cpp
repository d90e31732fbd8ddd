#include "tui/program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tui/command_runner.h"
#include "tui/input.h"
#include "tui/message_queue.h"
#include "tui/renderer.h"
#include "tui/terminal.h"
#include "tui/terminal_control.h"
#include "tui/timer_heap.h"
#include "util/errno_text.h"

namespace zelvo::tui {
namespace {

// Points descriptor 2 at the null device for its lifetime, when it is a
// terminal; the original descriptor comes back afterwards.
class StderrDiversion {
 public:
  explicit StderrDiversion(bool enabled) {
    if (!enabled || ::isatty(STDERR_FILENO) == 0) return;
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && ::dup2(null_fd, STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    ::close(null_fd);
  }
  ~StderrDiversion() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrDiversion(const StderrDiversion&) = delete;
  StderrDiversion& operator=(const StderrDiversion&) = delete;

 private:
  int saved_ = -1;
};

// Pushed by the input reader when an exception ended it: the interface thread
// rethrows it, so that it ends the loop as one escaping the model does.
struct ReaderFailedMsg {
  std::exception_ptr error;
};

void Drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

// The terminal of the running program, for ScopedTerminalRelease.
std::mutex g_current_mu;
std::weak_ptr<TerminalControl> g_current;

std::shared_ptr<TerminalControl> MakeControl(std::shared_ptr<MessageQueue> queue) {
  auto c = std::make_shared<TerminalControl>();
  c->queue = std::move(queue);
  return c;
}

}  // namespace

struct Program::Impl {
  std::unique_ptr<Model> model;
  ProgramOptions options;
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  std::shared_ptr<TerminalControl> control = MakeControl(queue);
  Fd owned_tty;
  Fd winch_read, winch_write;
  std::thread reader;
  Renderer renderer{80, 24};
  std::string last_view;
  bool view_drawn = false;
  bool armed = false;
  bool ran = false;
  CommandRunner commands{queue};
  TimerHeap timers;
  int abandoned = 0;
  // What the terminal last said about its focus (interface thread only).
  Focus focus = Focus::kUnknown;

  // Takes the terminal: descriptors, modes, signal restore, the first size.
  Status Setup();
  // The descriptor to use for input or output: the one given, the standard
  // one, or the controlling terminal.
  Result<int> TerminalFd(int given, int standard, const char* what);
  Status MakeWakePipes();
  // Raw mode and the program's screen modes on.
  Status EnterTerminal();
  // Stops the reader and gives the terminal back.
  void Teardown();
  // The reader and the loop; an exception escaping either (or the model on
  // the loop's thread) ends them with "internal error: <what>".
  Status GuardedLoop();
  Status Loop();
  // Starts a command: a tick becomes a timer, a batch is unpacked, a runtime
  // command is carried out, anything else runs on a thread of its own, its
  // failure reported under `name` (that of the nearest Named around it).
  // True when the command quits.
  bool Dispatch(Cmd cmd, bool& dirty, std::string_view name = {});
  // Delivers the timers due by now; true when one of them quits.
  bool FireTimers(bool& dirty);
  bool Handle(Msg& msg, bool& dirty);
  // Carries out a runtime command that writes to the terminal (mouse modes,
  // raw bytes, notifications); false when `msg` is none of them.
  bool WriteTerminalCommand(const Msg& msg);
  // Prepares a full redraw once the terminal is back; true when its size
  // changed meanwhile, and `msg` is then that size, for the model.
  bool Repaint(Msg& msg, bool& dirty);
  void Draw();
  // Runs on the reader's thread; DecodeInput does the reading.
  void ReadInput();
  void DecodeInput();
  std::optional<WindowSizeMsg> QuerySize() const;
};

Result<int> Program::Impl::TerminalFd(int given, int standard, const char* what) {
  if (given >= 0) {
    if (!options.headless && !::isatty(given)) {
      return Error(std::string("open terminal: ") + what + " is not a terminal");
    }
    return given;
  }
  if (options.headless || ::isatty(standard)) return standard;
  if (owned_tty.get() < 0) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Error("open terminal: /dev/tty: " + ErrnoText(errno));
    owned_tty = Fd(fd);
  }
  return owned_tty.get();
}

Status Program::Impl::MakeWakePipes() {
  TerminalControl& c = *control;
  for (auto [read_end, write_end] :
       {std::pair{&c.wake_read, &c.wake_write}, std::pair{&winch_read, &winch_write}}) {
    auto pipe = MakePipe(O_NONBLOCK);
    if (!pipe) return pipe.error();
    *read_end = std::move(pipe->read);
    *write_end = std::move(pipe->write);
  }
  return Ok();
}

Status Program::Impl::EnterTerminal() {
  TerminalControl& c = *control;
  std::lock_guard lock(c.mu);
  if (c.tty_modes && ::tcsetattr(c.in_fd, TCSADRAIN, &c.raw) != 0) {
    return Error("open terminal: " + ErrnoText(errno));
  }
  c.running = true;
  c.reader_running = true;
  if (c.save_title) c.Write(kTitlePush);
  c.Write(c.EnterSequence());
  return Ok();
}

Status Program::Impl::Setup() {
  TerminalControl& c = *control;
  Result<int> in = TerminalFd(options.input_fd, STDIN_FILENO, "input");
  if (!in) return in.error();
  Result<int> out = TerminalFd(options.output_fd, STDOUT_FILENO, "output");
  if (!out) return out.error();
  c.in_fd = *in;
  c.out_fd = *out;
  c.alt_screen = options.alt_screen;
  c.mouse = options.mouse_cell_motion;
  c.save_title = options.save_title;
  c.focus_reporting = options.focus_reporting;

  if (!options.headless) {
    if (::tcgetattr(c.in_fd, &c.cooked) != 0) {
      return Error("open terminal: " + ErrnoText(errno));
    }
    c.raw = RawModes(c.cooked);
    c.tty_modes = true;
  }
  if (Status st = MakeWakePipes(); !st) return st;

  const WindowSizeMsg size = QuerySize().value_or(options.size);
  renderer.Resize(size.width, size.height);

  if (options.handle_signals) {
    ArmRestore(c.out_fd, c.SignalRestoreSequence(), c.in_fd, c.tty_modes ? &c.cooked : nullptr,
               winch_write.get());
    armed = true;
  }
  if (Status st = EnterTerminal(); !st) {
    if (armed) DisarmRestore();
    armed = false;
    return st;
  }
  {
    std::lock_guard lock(g_current_mu);
    g_current = control;
  }
  // The size first: keys read before the loop started must not overtake it.
  queue->Push(size);
  return Ok();
}

std::optional<WindowSizeMsg> Program::Impl::QuerySize() const {
  if (options.headless) return std::nullopt;
  if (auto s = TerminalSize(control->out_fd)) return s;
  return TerminalSize(control->in_fd);
}

void Program::Impl::Teardown() {
  TerminalControl& c = *control;
  {
    std::lock_guard lock(c.mu);
    c.stop_reader = true;
    c.cv.notify_all();
  }
  c.WakeReader();
  if (reader.joinable()) reader.join();
  {
    std::lock_guard lock(c.mu);
    // While a child holds the terminal it is left to the child, already in
    // its own modes.
    if (c.releases == 0) {
      c.Write(c.LeaveSequence());
      if (c.tty_modes) ::tcsetattr(c.in_fd, TCSADRAIN, &c.cooked);
    }
    // The title is the user's again in either case: it changes no mode a
    // child relies on.
    if (c.save_title) c.Write(kTitlePop);
    c.running = false;
  }
  {
    std::lock_guard lock(g_current_mu);
    if (g_current.lock() == control) g_current.reset();
  }
  queue->Close();
  if (armed) DisarmRestore();
  armed = false;
}

void Program::Impl::ReadInput() {
  try {
    DecodeInput();
  } catch (...) {
    try {
      queue->Push(ReaderFailedMsg{std::current_exception()});
    } catch (...) {
      // No memory left to report with: the program runs on without input.
    }
  }
  // Also after a failure: a Release waiting for the reader to pause must not
  // wait forever.
  TerminalControl& c = *control;
  std::lock_guard lock(c.mu);
  c.reader_running = false;
  c.cv.notify_all();
}

void Program::Impl::DecodeInput() {
  TerminalControl& c = *control;
  InputDecoder decoder;
  std::vector<InputEvent> events;
  bool input_open = true;
  char buf[8192];
  auto deliver = [&] {
    for (InputEvent& ev : events) queue->Push(ToMsg(std::move(ev)));
    events.clear();
  };
  if (!options.early_input.empty()) {
    decoder.Feed(options.early_input, events);
    deliver();
  }
  while (true) {
    {
      std::unique_lock lock(c.mu);
      if (c.pause_reader && !c.stop_reader) {
        c.reader_paused = true;
        c.cv.notify_all();
        c.cv.wait(lock, [&] { return !c.pause_reader || c.stop_reader; });
        c.reader_paused = false;
      }
      if (c.stop_reader) break;
    }
    pollfd fds[3] = {
        {c.wake_read.get(), POLLIN, 0}, {winch_read.get(), POLLIN, 0}, {c.in_fd, POLLIN, 0}};
    const auto wait = decoder.TimeoutAfter();
    const int timeout = wait.count() > 0 ? static_cast<int>(wait.count()) : -1;
    const int n = ::poll(fds, input_open ? 3 : 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      decoder.Timeout(events);
      deliver();
      continue;
    }
    if (fds[0].revents) Drain(c.wake_read.get());
    if (fds[1].revents) {
      Drain(winch_read.get());
      if (auto size = QuerySize()) queue->Push(*size);
    }
    if (input_open && fds[2].revents) {
      const ssize_t r = ::read(c.in_fd, buf, sizeof buf);
      if (r > 0) {
        decoder.Feed(std::string_view(buf, static_cast<size_t>(r)), events);
        deliver();
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input: nothing more will come; keep running on commands.
        decoder.Timeout(events);
        deliver();
        input_open = false;
      }
    }
  }
}

bool Program::Impl::Dispatch(Cmd cmd, bool& dirty, std::string_view name) {
  if (!cmd) return false;
  if (auto* named = cmd.target<NamedCmd>()) {
    return Dispatch(std::move(named->cmd), dirty, named->name);
  }
  if (auto* tick = cmd.target<TickCmd>()) {
    timers.Add(options.clock.now() + tick->delay, std::move(tick->fn));
    return false;
  }
  if (auto* batch = cmd.target<BatchCmd>()) {
    for (Cmd& c : batch->cmds) {
      if (Dispatch(std::move(c), dirty, name)) return true;
    }
    return false;
  }
  if (auto* runtime = cmd.target<RuntimeCmd>()) {
    Msg m = std::move(runtime->msg);
    return Handle(m, dirty);
  }
  commands.Start(std::string(name), std::move(cmd));
  return false;
}

bool Program::Impl::FireTimers(bool& dirty) {
  // Timers set while these fire wait for the next round, even when already
  // due: a tick that renews itself with no delay cannot hold the loop.
  for (TimerHeap::Fire& fire : timers.TakeDue(options.clock.now())) {
    Msg m = fire ? fire(options.clock.wall()) : Msg();
    if (m.has_value() && Handle(m, dirty)) return true;
  }
  return false;
}

bool Program::Impl::Handle(Msg& msg, bool& dirty) {
  if (msg.type() == typeid(QuitMsg)) return true;
  if (auto* batch = std::any_cast<BatchMsg>(&msg)) {
    for (Cmd& cmd : batch->cmds) {
      if (Dispatch(std::move(cmd), dirty)) return true;
    }
    return false;
  }
  if (const auto* failed = std::any_cast<ReaderFailedMsg>(&msg)) {
    std::rethrow_exception(failed->error);
  }
  if (WriteTerminalCommand(msg)) return false;
  focus = NextFocus(focus, msg);
  if (msg.type() == typeid(RepaintMsg) && !Repaint(msg, dirty)) return false;
  if (auto* size = std::any_cast<WindowSizeMsg>(&msg)) {
    renderer.Resize(size->width, size->height);
    view_drawn = false;
  }
  dirty = true;
  return Dispatch(model->Update(msg), dirty);
}

bool Program::Impl::WriteTerminalCommand(const Msg& msg) {
  TerminalControl& c = *control;
  if (msg.type() == typeid(EnableMouseCellMotionMsg) || msg.type() == typeid(DisableMouseMsg)) {
    const bool on = msg.type() == typeid(EnableMouseCellMotionMsg);
    std::lock_guard lock(c.mu);
    if (c.mouse != on && c.releases == 0) c.Write(on ? kMouseOn : kMouseOff);
    c.mouse = on;
    return true;
  }
  if (const auto* raw = std::any_cast<WriteToTerminalMsg>(&msg)) {
    std::lock_guard lock(c.mu);
    if (c.releases == 0) c.Write(raw->bytes);
    return true;
  }
  if (const auto* n = std::any_cast<NotifyMsg>(&msg)) {
    const Alert alert = ChooseAlert(n->style, focus);
    std::lock_guard lock(c.mu);
    if (c.releases > 0) return true;
    if (alert == Alert::kBell) c.Write(kBell);
    if (alert == Alert::kDesktop) {
      c.Write(DesktopNotificationSequence(options.desktop, n->title, n->body));
    }
    return true;
  }
  return false;
}

bool Program::Impl::Repaint(Msg& msg, bool& dirty) {
  // The window may have come and gone while a child had the terminal.
  focus = Focus::kUnknown;
  renderer.Invalidate();
  view_drawn = false;
  dirty = true;
  const auto size = QuerySize();
  if (!size || (size->width == renderer.width() && size->height == renderer.height())) {
    return false;
  }
  msg = *size;
  return true;
}

void Program::Impl::Draw() {
  std::string view = model->View();
  if (view_drawn && view == last_view) return;
  TerminalControl& c = *control;
  std::lock_guard lock(c.mu);
  if (c.releases > 0) return;  // drawn in full when the terminal comes back
  const std::string bytes = renderer.Frame(view);
  if (!bytes.empty()) c.Write(bytes);
  c.drawn_rows = renderer.drawn_rows();
  last_view = std::move(view);
  view_drawn = true;
}

Status Program::Impl::GuardedLoop() {
  try {
    reader = std::thread([this] { ReadInput(); });
    return Loop();
  } catch (...) {
    return Error("internal error: " + CurrentExceptionText());
  }
}

Status Program::Impl::Loop() {
  const LoopClock& clock = options.clock;
  const auto interval = std::chrono::nanoseconds(1'000'000'000LL / std::max(1, options.fps));
  auto last_frame = clock.now() - interval;
  bool dirty = true;
  if (Dispatch(model->Init(), dirty)) return Ok();
  while (true) {
    // Asleep until a message comes, a frame is due or a timer fires.
    std::optional<std::chrono::steady_clock::time_point> wake;
    if (dirty) wake = last_frame + interval;
    if (const auto due = timers.NextDue(); due && (!wake || *due < *wake)) wake = due;
    std::optional<std::chrono::nanoseconds> wait;
    if (wake) wait = *wake - clock.now();
    std::deque<Msg> msgs = queue->Take(wait);
    for (Msg& m : msgs) {
      if (Handle(m, dirty)) return Ok();
    }
    if (FireTimers(dirty)) return Ok();
    commands.Reap();
    {
      std::lock_guard lock(control->mu);
      if (control->write_error) return *control->write_error;
    }
    if (dirty && clock.now() >= last_frame + interval) {
      Draw();
      last_frame = clock.now();
      dirty = false;
    }
  }
}

Program::Program(std::unique_ptr<Model> model, ProgramOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->model = std::move(model);
  impl_->options = std::move(options);
}

Program::~Program() = default;

Status Program::Run() {
  if (impl_->ran) return Error("program: already ran");
  impl_->ran = true;
  if (Status st = impl_->Setup(); !st) return st;
  StderrDiversion quiet(impl_->options.quiet_stderr && !impl_->options.headless);
  // The terminal is given back however the loop ends. GuardedLoop turns what
  // escapes the model into an error; the guard is there for what escapes
  // even that (no memory left for the error's text).
  struct TeardownGuard {
    Impl* impl;
    ~TeardownGuard() { impl->Teardown(); }
  };
  Status result = Ok();
  {
    TeardownGuard guard{impl_.get()};
    result = impl_->GuardedLoop();
  }
  // Results that arrive from now on are dropped (the queue is closed).
  impl_->abandoned = impl_->commands.Finish(impl_->options.command_grace);
  if (result) {
    std::lock_guard lock(impl_->control->mu);
    if (impl_->control->write_error) return *impl_->control->write_error;
  }
  return result;
}

void Program::Send(Msg msg) { impl_->queue->Push(std::move(msg)); }

void Program::Quit() { impl_->queue->Push(QuitMsg{}); }

void Program::ReleaseTerminal() { impl_->control->Release(); }

void Program::RestoreTerminal() { impl_->control->Restore(); }

Model& Program::model() { return *impl_->model; }

int Program::AbandonedCommands() const { return impl_->abandoned; }

ScopedTerminalRelease::ScopedTerminalRelease() {
  std::shared_ptr<TerminalControl> c;
  {
    std::lock_guard lock(g_current_mu);
    c = g_current.lock();
  }
  if (c) c->Release();
  control_ = std::move(c);
}

ScopedTerminalRelease::~ScopedTerminalRelease() {
  if (control_) std::static_pointer_cast<TerminalControl>(control_)->Restore();
}

Cmd WithTerminalReleased(Cmd fn) {
  if (!fn) return fn;
  // The name stays outside, where the program looks for it.
  if (auto* named = fn.target<NamedCmd>()) {
    return Named(std::move(named->name), WithTerminalReleased(std::move(named->cmd)));
  }
  return [fn = std::move(fn)] {
    ScopedTerminalRelease released;
    return fn();
  };
}

}  // namespace zelvo::tui
