#pragma once
// The program's services for tests that need real ones: one composition root for the
// whole test binary, made on first use (a program makes its own in main).
#include "download/kit_downloader.h"
#include "flows/app_services.h"
#include "net/product_services.h"

namespace vantrel::testing {

AppServices& TestAppServices();
inline ProductServices& TestProductServices() { return TestAppServices().product(); }
inline KitDownloaderHelper& TestKit() { return TestAppServices().kit(); }

}  // namespace vantrel::testing
