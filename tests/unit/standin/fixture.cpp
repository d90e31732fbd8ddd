/*
 * Runs the service under test behind a real HTTP server on a local port, and a real gpg in a
 * directory of its own. A Standin owns the service, the server and the thread that serves it, and
 * supplies the clock, which stands still until a test moves it. Requests pass through the free
 * function Call, which turns each exchange into a plain Resp. The login helpers walk through the
 * device flow and return its tokens. GpgHome makes one key and then runs a gpg command for each
 * export, encryption or decryption, passing data through files.
 */
#include "fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/text.h"

namespace zelvo::standin::testing {

// Sends one request over a new client. A Json body wins over raw_body, an empty token means no
// Authorization header, and any method other than POST, PUT and DELETE is sent as GET.
Resp Call(const std::string& base, const std::string& method, const std::string& path,
          const std::optional<Json>& body, const std::string& token, const std::string& raw_body) {
  httplib::Client cli(base);
  cli.set_read_timeout(std::chrono::seconds(20));
  httplib::Headers headers = {{"Accept", "application/json"}};
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const std::string payload = body ? EncodeJSON(*body) : raw_body;
  auto exchange = [&]() -> httplib::Result {
    if (method == "POST") return cli.Post(path, headers, payload, "application/json");
    if (method == "PUT") return cli.Put(path, headers, payload, "application/json");
    if (method == "DELETE") return cli.Delete(path, headers);
    return cli.Get(path, headers);
  };
  httplib::Result res = exchange();
  Resp r;
  // Without an answer the Resp keeps its defaults, which is how callers notice a dropped
  // connection.
  if (!res) return r;
  r.status = res->status;
  r.raw = res->body;
  r.content_type = res->get_header_value("Content-Type");
  // Parses without exceptions. If the text is not JSON, body keeps its default, and raw still
  // holds what was received.
  Json j = Json::parse(res->body, nullptr, false);
  if (!j.is_discarded()) r.body = std::move(j);
  return r;
}

// 2026-03-01T10:00:00Z
constexpr int64_t kStartMs = 1772359200000;

// The order of the steps matters. The fixture's defaults are set first so that configure can
// override them, and the address is known only after Bind, so SetBaseURL comes after it and before
// Start. The clock callback and the thread hold this pointer, so the object must stay where it is.
Standin::Standin(const std::function<void(ServiceConfig&)>& configure) : now_ms_(kStartMs) {
  ServiceConfig cfg;
  cfg.approve_delay = std::chrono::milliseconds(0);
  cfg.interval = std::chrono::seconds(2);
  cfg.clock = [this] { return Now(); };
  if (configure) configure(cfg);
  service_ = std::make_unique<Service>(cfg);
  ServerConfig scfg;
  scfg.admin = true;
  server_ = std::make_unique<Server>(*service_, faults_, scfg);
  auto url = server_->Bind("127.0.0.1", 0);
  if (!url) {
    ADD_FAILURE() << url.error().Message();
    return;
  }
  url_ = *url;
  service_->SetBaseURL(url_);
  if (auto st = service_->Start(); !st) ADD_FAILURE() << st.error().Message();
  thread_ = std::thread([this] { server_->Run(); });
  // Stop() is only safe once the server accepts; wait for the first answer.
  for (int i = 0; i < 500; ++i) {
    if (Call("GET", "/_standin/health").status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "stand-in did not start";
}

Standin::~Standin() {
  // Stop() makes Run() return, and only then can join() finish. The thread must be joined before
  // the members it uses are destroyed.
  if (server_) server_->Stop();
  if (thread_.joinable()) thread_.join();
}

Time Standin::Now() const {
  const int64_t ms = now_ms_.load();
  // Splits milliseconds into seconds and nanoseconds: 1772359200500 gives 1772359200 seconds and
  // 500 * 1000000 = 500000000 nanoseconds.
  return Time::FromUnix(ms / 1000, static_cast<int32_t>(ms % 1000) * 1'000'000, 0);
}

Tokens Standin::Login() {
  Resp code = Call("POST", "/api/device/code", Json{{"device_name", "zelvo-host-tui"}});
  EXPECT_EQ(code.status, 200);
  // The clock moves by the interval the service asked for, as an earlier poll would be told to
  // slow down. Nothing here approves the login, so this works only with automatic approval and a
  // delay no longer than the interval.
  Advance(std::chrono::seconds(code.body.value("interval", 0)));
  Resp tok =
      Call("POST", "/api/device/poll", Json{{"device_code", code.body.value("device_code", "")}});
  EXPECT_EQ(tok.status, 200) << tok.raw;
  return {tok.body.value("access_token", ""), tok.body.value("refresh_token", "")};
}

Tokens Standin::LoginAs(const std::string& account) {
  Resp code = Call("POST", "/api/device/code", Json::object());
  EXPECT_EQ(code.status, 200);
  // Approves the code for the given account directly in the service, before the poll, and so
  // without the page.
  EXPECT_TRUE(service_->Decide(code.body.value("user_code", ""), account, true).ok());
  Advance(std::chrono::seconds(code.body.value("interval", 0)));
  Resp tok =
      Call("POST", "/api/device/poll", Json{{"device_code", code.body.value("device_code", "")}});
  EXPECT_EQ(tok.status, 200) << tok.raw;
  return {tok.body.value("access_token", ""), tok.body.value("refresh_token", "")};
}

// --- GnuPG -----------------------------------------------------------------

namespace {

std::string readAll(const std::string& path) {
  // A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const std::string& path, const std::string& data) {
  // The stream closes when the function returns, so the gpg process started next reads the
  // complete data.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace

GpgHome::GpgHome() {
  // "future-default" is an Ed25519 signing key with a Curve25519 encryption
  // subkey: made in a moment.
  if (!run("--passphrase '' --quick-gen-key 'Stand-in Test <test@example.invalid>' "
           "future-default default never")) {
    ADD_FAILURE() << "gpg could not generate a key (is gnupg installed? scripts/setup)";
    return;
  }
  auto listing = run("--with-colons --list-keys");
  if (!listing) return;
  std::istringstream lines(*listing);
  // Takes the first fpr line, which belongs to the primary key, and stops there, so the subkey's
  // fingerprint is not picked up.
  for (std::string line; std::getline(lines, line);) {
    if (HasPrefix(line, "fpr:")) {
      // fpr:::::::::FINGERPRINT:
      size_t start = 0;
      // Each round moves start just past the next colon. After nine rounds it stands at the tenth
      // field, which ends at the colon after it.
      for (int i = 0; i < 9; ++i) start = line.find(':', start) + 1;
      fingerprint_ = line.substr(start, line.find(':', start) - start);
      break;
    }
  }
  if (fingerprint_.size() != 40) ADD_FAILURE() << "no fingerprint in gpg's listing";
}

GpgHome::~GpgHome() {
  // Best effort: the directory goes with tmp_ whether the agent ends or not.
  [[maybe_unused]] int rc =
      std::system(("gpgconf --homedir " + dir_ + " --kill gpg-agent >/dev/null 2>&1").c_str());
}

// Returns gpg's standard output, or nothing if the command fails; its messages stay in the stderr
// file. The shell interprets args, so callers must quote them. All calls share the same files, so
// two must not run at once on one GpgHome.
std::optional<std::string> GpgHome::run(const std::string& args, const std::string& input) const {
  const std::string in = dir_ + "/input";
  const std::string out = dir_ + "/output";
  writeAll(in, input);
  const std::string cmd = "gpg --homedir " + dir_ +
                          " --batch --yes --quiet --pinentry-mode loopback " + args + " < " + in +
                          " > " + out + " 2>" + dir_ + "/stderr";
  const int rc = std::system(cmd.c_str());
  if (rc != 0) return std::nullopt;
  return readAll(out);
}

std::string GpgHome::PublicKey() const {
  return run("--armor --export " + fingerprint_).value_or("");
}

std::optional<std::string> GpgHome::Decrypt(const std::string& armored) const {
  return run("--decrypt", armored);
}

std::optional<std::string> GpgHome::EncryptTo(const std::string& public_armored,
                                              const std::string& plaintext) const {
  const std::string key = dir_ + "/recipient.asc";
  writeAll(key, public_armored);
  // Reads the recipient's key from the file without importing it. As nobody has certified that
  // key, the trust check is switched off, or gpg would not encrypt to it in batch mode.
  return run("--armor --trust-model always --recipient-file " + key + " --encrypt", plaintext);
}

// First joins hex digits across white space up to the first other character, and accepts 8 or
// more: "ABCD EF01 rest" gives "abcdef01". Otherwise the first word counts if it is all hex. For
// "abcd done" the first pass collects "abcdd", five digits, because the d of "done" is hex too,
// and the second pass then returns "abcd". Without a usable code the result is empty.
std::string ExtractVerifyCode(const std::string& plaintext) {
  const std::string t(TrimSpace(plaintext));
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  std::string code;
  for (char c : t) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    if (!hex(c)) break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (code.size() >= 8) return code;
  std::istringstream words(t);
  std::string first;
  if (!(words >> first)) return "";
  first = ToLowerASCII(first);
  for (char c : first)
    if (!hex(c)) return "";
  return first;
}

}  // namespace zelvo::standin::testing
