#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "util/text.h"

namespace zelvo::api {

std::string CurlVersion() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->version == nullptr) return "libcurl (version unknown)";
  std::string out = "libcurl " + std::string(info->version);
  out += info->ssl_version != nullptr ? " (" + std::string(info->ssl_version) + ")" : " (no TLS)";
  return out;
}

namespace {

// Idle transfer handles kept for reuse; more than this many at once are closed
// when they finish.
constexpr size_t kMaxIdle = 16;

// How often a running exchange looks at its context while the network is quiet.
constexpr std::chrono::milliseconds kCancelCheck(20);
// Longest entity tag kept; a longer one is not sent back.
constexpr size_t kMaxETag = 256;

void globalInit() {
  // curl_global_init is not safe to race; a function-local static runs it once.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ShareCleanup {
  void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SlistCleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct URLCleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;
using Slist = std::unique_ptr<curl_slist, SlistCleanup>;

// A transfer handle with the multi handle that drives it. The multi handle
// holds the connection cache, so keeping the pair keeps its connections open.
struct Transfer {
  Multi multi;
  Easy easy;
};

// What the callbacks of one exchange fill in.
struct Exchange {
  size_t max_body = 0;
  HTTPResponse* resp = nullptr;
  std::string reason;
  int status = 0;             // of the latest status line
  bool headers_done = false;  // the final answer's headers are all in
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * n;
  const size_t room = ex->max_body - ex->resp->Body.size();
  if (len > room) {
    // The rest of the body is never read: stopping here ends the transfer.
    ex->resp->Body.append(data, room);
    ex->resp->Truncated = true;
    return 0;
  }
  ex->resp->Body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  // Every status line (an interim 100 Continue, then the final one) starts afresh.
  if (HasPrefix(line, "HTTP/")) {
    ex->headers_done = false;
    ex->reason.clear();
    ex->status = 0;
    ex->resp->ETag.clear();
    const size_t code = line.find(' ');
    if (code != std::string_view::npos) {
      const std::string_view digits = line.substr(code + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        ex->status = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
      }
      const size_t reason = line.find(' ', code + 1);
      if (reason != std::string_view::npos) ex->reason = TrimSpace(line.substr(reason + 1));
    }
  } else if (line.size() > 5 && ToLowerASCII(line.substr(0, 5)) == "etag:") {
    // Kept only if it reads as an entity tag: it is sent back as a header.
    const std::string_view tag = TrimSpace(line.substr(5));
    const bool printable =
        std::all_of(tag.begin(), tag.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (printable && tag.size() <= kMaxETag) ex->resp->ETag = std::string(tag);
  } else if (TrimSpace(line).empty()) {
    // An interim answer (1xx) ends its own short header block; the answer's
    // headers end only after a final status.
    if (ex->status < 100 || ex->status > 199) ex->headers_done = true;
  }
  return len;
}

// A header value must not hold control characters: a line break would let
// the value add headers of its own.
bool validHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

}  // namespace

struct HTTPClient::Impl {
  std::chrono::milliseconds timeout;

  // DNS answers and TLS sessions are shared by every transfer handle. The
  // connection cache is not: curl does not support sharing it across threads,
  // so each idle handle keeps its own connections.
  std::unique_ptr<CURLSH, ShareCleanup> share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex pool_mu;
  std::vector<Transfer> idle;  // last in, first out: the warmest connection first

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks.at(data).unlock();
  }

  Transfer acquire() {
    {
      std::lock_guard<std::mutex> lock(pool_mu);
      if (!idle.empty()) {
        Transfer t = std::move(idle.back());
        idle.pop_back();
        return t;
      }
    }
    return Transfer{Multi(curl_multi_init()), Easy(curl_easy_init())};
  }

  void release(Transfer t) {
    std::lock_guard<std::mutex> lock(pool_mu);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(t));
  }
};

