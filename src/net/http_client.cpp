/*
 * Provides the libcurl-based HTTP client. HttpClient sets up one reusable easy handle in its
 * constructor with TLS verification, the extra CA bundle, no redirects and the current proxy. Each
 * Get or Post sets the URL and method; Perform then installs the headers, body and header sinks
 * and progress hooks, and runs the transfer either directly or through a polled multi handle when
 * a cancel check is set. It finally parses the captured header text into the response. The write
 * and progress trampolines catch exceptions so none cross libcurl.
 */
#include "net/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include "app/services_config.h"

namespace async_http_client {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  // call_once runs the global initialisation a single time, even with concurrent first callers.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace internal {

CurlHandle::CurlHandle() {
  EnsureCurlGlobalInit();
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw RuntimeError("Error when trying to curl_easy_init() a handle");
  // The buffer receives libcurl's detailed message, which is preferred over the generic code text
  // when throwing.
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
}

CurlHandle::~CurlHandle() { curl_easy_cleanup(handle_); }

void CurlHandle::ThrowOptionError(CURLcode code) const {
  std::string text = error_[0] != '\0' ? error_ : curl_easy_strerror(code);
  throw LibcurlRuntimeError(text, static_cast<int>(code));
}

namespace {

// Adds the certificates of the extra CA file to the store that libcurl already
// filled from the system bundle.
CURLcode AddExtraCertificates(CURL*, void* ssl_ctx, void* data) {
  const auto* file = static_cast<const std::string*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A file that cannot be loaded fails the TLS setup with CURLE_SSL_CACERT_BADFILE.
  if (X509_STORE_load_locations(store, file->c_str(), nullptr) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

CURLcode ApplyTlsVerification(CURL* handle, const std::string* extra_ca_file) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // A VERIFYHOST value of 2 requires the certificate name to match the host.
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // A null or empty extra file leaves the system store alone. Otherwise the callback adds the
  // file's certificates, and the pointer must stay valid as long as the handle uses it.
  if (code != CURLE_OK || extra_ca_file == nullptr || extra_ca_file->empty()) return code;
  code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCertificates);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, extra_ca_file);
  return code;
}

void ReportProgress(const ProgressCallback& progress, int64_t download_total, int64_t downloaded,
                    int64_t upload_total, int64_t uploaded) {
  // Download progress wins while it is incomplete: totals of 1000 and 400 done report (400, 1000).
  // Once the download counts are equal, including 0 of 0, pending upload counts are reported; when
  // both are complete nothing is called.
  if (download_total != downloaded) {
    progress(downloaded, download_total);
  } else if (upload_total != uploaded) {
    progress(uploaded, upload_total);
  }
}

}  // namespace internal

namespace {

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t CallWriteCallback(char* data, size_t size, size_t count, void* callback) {
  size_t length = size * count;
  try {
    // A write callback answering false returns 0, which libcurl takes as a write error, stopping
    // the transfer.
    return (*static_cast<const WriteCallback*>(callback))(data, length) ? length : 0;
  } catch (...) {
    return 0;  // an exception must not cross libcurl; it stops the transfer
  }
}

int CallProgressCallback(void* callback, curl_off_t download_total, curl_off_t downloaded,
                         curl_off_t upload_total, curl_off_t uploaded) {
  try {
    internal::ReportProgress(*static_cast<const ProgressCallback*>(callback), download_total, downloaded,
                             upload_total, uploaded);
  } catch (...) {
  }
  return 0;  // progress never aborts a transfer
}

// curl_easy_perform, driven through a multi handle so that `cancelled` is asked at
// least every 50 ms, whatever the transfer is waiting for.
CURLcode PerformCancellable(CURL* easy, const CancelCheck& cancelled) {
  constexpr int kPollMs = 50;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  // This value is returned when cancellation breaks the loop before the transfer ends.
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  for (bool done = false; !done;) {
    // Cancellation is checked before each drive step, so an already cancelled check returns
    // without starting the transfer.
    if (cancelled()) break;
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      // Only the DONE message for this easy handle ends the loop and supplies its result.
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (!done && running == 0) {
      result = CURLE_FAILED_INIT;  // nothing runs and nothing ended: never expected
      break;
    }
    // Waits up to 50 ms for socket activity, which bounds the delay before the next cancel check.
    if (!done) curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
  }
  // The easy handle is detached before the multi handle is cleaned up, which leaves it reusable.
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

bool IsUnreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Letters, digits and these nine marks stay literal, the same unreserved set as JavaScript's
  // encodeURIComponent.
  return std::string_view("!'()*-._~").find(static_cast<char>(c)) != std::string_view::npos;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) throw RuntimeError("out of memory building the header list");
    list = grown;
  }
};

