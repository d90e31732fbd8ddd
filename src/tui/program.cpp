#include "tui/program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tui/input.h"
#include "tui/renderer.h"
#include "tui/terminal.h"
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

// Sent by RestoreTerminal to the interface thread: redraw everything.
struct RepaintMsg {};

// Messages waiting for the interface thread. Shared with command threads,
// which may outlive the program: pushes after Close are dropped.
class Queue {
 public:
  void Push(Msg m) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      items_.push_back(std::move(m));
    }
    cv_.notify_one();
  }

  // Waits for messages (at most `wait`, if given) and takes all of them.
  std::deque<Msg> Take(std::optional<std::chrono::nanoseconds> wait) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return !items_.empty(); };
    if (wait) {
      if (*wait > std::chrono::nanoseconds::zero()) cv_.wait_for(lock, *wait, ready);
    } else {
      cv_.wait(lock, ready);
    }
    std::deque<Msg> out;
    out.swap(items_);
    return out;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> items_;
  bool closed_ = false;
};

// The threads of running commands. One thread per command: a command may
// block for as long as it likes (a child process waiting for a passphrase)
// without holding up another. Each thread reports its end and the interface
// thread joins the ended ones as it goes, so none is detached while the
// program runs.
class Workers {
 public:
  Workers() : state_(std::make_shared<State>()) {}
  ~Workers() { Finish(std::chrono::milliseconds(0)); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Start(const std::shared_ptr<Queue>& queue, Cmd cmd) {
    const uint64_t id = next_id_++;
    {
      std::lock_guard lock(state_->mu);
      ++state_->running;
    }
    // The thread holds only shared state: when it is left behind at the end
    // it touches nothing the program frees.
    threads_.emplace(id, std::thread([state = state_, queue, id, cmd = std::move(cmd)]() mutable {
                       {
                         Msg m = cmd();
                         cmd = nullptr;  // its captures go before the end is reported
                         if (m.has_value()) queue->Push(std::move(m));
                       }
                       std::lock_guard lock(state->mu);
                       state->ended.push_back(id);
                       --state->running;
                       state->cv.notify_all();
                     }));
  }

  // Joins the threads that have ended.
  void Reap() {
    std::vector<uint64_t> ended;
    {
      std::lock_guard lock(state_->mu);
      ended.swap(state_->ended);
    }
    for (uint64_t id : ended) {
      auto it = threads_.find(id);
      if (it == threads_.end()) continue;
      it->second.join();
      threads_.erase(it);
    }
  }

  // Waits up to `grace` for every command to end and joins them; the ones
  // still running are detached. Returns how many were left behind.
  int Finish(std::chrono::milliseconds grace) {
    {
      std::unique_lock lock(state_->mu);
      state_->cv.wait_for(lock, grace, [&] { return state_->running == 0; });
    }
    Reap();
    const int left = static_cast<int>(threads_.size());
    for (auto& [id, t] : threads_) t.detach();
    threads_.clear();
    return left;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<uint64_t> ended;
    int running = 0;
  };
  std::shared_ptr<State> state_;
  std::unordered_map<uint64_t, std::thread> threads_;
  uint64_t next_id_ = 0;
};

// A tick waiting in the loop. Equal deadlines fire in the order they were set.
struct Timer {
  std::chrono::steady_clock::time_point due;
  uint64_t seq = 0;
  std::function<Msg(std::chrono::system_clock::time_point)> fn;
};

// For the standard heap functions: the earliest timer on top.
bool FiresLater(const Timer& a, const Timer& b) {
  return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}

void Wake(int fd) {
  const char b = 'x';
  [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
}

void Drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

// The terminal and everything that may touch it from several threads: the
// interface thread draws, command threads release and restore, the reader
// pauses. One lock orders all writes to the terminal.
struct Control {
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  int releases = 0;
  bool pause_reader = false;
  bool reader_paused = false;
  bool reader_running = false;
  bool stop_reader = false;

  int in_fd = -1;
  int out_fd = -1;
  bool tty_modes = false;
  termios cooked{};
  termios raw{};
  bool alt_screen = false;
  bool mouse = false;
  bool save_title = false;
  bool focus_reporting = false;
  int drawn_rows = 0;
  Fd wake_read, wake_write;
  std::optional<Error> write_error;
  std::shared_ptr<Queue> queue;

  void Write(std::string_view bytes) {
    if (write_error) return;
    if (int e = WriteAll(out_fd, bytes)) write_error = Error("write terminal: " + ErrnoText(e));
  }

  std::string EnterSequence() const {
    std::string s;
    if (alt_screen) s += kAltScreenOn;
    s += kCursorHide;
    s += kPasteOn;
    if (mouse) s += kMouseOn;
    if (focus_reporting) s += kFocusReportOn;
    return s;
  }

  std::string LeaveSequence() const {
    std::string s = "\x1b[0m";
    if (focus_reporting) s += kFocusReportOff;
    if (mouse) s += kMouseOff;
    s += kPasteOff;
    s += kCursorShow;
    if (alt_screen) {
      s += kAltScreenOff;
    } else {
      // Leave the cursor under what was drawn so the shell continues below it.
      s += "\x1b[" + std::to_string(std::max(1, drawn_rows)) + ";1H\r\n";
    }
    return s;
  }

  void Release() {
    std::unique_lock lock(mu);
    if (!running || releases++ > 0) return;
    // The child reads the terminal now: stop reading and wait until the
    // reader is really out of the way.
    pause_reader = true;
    Wake(wake_write.get());
    cv.wait(lock, [&] { return reader_paused || !reader_running; });
    Write(LeaveSequence());
    if (tty_modes) ::tcsetattr(in_fd, TCSADRAIN, &cooked);
  }

  void Restore() {
    std::unique_lock lock(mu);
    if (!running || releases == 0 || --releases > 0) return;
    if (tty_modes) ::tcsetattr(in_fd, TCSADRAIN, &raw);
    Write(EnterSequence());
    pause_reader = false;
    cv.notify_all();
    queue->Push(RepaintMsg{});
  }
};

std::mutex g_current_mu;
std::weak_ptr<Control> g_current;

}  // namespace

std::shared_ptr<Control> MakeControl(std::shared_ptr<Queue> queue) {
  auto c = std::make_shared<Control>();
  c->queue = std::move(queue);
  return c;
}

struct Program::Impl {
  std::unique_ptr<Model> model;
  ProgramOptions options;
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  std::shared_ptr<Control> control = MakeControl(queue);
  Fd owned_tty;
  Fd winch_read, winch_write;
  std::thread reader;
  Renderer renderer{80, 24};
  std::string last_view;
  bool view_drawn = false;
  bool armed = false;
  bool ran = false;
  Workers workers;
  std::vector<Timer> timers;  // a heap ordered by FiresLater
  uint64_t next_timer = 0;
  int abandoned = 0;
  // What the terminal last said about its focus (interface thread only).
  Focus focus = Focus::kUnknown;

