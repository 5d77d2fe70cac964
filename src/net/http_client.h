#pragma once
// One blocking HTTP exchange over a libcurl easy handle.
//
// A client is built for one base URL on the calling thread, performs one or a few
// requests and is destroyed; it is never shared between threads. Redirects are not
// followed: a 3xx reaches the caller with `location` filled. TLS peers and host names
// are always verified against the system store plus the `ca_bundle` file named in
// services.ini. Requests go through the proxy that net/proxy.h chooses for the base URL
// (never for loopback), and libcurl's own proxy variables are not read. Setting an option fails with
// LibcurlRuntimeError; transfer failures do not throw: Get returns the libcurl code, Post always returns 0,
// and a response that never got a status line keeps status -1.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "net/proxy.h"

namespace async_http_client {

using Params = std::map<std::string, std::string>;   // ordered by key (byte order)
using Headers = std::map<std::string, std::string>;  // name -> value, sent in map order

// Receives a chunk of the body; answers false to stop the transfer.
using WriteCallback = std::function<bool(const char* data, size_t size)>;
// (bytes done, bytes total) of the download, or of the upload while nothing downloads.
using ProgressCallback = std::function<void(int64_t done, int64_t total)>;
// Asked at least every 50 ms while a request runs; true stops it, and the request
// ends with CURLE_ABORTED_BY_CALLBACK.
using CancelCheck = std::function<bool()>;

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LibcurlRuntimeError : public RuntimeError {
 public:
  LibcurlRuntimeError(const std::string& text, int code) : RuntimeError(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct HttpResponse {
  std::string version;                              // "HTTP/1.1"
  int32_t status = -1;                              // -1 until a status line was parsed
  std::string reason;                               // rest of the status line, as received (" OK\r")
  std::multimap<std::string, std::string> headers;  // first final header block
  std::string body;                                 // empty when the request had a WriteCallback
  std::string location;                             // value of the last header named exactly "Location"
};

using Response = std::pair<std::unique_ptr<HttpResponse>, int>;  // (response, libcurl code)

// Starts libcurl once per process; every handle constructor calls it.
void EnsureCurlGlobalInit();

namespace internal {

// Owns one easy handle and its error buffer.
class CurlHandle {
 public:
  CurlHandle();  // throws RuntimeError when libcurl gives no handle
  virtual ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return handle_; }
  const char* error_text() const { return error_; }

  // curl_easy_setopt; throws LibcurlRuntimeError on failure.
  template <typename T>
  void SetOption(CURLoption option, T value) {
    CURLcode code = curl_easy_setopt(handle_, option, value);
    if (code != CURLE_OK) ThrowOptionError(code);
  }

 private:
  [[noreturn]] void ThrowOptionError(CURLcode code) const;
  CURL* handle_;
  char error_[CURL_ERROR_SIZE + 1] = {};
};

// Makes TLS verify the peer against the system store plus `extra_ca_file` (when not
// empty). Returns the libcurl code of the first option that failed.
CURLcode ApplyTlsVerification(CURL* handle, const std::string* extra_ca_file);

// What the transfer-progress trampoline does with libcurl's four counters: calls
// `progress` with the download while it is unfinished, else with an unfinished upload,
// else not at all.
void ReportProgress(const ProgressCallback& progress, int64_t download_total, int64_t downloaded,
                    int64_t upload_total, int64_t uploaded);

}  // namespace internal

class CurlClient {
 public:
  explicit CurlClient(std::string base_url);
  const std::string& base_url() const { return base_url_; }
  internal::CurlHandle& handle() { return *handle_; }

 protected:
  std::string base_url_;
  std::unique_ptr<internal::CurlHandle> handle_;
};

class HttpClient : public CurlClient {
 public:
  explicit HttpClient(std::string base_url);
  virtual ~HttpClient();

  // CURLOPT_CONNECTTIMEOUT_MS; no overall time-out is set unless a caller sets one.
  void SetConnectTimeoutMs(long timeout_ms) { handle_->SetOption(CURLOPT_CONNECTTIMEOUT_MS, timeout_ms); }
  // CURLOPT_TIMEOUT_MS: the whole request, connect included (CURLE_OPERATION_TIMEDOUT).
  void SetTimeoutMs(long timeout_ms) { handle_->SetOption(CURLOPT_TIMEOUT_MS, timeout_ms); }
  // Makes the following requests cancellable (an empty check: not cancellable).
  void SetCancelCheck(CancelCheck cancelled) { cancelled_ = std::move(cancelled); }
  // The proxy the requests go through (as configured, credentials included); empty: direct.
  const std::string& proxy() const { return proxy_; }
  // What the proxy answered when it would not carry the request that gave `response`.
  std::optional<vantrel::ProxyFailure> ProxyFailureOf(const Response& response) const;

  // GET of the base URL plus "?" (or "&" when it already has a query) plus the
  // encoded parameters; the separator is written even without parameters.
  Response Get();
  Response Get(const WriteCallback& write);
  Response Get(const Params& params, const WriteCallback& write, const ProgressCallback& progress);
  Response Get(const Params& params, const Headers& headers, const WriteCallback& write,
               const ProgressCallback& progress);

  // POST of `body` to the base URL; `body` must outlive the call. Returns code 0.
  Response Post(const std::string& body, const std::string& content_type, const Headers& headers = {},
                const WriteCallback& write = {}, const ProgressCallback& progress = {});
  // POST of EncodeParams(params) as application/x-www-form-urlencoded.
  Response PostForm(const Params& params, const Headers& headers = {});

 private:
  Response Perform(const Headers& headers, const WriteCallback& write, const ProgressCallback& progress);
  std::string extra_ca_file_;
  std::string proxy_;
  CancelCheck cancelled_;
};

// "k=v&k2=v2" in key order; keys as they are, values percent-encoded except
// letters, digits and !'()*-._~ (upper-case hex digits).
std::string EncodeParams(const Params& params);

// The request URL of Get: base + ("&" when base holds a query, else "?") + query.
std::string AppendQuery(const std::string& base_url, const std::string& query);

// Reads the status line and the header lines of the text that libcurl handed to the
// header function. Interim 1xx blocks are passed over; later blocks are ignored.
void ParseHeaderText(std::string_view text, HttpResponse& response);

}  // namespace async_http_client