// Reads one status line ("HTTP/1.1 200 OK\r") into the response.
void ParseStatusLine(std::string_view line, HttpResponse& response) {
  // Without a blank there is only a version: the status stays -1 and the reason stays empty.
  size_t blank = line.find(' ');
  response.version = std::string(line.substr(0, blank));
  response.status = -1;
  response.reason.clear();
  if (blank == std::string_view::npos) return;
  size_t pos = blank;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  size_t digits_end = pos;
  // At most nine digits are read, so std::stoi cannot overflow an int.
  while (digits_end < line.size() && digits_end - pos < 9 && line[digits_end] >= '0' &&
         line[digits_end] <= '9')
    ++digits_end;
  if (digits_end == pos) return;
  response.status = std::stoi(std::string(line.substr(pos, digits_end - pos)));
  // The reason keeps its leading blank and trailing CR: "HTTP/1.1 200 OK\r" gives status 200 and
  // reason " OK\r".
  response.reason = std::string(line.substr(digits_end));
}

}  // namespace

// Parses header blocks in turn, and each block resets status, headers and location. After
// "HTTP/1.1 100 Continue", a blank line and "HTTP/1.1 200 OK", only the 200 block remains.
void ParseHeaderText(std::string_view text, HttpResponse& response) {
  size_t pos = 0;
  auto next_line = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    // A last line without a newline runs to the end of the text.
    size_t end = std::min(text.find('\n', pos), text.size());
    line = text.substr(pos, end - pos);
    pos = std::min(end + 1, text.size());
    return true;
  };
  std::string_view line;
  while (next_line(line)) {
    ParseStatusLine(line, response);
    response.headers.clear();
    response.location.clear();
    while (next_line(line) && line != "\r" && !line.empty()) {
      size_t colon = line.find(": ");
      // Lines without a colon followed by a space, such as "Name:value", are skipped.
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 2);
      if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
      std::string name(line.substr(0, colon));
      if (name == "Location") response.location = std::string(value);
      response.headers.emplace(std::move(name), std::string(value));
    }
    // An interim answer (100 Continue) is followed by the real one.
    bool interim = response.status >= 100 && response.status < 200;
    // Parsing stops after a final status, or after an interim one not followed by another status
    // line.
    if (!interim || text.substr(pos).rfind("HTTP/", 0) != 0) break;
  }
}

// Keys are copied unencoded. Values are percent-encoded byte by byte in uppercase hex: {"q": "a
// b"} gives "q=a%20b", since byte 0x20 splits into 2 and 0.
std::string EncodeParams(const Params& params) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    for (unsigned char c : value) {
      if (IsUnreserved(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      }
    }
  }
  return out;
}

std::string AppendQuery(const std::string& base_url, const std::string& query) {
  size_t question = base_url.find('?');
  // A '?' at index 0 is not taken as an existing query.
  bool has_query = question != std::string::npos && question > 0;
  return base_url + (has_query ? "&" : "?") + query;
}

CurlClient::CurlClient(std::string base_url)
    : base_url_(std::move(base_url)), handle_(std::make_unique<internal::CurlHandle>()) {}

