/*
 * Runs loopback servers and an in-memory token store for tests of the API client. The HTTP server
 * binds its port on construction, so its URL is known before Start() launches the listening
 * thread, and its destructor stops and joins that thread. The raw-byte server uses one accepting
 * thread plus one per connection, which share the request log and the connection lists under one
 * mutex. The token store guards its tokens and counters likewise, so client threads and the test
 * thread can use it together.
 */
#include "fixtures.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>

namespace zelvo::api::testing {

namespace {

// httplib adds these to every request's headers itself.
const std::set<std::string> kServerSide = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                           "LOCAL_PORT"};

// Port 0 lets the kernel pick a free port, and getsockname then tells which one. The caller owns
// the returned descriptor; on failure the result is -1 and *port is left untouched.
int boundLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

TestServer::TestServer() {
  // Recorded once the body has been read and handled, just before the answer
  // goes out, so a request is on record by the time the client sees its answer.
  svr_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    Seen s{req.method, req.target, req.body, {}, req.remote_port};
    for (const auto& [k, v] : req.headers) {
      // Assigning by key keeps one value per header name, even if the client sent the name twice.
      if (kServerSide.count(k) == 0) s.Headers[k] = v;
    }
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(std::move(s));
  });
  // The client's connection reuse is under test; the server should not cut it short.
  svr_.set_keep_alive_max_count(1000);
  // Answers go out as written: with Nagle's algorithm the body would wait for
  // the client's delayed acknowledgement of the headers.
  svr_.set_socket_options([](int sock) {
    // Setting a callback replaces httplib's own, so its defaults have to be applied here by hand.
    httplib::default_socket_options(sock);
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  port_ = svr_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) ADD_FAILURE() << "cannot bind a loopback port";
}

void TestServer::Start() {
  // listen_after_bind blocks until stop(), hence the separate thread.
  thread_ = std::thread([this] { svr_.listen_after_bind(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!svr_.is_running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // ASSERT returns from Start() only; the calling test carries on with a failure recorded.
  ASSERT_TRUE(svr_.is_running()) << "test server did not start";
}

TestServer::~TestServer() {
  svr_.stop();
  // The thread is not joinable if Start() never ran.
  if (thread_.joinable()) thread_.join();
}

std::vector<Seen> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

int TestServer::Count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (const auto& s : seen_) {
    // "/a?x=1" is cut at index 2 to "/a". Without a '?', find gives npos and substr keeps the
    // whole target.
    if (s.Target.substr(0, s.Target.find('?')) == path) ++n;
  }
  return n;
}

std::string FakeTokens::AccessToken() {
  std::lock_guard<std::mutex> lock(mu_);
  return access_;
}

std::string FakeTokens::RefreshToken() {
  std::lock_guard<std::mutex> lock(mu_);
  return refresh_;
}

Status FakeTokens::OnTokens(std::string_view access_token, std::string_view refresh_token,
                            int64_t expires_in, std::string_view scope) {
  std::lock_guard<std::mutex> lock(mu_);
  // A forced failure returns before anything changes, so the old tokens and the store count stay
  // as they were.
  if (!fail_.empty()) return Error(fail_);
  ++stores_;
  access_ = access_token;
  // An answer without a new refresh token keeps the one already held.
  if (!refresh_token.empty()) refresh_ = refresh_token;
  expires_in_ = expires_in;
  scope_ = scope;
  return Ok();
}

// Expiry and scope survive the clearing, so a test can still read what the last store delivered.
Status FakeTokens::ClearAuth() {
  std::lock_guard<std::mutex> lock(mu_);
  ++clears_;
  access_.clear();
  refresh_.clear();
  return Ok();
}

void FakeTokens::FailOnTokens(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_ = std::move(text);
}

int FakeTokens::Clears() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clears_;
}

int FakeTokens::Stores() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stores_;
}

int64_t FakeTokens::LastExpiresIn() const {
  std::lock_guard<std::mutex> lock(mu_);
  return expires_in_;
}

std::string FakeTokens::LastScope() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scope_;
}

int ClosedPort() {
  int port = 0;
  const int fd = boundLoopback(&port);
  if (fd < 0) ADD_FAILURE() << "cannot bind a loopback port";
  // Bound but not listening: connections are refused, and nobody else gets
  // the port while the test runs.
  return port;
}

SilentServer::SilentServer() {
  fd_ = boundLoopback(&port_);
  if (fd_ < 0 || ::listen(fd_, 16) != 0) ADD_FAILURE() << "cannot listen on a loopback port";
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) ::close(fd_);
}

ScriptedServer::ScriptedServer(Answer answer) : answer_(std::move(answer)) {
  fd_ = boundLoopback(&port_);
  if (fd_ < 0 || ::listen(fd_, 16) != 0) ADD_FAILURE() << "cannot listen on a loopback port";
  // Started last, because serve() reads fd_ as soon as it runs.
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  // Once the accepting thread has ended, no connection or thread can be added, so the loops below
  // see complete lists.
  thread_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Shutting down wakes threads blocked in recv. The lock is released before they are joined,
    // since they may need it to record a request.
    for (int c : conns_) ::shutdown(c, SHUT_RDWR);
  }
  for (auto& t : conn_threads_) t.join();
  // Closed only after the joins, so that no thread still uses a descriptor number the kernel could
  // hand out again.
  for (int c : conns_) ::close(c);
  ::close(fd_);
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void ScriptedServer::serve() {
  while (!stop_) {
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    conns_.push_back(conn);
    conn_threads_.emplace_back([this, conn] { serveConnection(conn); });
  }
}

void ScriptedServer::serveConnection(int conn) {
  // Lives across requests: bytes received beyond one request are the start of the next.
  std::string buf;
  bool reused = false;
  for (;;) {
    // One request: headers, then as many body bytes as Content-Length says.
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      char chunk[4096];
      const ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
    }
    if (end == std::string::npos) break;
    size_t length = 0;
    const std::string head = buf.substr(0, end);
    if (size_t at = head.find("Content-Length: "); at != std::string::npos) {
      // 16 is the length of "Content-Length: ". The match is case-sensitive, and without the
      // header the body counts as empty.
      length = std::stoul(head.substr(at + 16));
    }
    // With the headers ending at 50 and a length of 5, the request is whole at 50 + 4 + 5 = 59
    // bytes.
    while (buf.size() < end + 4 + length) {
      char chunk[4096];
      const ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
    }
    if (buf.size() < end + 4 + length) break;
    const std::string request = buf.substr(0, end + 4 + length);
    buf.erase(0, request.size());
    int number = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(request);
      // Taken under the same lock as the push, so number n is entry n - 1 of Requests() even with
      // several connections.
      number = static_cast<int>(requests_.size());
    }
    // Called without the lock, so an answer may block or call Requests(); answers for different
    // connections can run at the same time.
    const Reply r = answer_(number, request, reused);
    reused = true;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. Empty bytes with close set drop the connection unanswered.
    if (!r.bytes.empty()) (void)::send(conn, r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
    if (r.close) break;
  }
  ::shutdown(conn, SHUT_RDWR);
}

}  // namespace zelvo::api::testing
