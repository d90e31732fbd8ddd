// Test support: an in-process stand-in on a free loopback port whose clock the
// test moves, a plain HTTP client for it, and a throw-away GnuPG home.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "standin/faults.h"
#include "standin/server.h"
#include "standin/service.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace zelvo::standin::testing {

struct Resp {
  int status = -1;  // -1: no answer (transport failure)
  Json body;        // null when the body is not JSON
  std::string raw;
  std::string content_type;
};

// A plain HTTP exchange with `base` ("http://127.0.0.1:port").
Resp Call(const std::string& base, const std::string& method, const std::string& path,
          const std::optional<Json>& body = std::nullopt, const std::string& token = "",
          const std::string& raw_body = "");

struct Tokens {
  std::string access, refresh;
};

class Standin {
 public:
  // The defaults suit most tests: automatic approval without delay, polling
  // interval 2 s, administration on. `configure` changes them.
  explicit Standin(const std::function<void(ServiceConfig&)>& configure = {});
  ~Standin();

  const std::string& url() const { return url_; }
  Service& service() { return *service_; }
  Faults& faults() { return faults_; }

  // Moves the service's clock forward.
  void Advance(std::chrono::milliseconds d) { now_ms_ += d.count(); }
  Time Now() const;

  Resp Call(const std::string& method, const std::string& path,
            const std::optional<Json>& body = std::nullopt, const std::string& token = "") {
    return testing::Call(url_, method, path, body, token);
  }

  // A complete device login for the default account (automatic approval).
  Tokens Login();
  // A device login approved for `account` through the verification page.
  Tokens LoginAs(const std::string& account);

 private:
  std::atomic<int64_t> now_ms_;
  Faults faults_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::string url_;
};

// A GnuPG home under /tmp/zs-XXXXXX with one fresh Ed25519/Curve25519 key,
// removed (agent included) at the end.
class GpgHome {
 public:
  GpgHome();
  ~GpgHome();
  GpgHome(const GpgHome&) = delete;
  GpgHome& operator=(const GpgHome&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& fingerprint() const { return fingerprint_; }
  std::string PublicKey() const;
  // gpg's plaintext, or nullopt when gpg fails.
  std::optional<std::string> Decrypt(const std::string& armored) const;
  // `plaintext` encrypted by gpg to the given armored public key.
  std::optional<std::string> EncryptTo(const std::string& public_armored,
                                       const std::string& plaintext) const;

 private:
  std::optional<std::string> run(const std::string& args, const std::string& input = "") const;
  testutil::TempDir tmp_{"zs"};
  std::string dir_ = tmp_.str();
  std::string fingerprint_;
};

// The code a client reads from a decrypted challenge: leading hex digits,
// white space skipped, lower case; at least 8 of them, otherwise the first
// word when it is all hex.
std::string ExtractVerifyCode(const std::string& plaintext);

}  // namespace zelvo::standin::testing