HTTPClient::HTTPClient(std::chrono::milliseconds timeout) : impl_(std::make_unique<Impl>()) {
  globalInit();
  impl_->timeout = timeout;
  impl_->share.reset(curl_share_init());
  if (impl_->share) {
    CURLSH* sh = impl_->share.get();
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

HTTPClient::~HTTPClient() {
  // Transfer handles detach from the share when they are cleaned up, so they
  // go first.
  impl_->idle.clear();
}

Result<HTTPResponse> HTTPClient::Do(const Context& ctx, const HTTPRequest& req, size_t max_body) {
  Slist headers;
  for (const auto& [name, value] : req.Headers) {
    if (!validHeaderValue(value)) {
      return Error("invalid header field value for \"" + name + "\"");
    }
    std::string line;
    line.append(name).append(": ").append(value);
    curl_slist* l = curl_slist_append(headers.get(), line.c_str());
    if (l == nullptr) return Error("out of memory");
    (void)headers.release();
    headers.reset(l);
  }
  // Large bodies would otherwise wait for a "100 Continue" first.
  if (req.HasBody) {
    curl_slist* l = curl_slist_append(headers.get(), "Expect:");
    if (l == nullptr) return Error("out of memory");
    (void)headers.release();
    headers.reset(l);
  }

  if (auto err = ctx.Err()) return *err;

  Transfer t = impl_->acquire();
  if (!t.multi || !t.easy) return Error("cannot create an HTTP transfer");
  CURL* h = t.easy.get();
  curl_easy_reset(h);

  HTTPResponse resp;
  Exchange ex{max_body, &resp, {}};
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The path goes out exactly as built; curl would otherwise fold "/x/.." away.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->timeout.count()));
  if (impl_->share) curl_easy_setopt(h, CURLOPT_SHARE, impl_->share.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");

  if (req.HasBody) {
    // On a reused connection that the server closes after reading the
    // request, libcurl silently sends the request again on a new one: a
    // message would be delivered twice, a refresh token presented twice. A
    // request with a body therefore never rides a reused connection, and
    // goes out once.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.Body.data());
    if (req.Method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  } else if (req.Method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  }

  CURLM* m = t.multi.get();
  if (curl_multi_add_handle(m, h) != CURLM_OK) return Error("cannot start an HTTP transfer");

  std::optional<Error> stopped;
  CURLcode rc = CURLE_OK;
  while (true) {
    if (auto err = ctx.Err()) {
      stopped = std::move(*err);
      break;
    }
    int running = 0;
    const CURLMcode mc = curl_multi_perform(m, &running);
    if (mc != CURLM_OK) {
      stopped = Error(curl_multi_strerror(mc));
      break;
    }
    if (running == 0) {
      int left = 0;
      rc = CURLE_RECV_ERROR;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
      }
      break;
    }
    // Sleep until the network has something or it is time to look at ctx again.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kCancelCheck);
    if (auto left = ctx.Remaining()) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*left));
    }
    curl_multi_poll(m, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // Removing an unfinished transfer closes its connection; a finished one
  // stays open in the multi handle's cache for the next exchange.
  curl_multi_remove_handle(m, h);

  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  // Drop the references into this frame before the handle waits in the pool.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  impl_->release(std::move(t));

  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && resp.Truncated) && !stopped) {
    stopped = Error(errbuf[0] != '\0' ? std::string(TrimSpace(errbuf)) : curl_easy_strerror(rc));
  }
  // An answer cut off before its headers ended ("HTTP/1.1 200 OK" and a
  // closed connection) is no answer, whatever libcurl made of it.
  if (!stopped && !ex.headers_done) {
    stopped = Error("connection closed before the end of the answer's headers");
  }
  if (stopped) {
    if (ex.headers_done) return Error::WithPayload(stopped->Message(), BodyReadFailure{});
    return *stopped;
  }
  resp.Status = static_cast<int>(code);
  resp.StatusText = StatusLine(resp.Status, ex.reason);
  return resp;
}

Status CheckURL(const std::string& url) {
  globalInit();
  std::unique_ptr<CURLU, URLCleanup> u(curl_url());
  if (!u) return Error("out of memory");
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    return Error("invalid URL \"" + url + "\": " + curl_url_strerror(rc));
  }
  return Ok();
}

std::string StatusLine(int code, std::string_view reason) {
  // The IANA registry's reason phrases.
  static constexpr std::pair<int, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  if (reason.empty()) {
    for (const auto& [c, text] : kReasons) {
      if (c == code) reason = text;
    }
  }
  std::string line = std::to_string(code);
  if (!reason.empty()) {
    line += ' ';
    line += reason;
  }
  return line;
}

}  // namespace zelvo::api
