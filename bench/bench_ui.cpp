// Costs the user feels in the interface: how long the program takes from its
// start to its first drawn frame (no network, no gpg), and one key press
// through the root model's Update and View.
//
// The start-up benchmark runs the built zelvo-host-tui (next to this program's
// build directory, or $ZELVO_TUI_BIN) in a pseudo-terminal with an empty
// configuration and a search path without gpg, pointed at a port where
// nothing listens.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/config.h"
#include "crypto/gpg_path.h"
#include "tui/msg.h"
#include "ui/app.h"
#include "ui/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string tuiBinary() {
  if (const char* env = std::getenv("ZELVO_TUI_BIN")) return env;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "zelvo-host-tui").string();
}

// Starts the program in a pty and returns the seconds until its output holds
// one of `markers`, or a negative value when none appeared within 10 seconds.
double secondsUntil(const std::string& binary, const std::string& home,
                    const std::vector<std::string>& markers) {
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  int master = -1;
  std::string env_home = "HOME=" + home, env_config = "XDG_CONFIG_HOME=" + home,
              env_gnupg = "GNUPGHOME=" + home, env_path = "PATH=" + home,
              env_term = "TERM=xterm-256color";
  std::vector<char*> env = {env_home.data(), env_config.data(), env_gnupg.data(),
                            env_path.data(), env_term.data(),   nullptr};
  std::string bin = binary, flag = "-base-url", url = "http://127.0.0.1:9";
  std::vector<char*> argv = {bin.data(), flag.data(), url.data(), nullptr};

  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;

  std::string out;
  double elapsed = -1;
  const auto deadline = start + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (std::any_of(markers.begin(), markers.end(),
                    [&](const std::string& m) { return out.find(m) != std::string::npos; })) {
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
  }
  ::kill(pid, SIGTERM);
  // Drain until the program is gone, so its terminal restore does not block.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buf[4096];
      if (::read(master, buf, sizeof buf) <= 0) {
        ::waitpid(pid, &status, 0);
        break;
      }
    }
  }
  ::close(master);
  return elapsed;
}

// From exec to the first frame, and to the login screen. Without tokens the
// start-up decision is made at once, so the first frame is often the login
// screen itself rather than the "booting…" view that waits for it: either is
// the first frame.
void BM_StartToFirstFrame(benchmark::State& state, std::vector<std::string> markers) {
  const std::string binary = tuiBinary();
  if (!fs::exists(binary)) {
    state.SkipWithError(("no program at " + binary + " (set ZELVO_TUI_BIN)").c_str());
    return;
  }
  for (auto _ : state) {
    zelvo::testutil::TempDir home("zelvo-bench");
    const double s = secondsUntil(binary, home.str(), markers);
    if (s < 0) {
      state.SkipWithError("no frame within 10 seconds");
      return;
    }
    state.SetIterationTime(s);
  }
}
BENCHMARK_CAPTURE(BM_StartToFirstFrame, first_frame,
                  std::vector<std::string>{"booting", "Device login"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_StartToFirstFrame, login_screen, std::vector<std::string>{"Device login"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// One key press through the root model on the login screen (the largest
// view of the shell): Update, then View.
void BM_KeyPressUpdateView(benchmark::State& state) {
  zelvo::ui::Model model(zelvo::bench::OfflineSession(zelvo::config::Defaults()));
  model.Update(zelvo::tui::WindowSizeMsg{100, 40});
  model.Update(zelvo::ui::navigateMsg{zelvo::ui::ScreenLogin});
  zelvo::api::DeviceCodeResponse code;
  code.DeviceCode = "dev";
  code.UserCode = "ABCD-EFGH";
  code.VerificationURIComplete = "http://127.0.0.1:9/device?user_code=ABCD-EFGH";
  code.ExpiresIn = 600;
  code.Interval = 5;
  model.Update(zelvo::ui::loginStartedMsg{code, model.as<zelvo::ui::loginModel>()->origin.gen});
  const zelvo::tui::KeyMsg key{"x"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.Update(key));
    benchmark::DoNotOptimize(model.View());
  }
}
BENCHMARK(BM_KeyPressUpdateView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
