// The HTTP face of the stand-in: the service's API under /api/, the device
// verification page at /device, and (when enabled) the administration and
// fault interface under /_standin/. Loopback only.
#pragma once

#include <memory>
#include <string>

#include "standin/faults.h"
#include "standin/service.h"
#include "util/result.h"

namespace zelvo::standin {

struct ServerConfig {
  bool admin = false;  // serve /_standin/
  bool log = false;    // one line per request on standard error
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

class Server {
 public:
  Server(Service& service, Faults& faults, ServerConfig cfg);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds to a loopback host and port (0: any free port) and returns the base
  // URL, "http://127.0.0.1:43127". Refuses any other address.
  Result<std::string> Bind(const std::string& host, int port);
  // Serves until Stop. False when serving failed.
  bool Run();
  void Stop();
  // Whether Run is serving (a Stop before that has nothing to stop).
  bool Running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::standin
