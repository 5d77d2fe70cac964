// Catalogue response bodies: never crash, and every record read is complete.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/model_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto models = vantrel::ParseModelList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (models) {
    for (const auto& model : *models) {
      for (const auto& tag : model.tags) (void)tag.tag_name.size();
      if (model.IsEmbedding() && model.type.empty()) std::abort();
    }
  }
  return 0;
}
