// HTTP exchanges over libcurl, shared by every thread of the program.
//
// Connections are kept alive and reused: idle transfer handles wait in a pool
// with their open connections, and DNS answers and TLS sessions are shared
// between them. Certificates are always verified and no signal is ever used.
// Every request accepts a gzip-compressed answer, which arrives decoded (the
// body limit counts the decoded bytes, so a small answer cannot inflate past it).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/context.h"
#include "util/result.h"

namespace zelvo::api {

// The libcurl in use and its TLS library: "libcurl 7.88.1 (OpenSSL/3.0.11)".
std::string CurlVersion();

struct HTTPRequest {
  std::string Method;  // "GET", "POST", "PUT", ...
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
  bool HasBody = false;
  std::string Body;
};

struct HTTPResponse {
  int Status = 0;
  std::string StatusText;  // "404 Not Found": the code and the reason phrase
  std::string Body;        // at most the caller's limit; the rest is never read
  bool Truncated = false;  // the body was longer than the limit
  std::string ETag;        // the answer's entity tag as sent ("\"v1\""); empty when none
};

// The payload of an error that came while the body was being read, after the
// status and headers had arrived: the exchange itself had succeeded.
struct BodyReadFailure {};

class HTTPClient {
 public:
  // `timeout` bounds each exchange from start to the end of the body.
  explicit HTTPClient(std::chrono::milliseconds timeout);
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Performs one exchange. Fails when a header value holds a control character
  // (before anything is sent) and on every transport failure: no connection,
  // an address curl cannot use, the time limit, or `ctx` done (its Err text).
  // A failure after the headers carries a BodyReadFailure. Redirects are not
  // followed: a 3xx answer is returned as it is.
  Result<HTTPResponse> Do(const Context& ctx, const HTTPRequest& req, size_t max_body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Checks that `url` is a well-formed absolute URL, before a request is built on it.
Status CheckURL(const std::string& url);

// "404 Not Found" for a code and the reason phrase a server sent; the usual
// phrase stands in where the server sent none (HTTP/2 sends none).
std::string StatusLine(int code, std::string_view reason);

}  // namespace zelvo::api
