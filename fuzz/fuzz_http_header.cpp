// Response header text: never crash; the location always comes from a "Location" header.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  async_http_client::HttpResponse response;
  async_http_client::ParseHeaderText(std::string_view(reinterpret_cast<const char*>(data), size), response);
  if (!response.location.empty() && response.headers.count("Location") == 0) std::abort();
  if (response.status < -1) std::abort();
  return 0;
}
