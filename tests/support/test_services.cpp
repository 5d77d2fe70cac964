#include "support/test_services.h"

namespace vantrel::testing {

// Never destroyed: a test that loaded the download kit and left it loaded must not have
// it released from an exit handler, after the kit's own statics are gone.
AppServices& TestAppServices() {
  static AppServices* services = new AppServices();
  return *services;
}

}  // namespace vantrel::testing
