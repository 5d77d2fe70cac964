#pragma once
// Usage event reports: a compact JSON document handed to ProductServices with the
// report kind "1". The document is
//   {"button":…,"ext_data":{…parameters…},"type":…,"window":…}
// with members in byte order of their names at every level and text as UTF-8.
#include <map>
#include <string>

namespace vantrel {

using ReportParams = std::map<std::string, std::string>;

inline constexpr const char* kUsageReportKind = "1";
inline constexpr const char* kPageLoadFailureReportKind = "3";

// The report text; "event_type" in ext_data is `default_event_type` unless the
// parameters carry their own.
std::string BuildReportJson(const std::string& window, const std::string& button, const std::string& type,
                            const ReportParams& params, const std::string& default_event_type);

class ProductServices;

// The embedded web view's failure report (kind "3"), sent only when the report
// switch answers "1"; the page URL travels Base64-encoded.
void ReportPageLoadFailure(ProductServices& services, const std::string& url);

}  // namespace vantrel
