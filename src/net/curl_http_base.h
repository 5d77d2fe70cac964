#pragma once
// The older request objects used by peripheral features (crash report upload,
// remote images): CCurlHttpQuery (GET) and CCurlHttpPost (POST of a byte body).
// An object keeps its easy handle and header list between transfers. Perform()
// answers true at once while a transfer is running on the object, otherwise runs
// one transfer and answers whether it succeeded; on failure LastError() holds the
// libcurl text and ResultCode() the libcurl code. TLS is always verified: against
// the given CA file when one is set, else the system store plus `ca_bundle`.
#include <curl/curl.h>

#include <atomic>
#include <string>

#include "app/unite_base.h"

namespace vantrel {

class CCurlHttpBase : public CUniteBase {
 public:
  // Time-outs in milliseconds; 0 leaves the libcurl default.
  CCurlHttpBase(std::string url, long connect_timeout_ms = 0, long timeout_ms = 0);
  virtual ~CCurlHttpBase();
  CCurlHttpBase(const CCurlHttpBase&) = delete;
  CCurlHttpBase& operator=(const CCurlHttpBase&) = delete;

  void SetUrl(std::string url) { url_ = std::move(url); }
  void SetAlternateUrl(std::string url) { alternate_url_ = std::move(url); }  // used instead when set
  void SetCaFile(std::string path) { ca_file_ = std::move(path); }
  void SetProxy(std::string proxy) { proxy_ = std::move(proxy); }
  void SetVerbose(bool verbose) { verbose_ = verbose; }
  // Adds "Name: value"; the first call replaces the default keep-alive/no-cache pair.
  void AddHeader(const std::string& line);

  bool Perform();

  const std::string& Body() const { return body_; }
  int ResultCode() const { return result_; }
  bool Running() const { return running_.load(); }
  bool Finished() const { return finished_; }

 protected:
  // Failing option: records the code and its text; answers false.
  bool SetOption(CURLoption option, long value);
  bool SetOption(CURLoption option, const void* value);
  bool Fail(CURLcode code);
  // Request-specific options (the POST body).
  virtual bool ApplyRequestOptions() { return true; }

 private:
  bool ApplyOptions();
  static size_t AppendBody(char* data, size_t size, size_t count, void* self);
  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self);

  std::string url_;
  std::string alternate_url_;
  std::string ca_file_;
  std::string proxy_;
  long connect_timeout_ms_;
  long timeout_ms_;
  bool verbose_ = false;
  std::string extra_ca_file_;
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
  int result_ = 0;
  std::atomic<bool> running_{false};
  bool finished_ = false;
};

class CCurlHttpQuery : public CCurlHttpBase {
 public:
  using CCurlHttpBase::CCurlHttpBase;
};

class CCurlHttpPost : public CCurlHttpBase {
 public:
  using CCurlHttpBase::CCurlHttpBase;
  void SetPostBody(std::string body) { post_body_ = std::move(body); }

 protected:
  bool ApplyRequestOptions() override;

 private:
  std::string post_body_;
};

}  // namespace vantrel
