/*
 * Implements the reusable libcurl request object. Perform creates the easy handle on first use and
 * installs default headers when none were added. ApplyOptions then sets every option again before
 * each transfer, so no setting is carried over from the previous one, and ApplyRequestOptions lets
 * subclasses add theirs last. The response body collects in body_ through AppendBody, and failures
 * are recorded through Fail as a libcurl code plus its text.
 */
#include "net/curl_http_base.h"

#include "app/diagnostics.h"
#include "app/services_config.h"
#include "net/http_client.h"
#include "platform/text.h"

namespace vantrel {

CCurlHttpBase::CCurlHttpBase(std::string url, long connect_timeout_ms, long timeout_ms)
    : url_(std::move(url)), connect_timeout_ms_(connect_timeout_ms), timeout_ms_(timeout_ms) {}

CCurlHttpBase::~CCurlHttpBase() {
  curl_slist_free_all(headers_);
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

void CCurlHttpBase::AddHeader(const std::string& line) {
  // If the append fails, the old list is kept and this header is dropped.
  curl_slist* grown = curl_slist_append(headers_, line.c_str());
  if (grown != nullptr) headers_ = grown;
}

bool CCurlHttpBase::Fail(CURLcode code) {
  result_ = static_cast<int>(code);
  SetLastError(platform::Utf8ToWide(curl_easy_strerror(code)));
  return false;
}

bool CCurlHttpBase::SetOption(CURLoption option, long value) {
  CURLcode code = curl_easy_setopt(handle_, option, value);
  return code == CURLE_OK || Fail(code);
}

bool CCurlHttpBase::SetOption(CURLoption option, const void* value) {
  CURLcode code = curl_easy_setopt(handle_, option, value);
  return code == CURLE_OK || Fail(code);
}

size_t CCurlHttpBase::AppendBody(char* data, size_t size, size_t count, void* self) {
  if (data == nullptr || size * count == 0) return 0;
  // The object itself arrives as the WRITEDATA pointer set in ApplyOptions.
  static_cast<CCurlHttpBase*>(self)->body_.append(data, size * count);
  return size * count;
}

int CCurlHttpBase::Debug(CURL*, curl_infotype type, char* data, size_t size, void*) {
  TraceLine(static_cast<int>(type), std::string_view(data, size));
  return 0;
}

bool CCurlHttpBase::ApplyOptions() {
  const std::string& url = alternate_url_.empty() ? url_ : alternate_url_;
  // An empty proxy passes null, restoring libcurl's default proxy handling.
  if (!SetOption(CURLOPT_PROXY, proxy_.empty() ? nullptr : proxy_.c_str())) return false;
  if (verbose_) {
    CURLcode code = curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, &CCurlHttpBase::Debug);
    if (code != CURLE_OK) return Fail(code);
    if (!SetOption(CURLOPT_VERBOSE, 1L) || !SetOption(CURLOPT_DEBUGDATA, this)) return false;
  } else {
    // The debug hooks are cleared explicitly because the handle and its options survive between
    // transfers.
    if (!SetOption(CURLOPT_VERBOSE, 0L) || !SetOption(CURLOPT_DEBUGFUNCTION, nullptr) ||
        !SetOption(CURLOPT_DEBUGDATA, nullptr))
      return false;
  }
  if (!SetOption(CURLOPT_URL, url.c_str()) || !SetOption(CURLOPT_READFUNCTION, nullptr)) return false;
  CURLcode code = curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CCurlHttpBase::AppendBody);
  if (code != CURLE_OK) return Fail(code);
  if (!SetOption(CURLOPT_WRITEDATA, this)) return false;
  if (!ca_file_.empty()) {
    // With an explicit CA file, only the peer and host checks are set before CAINFO, so no extra
    // bundle is added.
    code = async_http_client::internal::ApplyTlsVerification(handle_, nullptr);
    if (code == CURLE_OK) code = curl_easy_setopt(handle_, CURLOPT_CAINFO, ca_file_.c_str());
  } else {
    // Kept in a member because its address is handed to libcurl as SSL context data and must
    // outlive the transfer.
    extra_ca_file_ = ServiceValue("ca_bundle");
    code = async_http_client::internal::ApplyTlsVerification(handle_, &extra_ca_file_);
  }
  if (code != CURLE_OK) return Fail(code);
  if (!SetOption(CURLOPT_NOSIGNAL, 1L)) return false;
  if (connect_timeout_ms_ != 0 && !SetOption(CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_)) return false;
  if (timeout_ms_ != 0 && !SetOption(CURLOPT_TIMEOUT_MS, timeout_ms_)) return false;
  if (headers_ != nullptr && !SetOption(CURLOPT_HTTPHEADER, headers_)) return false;
  return ApplyRequestOptions();
}

bool CCurlHttpBase::Perform() {
  // A second call during a running transfer returns true without touching any state.
  if (running_.load()) return true;
  ClearLastError();
  body_.clear();
  result_ = 0;
  finished_ = false;
  if (handle_ == nullptr) {
    async_http_client::EnsureCurlGlobalInit();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) {
      SetLastError(L"Error:无法初始化curl,CCurlHttpBase::initCurl");
      return false;
    }
  }
  // The list persists between transfers, so the defaults are added only on the first Perform of an
  // object without custom headers.
  if (headers_ == nullptr) {
    AddHeader("Connection: keep-alive");
    AddHeader("Cache-Control: no-cache");
  }
  if (!ApplyOptions()) return false;
  running_.store(true);
  CURLcode code = curl_easy_perform(handle_);
  running_.store(false);
  if (code != CURLE_OK) {
    result_ = static_cast<int>(code);
    std::wstring text = LastError();
    // Any text already recorded is kept above the libcurl message, separated by CRLF.
    if (!text.empty()) text += L"\r\n";
    SetLastError(text + platform::Utf8ToWide(curl_easy_strerror(code)));
    return false;
  }
  finished_ = true;
  return true;
}

bool CCurlHttpPost::ApplyRequestOptions() {
  // libcurl does not copy POSTFIELDS, so post_body_ must stay unchanged until the transfer ends.
  return SetOption(CURLOPT_POST, 1L) && SetOption(CURLOPT_POSTFIELDS, post_body_.data()) &&
         SetOption(CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body_.size()));
}

}  // namespace vantrel
