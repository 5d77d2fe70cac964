#pragma once
// One catalogue record and its tags, as the maker's web API sends them. Text is
// UTF-8 as received; the tool never edits a record.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct ModelTag {
  int32_t id = 0;
  int32_t type_id = 0;
  std::string tag_name;  // matched exactly by the tag filter and the chips
  std::string font_color;
  std::string background_color;
  std::string border_color;
  int32_t tag_order = 0;  // position in the filter bar, ascending
};

struct ModelInfo {
  std::string display_model_name;
  std::string ollama_model_name;  // the name inside Ollama, e.g. deepseek-r1:7b
  std::string model_name;         // the catalogue's own key
  std::vector<std::string> type;  // "embedding" marks an embedding model
  uint64_t model_size = 0;        // bytes
  int32_t cpu_core_num = 0;
  int32_t gpu_mem_gb = 0;  // 0 or less: no graphics memory needed
  int32_t ram_gb = 0;
  int32_t order = 0;
  std::string template_text;  // Modelfile template ("template" in the JSON)
  std::vector<std::string> download_url;
  std::string provider;  // "ollama", or anything else for the ModelScope path
  std::string addition;
  std::vector<std::string> download_methods;  // "kit": registry files through the download kit first
  std::vector<ModelTag> tags;
  std::string display_recommend;
  std::string update_time;

  bool IsEmbedding() const;
  bool HasDownloadMethod(const std::string& method) const;
};

}  // namespace vantrel