HttpClient::HttpClient(std::string base_url)
    : CurlClient(std::move(base_url)), extra_ca_file_(vantrel::ServiceValue("ca_bundle")) {
  CURLcode code = internal::ApplyTlsVerification(handle_->get(), &extra_ca_file_);
  if (code != CURLE_OK) throw LibcurlRuntimeError(curl_easy_strerror(code), static_cast<int>(code));
  handle_->SetOption(CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed; a Location header is surfaced in the response instead.
  handle_->SetOption(CURLOPT_FOLLOWLOCATION, 0L);
  proxy_ = vantrel::ApplyProxy(handle_->get(), vantrel::ProxyRules::Current(), base_url_);
  // A tunnel's own answer ("200 Connection established") is not the server's response.
  handle_->SetOption(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

std::optional<vantrel::ProxyFailure> HttpClient::ProxyFailureOf(const Response& response) const {
  // Without a response object, the status passed on is -1.
  const long status = response.first ? response.first->status : -1;
  return vantrel::DescribeProxyFailure(handle_->get(), static_cast<CURLcode>(response.second), status,
                                       proxy_);
}

HttpClient::~HttpClient() = default;

Response HttpClient::Get() { return Get(Params{}, Headers{}, WriteCallback{}, ProgressCallback{}); }

Response HttpClient::Get(const WriteCallback& write) {
  return Get(Params{}, Headers{}, write, ProgressCallback{});
}

Response HttpClient::Get(const Params& params, const WriteCallback& write, const ProgressCallback& progress) {
  return Get(params, Headers{}, write, progress);
}

Response HttpClient::Get(const Params& params, const Headers& headers, const WriteCallback& write,
                         const ProgressCallback& progress) {
  // Parameters are encoded into the query of the base URL on every call.
  std::string url = AppendQuery(base_url_, EncodeParams(params));
  handle_->SetOption(CURLOPT_URL, url.c_str());
  handle_->SetOption(CURLOPT_HTTPGET, 1L);
  return Perform(headers, write, progress);
}

Response HttpClient::Post(const std::string& body, const std::string& content_type, const Headers& headers,
                          const WriteCallback& write, const ProgressCallback& progress) {
  Headers all = headers;
  // The headers are copied so that content_type can override a caller-supplied Content-Type.
  if (!content_type.empty()) all["Content-Type"] = content_type;
  handle_->SetOption(CURLOPT_URL, base_url_.c_str());
  handle_->SetOption(CURLOPT_POST, 1L);
  // POSTFIELDS points into body, which stays alive until Perform below returns.
  handle_->SetOption(CURLOPT_POSTFIELDS, body.data());
  handle_->SetOption(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Response response = Perform(all, write, progress);
  response.second = 0;
  return response;
}

Response HttpClient::PostForm(const Params& params, const Headers& headers) {
  std::string body = EncodeParams(params);
  return Post(body, "application/x-www-form-urlencoded", headers);
}

Response HttpClient::Perform(const Headers& headers, const WriteCallback& write,
                             const ProgressCallback& progress) {
  auto response = std::make_unique<HttpResponse>();
  HeaderList header_list;
  // The list is owned locally and freed when Perform returns.
  for (const auto& [name, value] : headers) header_list.Add(name + ": " + value);
  handle_->SetOption(CURLOPT_HTTPHEADER, header_list.list);
  if (write) {
    handle_->SetOption(CURLOPT_WRITEFUNCTION, &CallWriteCallback);
    // libcurl receives a pointer to the caller's callback, which is valid only for this call.
    handle_->SetOption(CURLOPT_WRITEDATA, static_cast<const void*>(&write));
  } else {
    handle_->SetOption(CURLOPT_WRITEFUNCTION, &AppendToString);
    handle_->SetOption(CURLOPT_WRITEDATA, static_cast<void*>(&response->body));
  }
  std::string header_text;
  handle_->SetOption(CURLOPT_HEADERFUNCTION, &AppendToString);
  handle_->SetOption(CURLOPT_HEADERDATA, static_cast<void*>(&header_text));
  // Without a progress callback the meter is switched off entirely.
  if (progress) {
    handle_->SetOption(CURLOPT_NOPROGRESS, 0L);
    handle_->SetOption(CURLOPT_XFERINFOFUNCTION, &CallProgressCallback);
    handle_->SetOption(CURLOPT_XFERINFODATA, static_cast<const void*>(&progress));
  } else {
    handle_->SetOption(CURLOPT_NOPROGRESS, 1L);
  }
  // When a cancel check is set, the transfer goes through the multi-handle loop; otherwise it
  // blocks in curl_easy_perform.
  int code = static_cast<int>(cancelled_ ? PerformCancellable(handle_->get(), cancelled_)
                                         : curl_easy_perform(handle_->get()));
  // The list and the sinks die with this call; the handle must not point at them.
  curl_easy_setopt(handle_->get(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  // Headers are parsed even when the transfer failed, so partial header text still fills the
  // response.
  ParseHeaderText(header_text, *response);
  return {std::move(response), code};
}

}  // namespace async_http_client
