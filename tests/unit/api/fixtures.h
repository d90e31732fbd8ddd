// Test fixtures: a real HTTP server on loopback and a token store that counts.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"

namespace zelvo::api::testing {

// One request as the server saw it.
struct Seen {
  std::string Method;
  std::string Target;  // the request target as sent, before any decoding
  std::string Body;
  std::map<std::string, std::string> Headers;  // only the headers the client sent
  int RemotePort = 0;
};

// A cpp-httplib server on 127.0.0.1 and a free port, serving on its own
// thread from Start() until destruction. Every answered request is recorded,
// in the order of the answers.
class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Register routes on this before Start().
  httplib::Server& Routes() { return svr_; }
  void Start();

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> Requests() const;
  // How many requests reached `path` (the target's path part).
  int Count(const std::string& path) const;

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
};

// A TokenProvider that keeps tokens in memory and counts what the client does.
class FakeTokens : public TokenProvider {
 public:
  FakeTokens(std::string access, std::string refresh)
      : access_(std::move(access)), refresh_(std::move(refresh)) {}

  std::string AccessToken() override;
  std::string RefreshToken() override;
  Status OnTokens(std::string_view access_token, std::string_view refresh_token, int64_t expires_in,
                  std::string_view scope) override;
  Status ClearAuth() override;

  // Makes OnTokens fail with this text (empty: succeed).
  void FailOnTokens(std::string text);

  int Clears() const;
  int Stores() const;
  int64_t LastExpiresIn() const;
  std::string LastScope() const;

 private:
  mutable std::mutex mu_;
  std::string access_;
  std::string refresh_;
  std::string fail_;
  int clears_ = 0;
  int stores_ = 0;
  int64_t expires_in_ = 0;
  std::string scope_;
};

// A local port with nothing listening on it.
int ClosedPort();

// A socket that accepts connections (through the kernel's backlog) and never
// answers. Closed on destruction.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A server that speaks raw bytes on a loopback port: each request (read up to
// its headers' end and its Content-Length body) goes to `answer` with its
// number (from 1) and whether its connection had served a request before;
// the bytes it returns are sent, and the connection is closed when `close`
// is set. Each connection is served on a thread of its own.
class ScriptedServer {
 public:
  struct Reply {
    std::string bytes;
    bool close = false;
  };
  using Answer = std::function<Reply(int number, const std::string& request, bool reused)>;

  explicit ScriptedServer(Answer answer);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The requests that arrived whole, in order.
  std::vector<std::string> Requests() const;

 private:
  void serve();
  void serveConnection(int conn);
  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<int> conns_;  // closed on destruction
  std::vector<std::thread> conn_threads_;
};

}  // namespace zelvo::api::testing
