// ListThreads against a local server answering with 200 threads: the first
// request of a client (which opens its connection) against later ones (which
// reuse it), one thread and several at once. Time per iteration is the
// latency of one request; "req/s" is the throughput and "conns" the number of
// connections the server saw while the requests were timed.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "api/client.h"
#include "util/json.h"

namespace {

using zelvo::Context;
using zelvo::api::Client;

std::string threadsAnswer() {
  zelvo::Json threads = zelvo::Json::array();
  for (int i = 0; i < 200; ++i) {
    char hash[65];
    std::snprintf(hash, sizeof hash, "%064x", i * 2654435761u);
    zelvo::Json t = zelvo::Json::object();
    t["senderHash"] = hash;
    t["lastMessageAt"] = "2026-01-02T03:04:05.123456Z";
    t["unreadCount"] = i % 3;
    t["messageCount"] = 10 + i;
    t["isMuted"] = i % 17 == 0;
    threads.push_back(t);
  }
  zelvo::Json body = zelvo::Json::object();
  body["hasClaimedKey"] = true;
  body["threads"] = threads;
  return zelvo::EncodeJSON(body);
}

// One server for the whole run, on a loopback port.
class Server {
 public:
  Server() : body_(threadsAnswer()) {
    svr_.Get("/api/messages", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        ports_.insert(req.remote_port);
      }
      res.set_content(body_, "application/json");
    });
    svr_.set_keep_alive_max_count(1 << 30);
    svr_.set_socket_options([](int sock) {
      httplib::default_socket_options(sock);
      int yes = 1;
      ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    svr_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Client ports seen since the last call: one per connection opened.
  size_t TakeConnections() {
    std::lock_guard<std::mutex> lock(mu_);
    const size_t n = ports_.size();
    ports_.clear();
    return n;
  }

 private:
  std::string body_;
  std::mutex mu_;
  std::set<int> ports_;
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
};

Server& server() {
  static Server s;
  return s;
}

Context ctx() { return Context::Background().WithTimeout(std::chrono::seconds(20)); }

void check(benchmark::State& state, const zelvo::Result<zelvo::api::ThreadsResponse>& r) {
  if (!r.ok()) {
    state.SkipWithError(r.error().Message().c_str());
  } else if (r->Threads.size() != 200) {
    state.SkipWithError("wrong number of threads");
  }
}

void reportRate(benchmark::State& state) {
  state.counters["req/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A fresh client per request: connection set-up included.
void BM_ListThreads_FirstRequest(benchmark::State& state) {
  const std::string url = server().URL();
  server().TakeConnections();
  for (auto _ : state) {
    Client client(url);
    const auto start = std::chrono::steady_clock::now();
    auto r = client.ListThreads(ctx());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    check(state, r);
  }
  reportRate(state);
  state.counters["conns"] = static_cast<double>(server().TakeConnections());
}
BENCHMARK(BM_ListThreads_FirstRequest)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One client for the whole run: every request after the first reuses a connection.
void BM_ListThreads_Reused(benchmark::State& state) {
  static Client* client = nullptr;
  if (state.thread_index() == 0) {
    client = new Client(server().URL());
    check(state, client->ListThreads(ctx()));  // opens the connection before timing
    server().TakeConnections();
  }
  for (auto _ : state) check(state, client->ListThreads(ctx()));
  reportRate(state);
  if (state.thread_index() == 0) {
    // Benchmark threads meet at the end of the loop, so the others are done with it.
    // Connections the timed requests used: one per thread that ran at once.
    state.counters["conns"] = static_cast<double>(server().TakeConnections());
    delete client;
    client = nullptr;
  }
}
BENCHMARK(BM_ListThreads_Reused)
    ->Unit(benchmark::kMicrosecond)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