  Status Setup();
  void Teardown();
  Status Loop();
  // Starts a command: a tick becomes a timer, a batch is unpacked, a runtime
  // command is carried out, anything else runs on a thread of its own. True
  // when the command quits.
  bool Dispatch(Cmd cmd, bool& dirty);
  // Delivers the timers due by now; true when one of them quits.
  bool FireTimers(bool& dirty);
  bool Handle(Msg& msg, bool& dirty);
  void Draw();
  void ReadInput();
  std::optional<WindowSizeMsg> QuerySize() const;
};

Status Program::Impl::Setup() {
  Control& c = *control;
  auto terminal_fd = [&](int given, int standard, const char* what) -> Result<int> {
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
  };
  Result<int> in = terminal_fd(options.input_fd, STDIN_FILENO, "input");
  if (!in) return in.error();
  Result<int> out = terminal_fd(options.output_fd, STDOUT_FILENO, "output");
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
  for (auto [read_end, write_end] :
       {std::pair{&c.wake_read, &c.wake_write}, std::pair{&winch_read, &winch_write}}) {
    auto pipe = MakePipe(O_NONBLOCK);
    if (!pipe) return pipe.error();
    *read_end = std::move(pipe->read);
    *write_end = std::move(pipe->write);
  }

  const WindowSizeMsg size = QuerySize().value_or(options.size);
  renderer.Resize(size.width, size.height);

  if (options.handle_signals) {
    // CAN first: it ends any escape sequence a frame was in the middle of.
    std::string restore = "\x18";
    restore += "\x1b[0m";
    if (c.focus_reporting) restore += kFocusReportOff;
    restore += kMouseOff;
    restore += kPasteOff;
    restore += kCursorShow;
    if (c.alt_screen) restore += kAltScreenOff;
    if (c.save_title) restore += kTitlePop;
    ArmRestore(c.out_fd, restore, c.in_fd, c.tty_modes ? &c.cooked : nullptr, winch_write.get());
    armed = true;
  }

  {
    std::lock_guard lock(c.mu);
    if (c.tty_modes && ::tcsetattr(c.in_fd, TCSADRAIN, &c.raw) != 0) {
      const Error err("open terminal: " + ErrnoText(errno));
      if (armed) DisarmRestore();
      armed = false;
      return err;
    }
    c.running = true;
    c.reader_running = true;
    if (c.save_title) c.Write(kTitlePush);
    c.Write(c.EnterSequence());
  }
  {
    std::lock_guard lock(g_current_mu);
    g_current = control;
  }
  // The size first: keys read before the loop started must not overtake it.
  queue->Push(size);
  reader = std::thread([this] { ReadInput(); });
  return Ok();
}

std::optional<WindowSizeMsg> Program::Impl::QuerySize() const {
  if (options.headless) return std::nullopt;
  if (auto s = TerminalSize(control->out_fd)) return s;
  return TerminalSize(control->in_fd);
}

void Program::Impl::Teardown() {
  Control& c = *control;
  {
    std::lock_guard lock(c.mu);
    c.stop_reader = true;
    c.cv.notify_all();
  }
  Wake(c.wake_write.get());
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
  Control& c = *control;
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
  std::lock_guard lock(c.mu);
  c.reader_running = false;
  c.cv.notify_all();
}

bool Program::Impl::Dispatch(Cmd cmd, bool& dirty) {
  if (!cmd) return false;
  if (auto* tick = cmd.target<TickCmd>()) {
    timers.push_back(Timer{options.clock.now() + tick->delay, next_timer++, std::move(tick->fn)});
    std::push_heap(timers.begin(), timers.end(), FiresLater);
    return false;
  }
  if (auto* batch = cmd.target<BatchCmd>()) {
    for (Cmd& c : batch->cmds) {
      if (Dispatch(std::move(c), dirty)) return true;
    }
    return false;
  }
  if (auto* runtime = cmd.target<RuntimeCmd>()) {
    Msg m = std::move(runtime->msg);
    return Handle(m, dirty);
  }
  workers.Start(queue, std::move(cmd));
  return false;
}

bool Program::Impl::FireTimers(bool& dirty) {
  const auto now = options.clock.now();
  // Timers set while these fire wait for the next round, even when already
  // due: a tick that renews itself with no delay cannot hold the loop.
  const uint64_t limit = next_timer;
  while (!timers.empty() && timers.front().due <= now && timers.front().seq < limit) {
    std::pop_heap(timers.begin(), timers.end(), FiresLater);
    Timer t = std::move(timers.back());
    timers.pop_back();
    Msg m = t.fn ? t.fn(options.clock.wall()) : Msg();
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

  Control& c = *control;
  if (msg.type() == typeid(EnableMouseCellMotionMsg) || msg.type() == typeid(DisableMouseMsg)) {
    const bool on = msg.type() == typeid(EnableMouseCellMotionMsg);
    std::lock_guard lock(c.mu);
    if (c.mouse != on && c.releases == 0) c.Write(on ? kMouseOn : kMouseOff);
    c.mouse = on;
    return false;
  }
  if (auto* raw = std::any_cast<WriteToTerminalMsg>(&msg)) {
    std::lock_guard lock(c.mu);
    if (c.releases == 0) c.Write(raw->bytes);
    return false;
  }
  if (const auto* n = std::any_cast<NotifyMsg>(&msg)) {
    const Alert alert = ChooseAlert(n->style, focus);
    std::lock_guard lock(c.mu);
    if (c.releases > 0) return false;
    if (alert == Alert::kBell) c.Write(kBell);
    if (alert == Alert::kDesktop) {
      c.Write(DesktopNotificationSequence(options.desktop, n->title, n->body));
    }
    return false;
  }
  focus = NextFocus(focus, msg);
  if (msg.type() == typeid(RepaintMsg)) {
    // The window may have come and gone while a child had the terminal.
    focus = Focus::kUnknown;
    renderer.Invalidate();
    view_drawn = false;
    dirty = true;
    const auto size = QuerySize();
    if (!size || (size->width == renderer.width() && size->height == renderer.height())) {
      return false;
    }
    msg = *size;  // the size changed while the terminal was away
  }
  if (auto* size = std::any_cast<WindowSizeMsg>(&msg)) {
    renderer.Resize(size->width, size->height);
    view_drawn = false;
  }
  dirty = true;
  return Dispatch(model->Update(msg), dirty);
}

void Program::Impl::Draw() {
  std::string view = model->View();
  if (view_drawn && view == last_view) return;
  Control& c = *control;
  std::lock_guard lock(c.mu);
  if (c.releases > 0) return;  // drawn in full when the terminal comes back
  const std::string bytes = renderer.Frame(view);
  if (!bytes.empty()) c.Write(bytes);
  c.drawn_rows = renderer.drawn_rows();
  last_view = std::move(view);
  view_drawn = true;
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
    if (!timers.empty() && (!wake || timers.front().due < *wake)) wake = timers.front().due;
    std::optional<std::chrono::nanoseconds> wait;
    if (wake) wait = *wake - clock.now();
    std::deque<Msg> msgs = queue->Take(wait);
    for (Msg& m : msgs) {
      if (Handle(m, dirty)) return Ok();
    }
    if (FireTimers(dirty)) return Ok();
    workers.Reap();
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
  // The terminal is given back however the loop ends, also when a model
  // throws.
  struct TeardownGuard {
    Impl* impl;
    ~TeardownGuard() { impl->Teardown(); }
  };
  Status result = Ok();
  {
    TeardownGuard guard{impl_.get()};
    result = impl_->Loop();
  }
  // Results that arrive from now on are dropped (the queue is closed).
  impl_->abandoned = impl_->workers.Finish(impl_->options.command_grace);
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
  std::shared_ptr<Control> c;
  {
    std::lock_guard lock(g_current_mu);
    c = g_current.lock();
  }
  if (c) c->Release();
  control_ = std::move(c);
}

ScopedTerminalRelease::~ScopedTerminalRelease() {
  if (control_) std::static_pointer_cast<Control>(control_)->Restore();
}

Cmd WithTerminalReleased(Cmd fn) {
  if (!fn) return fn;
  return [fn = std::move(fn)] {
    ScopedTerminalRelease released;
    return fn();
  };
}

}  // namespace zelvo::tui
