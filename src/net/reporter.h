#pragma once
// Usage events as the flows see them. The system reporter hands each one to the
// product services' sender (kind "1"), never waiting for delivery.
#include <string>

#include "net/usage_report.h"

namespace vantrel {

class ProductServices;

// One usage event: the window and button it concerns, its type, its parameters.
struct UsageEvent {
  std::string window;
  std::string button;
  std::string type;
  ReportParams parameters;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Report(const UsageEvent& event) = 0;
};

class UsageReporter final : public Reporter {
 public:
  explicit UsageReporter(ProductServices& services) : services_(services) {}
  void Report(const UsageEvent& event) override;

 private:
  ProductServices& services_;
};

}  // namespace vantrel
