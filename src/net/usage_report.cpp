#include "net/usage_report.h"

#include <openssl/evp.h>

#include "net/compact_json.h"
#include "net/product_services.h"

namespace vantrel {

namespace {

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

Json::Value ReportDocument(const std::string& window, const std::string& button, const std::string& type,
                           const ReportParams& ext_data) {
  Json::Value document(Json::objectValue);
  document["window"] = window;
  document["button"] = button;
  document["type"] = type;
  Json::Value& ext = document["ext_data"] = Json::Value(Json::objectValue);
  for (const auto& [key, value] : ext_data) ext[key] = value;
  return document;
}

}  // namespace

std::string BuildReportJson(const std::string& window, const std::string& button, const std::string& type,
                            const ReportParams& params, const std::string& default_event_type) {
  ReportParams ext_data = params;
  ext_data.try_emplace("event_type", default_event_type);
  return WriteCompactJson(ReportDocument(window, button, type, ext_data));
}

void ReportPageLoadFailure(ProductServices& services, const std::string& url) {
  if (services.ReportSwitch() != "1") return;
  ReportParams ext_data{{"describe", "load_web_page_fail"}, {"url", Base64(url)}};
  services.SendReport(kPageLoadFailureReportKind,
                      WriteCompactJson(ReportDocument("", "", "process", ext_data)));
}

}  // namespace vantrel
