// zelvo-host-standin: a local stand-in of the messaging service.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "standin/options.h"
#include "standin/server.h"
#include "standin/service.h"
#include "standin/store.h"

using namespace zelvo::standin;

namespace {

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = ParseOptions(args);
  if (!opts) {
    std::fprintf(stderr, "zelvo-host-standin: %s\n(see --help)\n", opts.error().Message().c_str());
    return 2;
  }
  if (opts->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  if (opts->die_with_parent) {
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;  // the parent is already gone
  }
  // Termination signals are taken by one thread with sigwait, so the server
  // stops cleanly and the state file is never left half-written.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Service service(opts->service);
  Faults faults;
  for (auto& f : opts->faults) faults.Add(f);
  Server server(service, faults, opts->server);

  auto url = server.Bind(opts->host, opts->port);
  if (!url) {
    std::fprintf(stderr, "zelvo-host-standin: %s\n", url.error().Message().c_str());
    return 2;
  }
  service.SetBaseURL(*url);
  if (auto st = service.Start(); !st) {
    std::fprintf(stderr, "zelvo-host-standin: state: %s\n", st.error().Message().c_str());
    return 1;
  }
  if (!opts->account_key_file.empty()) {
    auto text = ReadFileIfExists(opts->account_key_file);
    if (!text || !*text) {
      std::fprintf(stderr, "zelvo-host-standin: --account-key: cannot read %s\n",
                   opts->account_key_file.c_str());
      return 1;
    }
    Reply r = service.AdminClaimKey(opts->service.default_account, **text);
    if (r.status != 200) {
      std::fprintf(stderr, "zelvo-host-standin: --account-key: %s\n",
                   r.body.value("error", std::string("rejected")).c_str());
      return 1;
    }
  }

  std::printf("%s\n", url->c_str());
  // The contacts a person trying the stand-in can write to, with the
  // fingerprint compose asks for.
  if (opts->print_contacts) {
    const Reply senders = service.AdminSenders();
    for (const auto& c : senders.body["senders"]) {
      std::printf("contact\t%s\t%s%s\n", c.value("name", std::string()).c_str(),
                  c.value("fingerprint", std::string()).c_str(),
                  c.value("echo", false) ? "\techo" : "");
    }
  }
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    const timespec tick{0, 200'000'000};
    while (!done.load()) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
        // A signal that comes before the server runs (right after the URL
        // is printed) waits for it: a stop before then would be lost.
        while (!done.load() && !server.Running()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.Stop();
        return;
      }
    }
  });
  const bool ok = server.Run();
  done = true;
  waiter.join();
  return ok ? 0 : 1;
}

}  // namespace

// An exception that gets this far is a bug in the stand-in; it ends the run
// like any other failure, with one error line and status 1.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvo-host-standin: %s\n", e.what());
    return 1;
  }
}
