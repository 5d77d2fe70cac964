#include "net/reporter.h"

#include "net/product_services.h"

namespace vantrel {

void UsageReporter::Report(const UsageEvent& event) {
  services_.SendReport(kUsageReportKind, BuildReportJson(event.window, event.button, event.type,
                                                         event.parameters, "parameter"));
}

}  // namespace vantrel
