/*
 * Turns the catalogue service's JSON model list into ModelInfo records and keeps the last good
 * list for the flows. FetchModelList takes the body from the built-in resources when no
 * api_base_url is configured, else from a signed GET, and ParseModelList reads it; a failure at
 * any step yields no list. ModelCatalogue::Fetch copies a successful list into models_ under
 * mutex_, and Models hands out copies, so a reader never sees a half-written list.
 * ChooseSourceOnce and SameModelFromOtherSource choose or cross between the two providers.
 */
#include "catalogue/model_catalogue.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <mutex>

#include "app/model_source.h"
#include "net/http_client.h"
#include "net/product_services.h"
#include "net/request_envelope.h"

namespace vantrel {

// The built-in catalogue documents (resources/catalogue/*.json, compiled in by CMake).
namespace resources {
extern const std::string_view kCatalogueOllamaJson;
extern const std::string_view kCatalogueModelscopeJson;
}  // namespace resources

bool ModelInfo::IsEmbedding() const { return std::find(type.begin(), type.end(), "embedding") != type.end(); }

bool ModelInfo::HasDownloadMethod(const std::string& method) const {
  return std::find(download_methods.begin(), download_methods.end(), method) != download_methods.end();
}

namespace {

using JsonValue = rapidjson::Value;

// A required text member; false when missing or not a string.
bool ReadText(const JsonValue& object, const char* name, std::string& out) {
  // A missing or wrongly typed member returns false without touching `out`, so ReadRecord can
  // chain these calls with && and stop at the first gap.
  auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString()) return false;
  out.assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

void ReadOptionalText(const JsonValue& object, const char* name, std::string& out) {
  if (!ReadText(object, name, out)) out.clear();
}

int32_t ReadInt32(const JsonValue& object, const char* name) {
  auto member = object.FindMember(name);
  // IsInt is false for fractions, for values beyond the int range and for strings, so 7.5 or "8"
  // both read as 0.
  if (member == object.MemberEnd() || !member->value.IsInt()) return 0;
  return member->value.GetInt();
}

uint64_t ReadUint64(const JsonValue& object, const char* name) {
  auto member = object.FindMember(name);
  // A negative number is not IsUint64, so -1 reads as 0 instead of wrapping to a huge size.
  if (member == object.MemberEnd() || !member->value.IsUint64()) return 0;
  return member->value.GetUint64();
}

std::vector<std::string> ReadTextList(const JsonValue& object, const char* name) {
  std::vector<std::string> list;
  auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsArray()) return list;
  for (const auto& item : member->value.GetArray()) {
    // Non-string entries are dropped silently: ["a", 3, "b"] yields {"a", "b"}.
    if (item.IsString()) list.emplace_back(item.GetString(), item.GetStringLength());
  }
  return list;
}

std::vector<ModelTag> ReadTags(const JsonValue& object) {
  std::vector<ModelTag> tags;
  auto member = object.FindMember("tags");
  if (member == object.MemberEnd() || !member->value.IsArray()) return tags;
  for (const auto& item : member->value.GetArray()) {
    if (!item.IsObject()) continue;
    ModelTag tag;
    tag.id = ReadInt32(item, "id");
    tag.type_id = ReadInt32(item, "type_id");
    tag.tag_order = ReadInt32(item, "tag_order");
    ReadOptionalText(item, "tag_name", tag.tag_name);
    ReadOptionalText(item, "font_color", tag.font_color);
    ReadOptionalText(item, "background_color", tag.background_color);
    ReadOptionalText(item, "border_color", tag.border_color);
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::optional<ModelInfo> ReadRecord(const JsonValue& element) {
  if (!element.IsObject()) return std::nullopt;
  ModelInfo info;
  // The eight text members are required: && stops at the first missing one and the record is
  // discarded. The numeric and list members below are optional and default to 0 or empty.
  bool complete =
      ReadText(element, "display_model_name", info.display_model_name) &&
      ReadText(element, "ollama_model_name", info.ollama_model_name) &&
      ReadText(element, "model_name", info.model_name) && ReadText(element, "template", info.template_text) &&
      ReadText(element, "provider", info.provider) && ReadText(element, "addition", info.addition) &&
      ReadText(element, "display_recommend", info.display_recommend) &&
      ReadText(element, "update_time", info.update_time);
  if (!complete) return std::nullopt;
  info.type = ReadTextList(element, "type");
  info.model_size = ReadUint64(element, "model_size");
  info.cpu_core_num = ReadInt32(element, "cpu_core_num");
  info.gpu_mem_gb = ReadInt32(element, "gpu_mem_gb");
  info.ram_gb = ReadInt32(element, "ram_gb");
  info.order = ReadInt32(element, "order");
  info.download_url = ReadTextList(element, "download_url");
  info.download_methods = ReadTextList(element, "download_methods");
  info.tags = ReadTags(element);
  return info;
}

// The response body of the catalogue request; empty on any failure.
std::optional<std::string> RequestCatalogue(const ProductServices& services, const std::string& api_base_url,
                                            const std::string& provider, const CatalogueFetchLimits& limits) {
  ParamMap params{{"dev", "soui"}, {"theme", "default"}, {"provider", provider}};
  std::string base = api_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/Index/Ds/getModelListV2?" + BuildQuery(SignParams(services, params));
  try {
    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(limits.connect_ms);
    client.SetTimeoutMs(limits.total_ms);
    client.SetCancelCheck(limits.cancelled);
    auto [response, code] = client.Get();
    // A transfer error and any status other than 200 both give no body; the caller cannot tell
    // these cases apart.
    if (code != CURLE_OK || response->status != 200) return std::nullopt;
    return std::move(response->body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<ModelInfo>> ParseModelList(std::string_view body) {
  // An empty body is a failure, not an empty list. This includes EmbeddedCatalogue's answer for an
  // unknown provider.
  if (body.empty()) return std::nullopt;
  rapidjson::Document document;
  document.Parse(body.data(), body.size());
  if (document.HasParseError() || !document.IsObject()) return std::nullopt;
  const JsonValue& root = document;
  auto code = root.FindMember("code");
  // The envelope's own code must be the integer 200. This is separate from the HTTP status and is
  // also checked for the built-in documents.
  if (code == root.MemberEnd() || !code->value.IsInt() || code->value.GetInt() != 200) return std::nullopt;
  auto result = root.FindMember("result");
  if (result == root.MemberEnd() || !result->value.IsArray()) return std::nullopt;
  std::vector<ModelInfo> models;
  for (const auto& element : result->value.GetArray()) {
    // Bad elements are skipped one by one, so a list whose every record is bad still succeeds as
    // an empty list.
    if (auto info = ReadRecord(element)) models.push_back(std::move(*info));
  }
  return models;
}

std::string_view EmbeddedCatalogue(std::string_view provider) {
  if (provider == "ollama") return resources::kCatalogueOllamaJson;
  if (provider == "modelscope") return resources::kCatalogueModelscopeJson;
  return {};
}

std::optional<std::vector<ModelInfo>> FetchModelList(const ProductServices& services,
                                                     const std::string& provider,
                                                     const CatalogueFetchLimits& limits) {
  std::string api_base_url = services.ConfigValue("api_base_url");
  std::optional<std::vector<ModelInfo>> models;
  // With no configured base URL, the built-in document for `provider` is parsed and no request is
  // made.
  if (api_base_url.empty()) {
    models = ParseModelList(EmbeddedCatalogue(provider));
  } else if (auto body = RequestCatalogue(services, api_base_url, provider, limits)) {
    models = ParseModelList(*body);
  }
  return models;
}

ModelCatalogue::ModelCatalogue(const ProductServices& services, SourceProbe probe)
    : services_(services), probe_(std::move(probe)) {}

std::optional<std::vector<ModelInfo>> ModelCatalogue::Fetch(const std::string& provider,
                                                            const CatalogueFetchLimits& limits) {
  std::optional<std::vector<ModelInfo>> models = FetchModelList(services_, provider, limits);
  if (models) {
    std::lock_guard lock(mutex_);
    // Only a success replaces the kept list; a failure leaves the previous list for Models.
    models_ = *models;
  }
  return models;
}

std::vector<ModelInfo> ModelCatalogue::Models() {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can use it while another thread's Fetch
  // replaces models_.
  return models_;
}

void ModelCatalogue::ChooseSourceOnce(const CancelFn& cancelled) {
  // Returns early when a setting already exists or no probe was given, so an existing choice is
  // never overwritten here.
  if (HasModelSourceSetting() || !probe_) return;
  const std::optional<bool> modelscope = probe_(cancelled);
  // Cancellation is checked again after the probe returns, so a probe that answered just as the
  // caller cancelled still writes nothing.
  if (!modelscope || (cancelled && cancelled())) return;  // a cancelled probe tells nothing
  SetModelSourceV2(*modelscope);
}

std::optional<ModelInfo> ModelCatalogue::SameModelFromOtherSource(const ModelInfo& model) {
  // Any provider other than "ollama" counts as the ModelScope side, so its counterpart is looked
  // up in the "ollama" list.
  const std::string other = model.provider == "ollama" ? "modelscope" : "ollama";
  // This list is fetched with the default limits and is not stored, so models_ stays unchanged.
  const std::optional<std::vector<ModelInfo>> models = FetchModelList(services_, other);
  if (!models) return std::nullopt;
  const ModelInfo* found = FindModelIn(*models, model.ollama_model_name);
  // The match must also report the other side: a record from the other list whose provider still
  // falls on the same side of "ollama" is rejected.
  if (!found || (found->provider == "ollama") == (model.provider == "ollama")) return std::nullopt;
  return *found;
}

std::string CatalogueProviderName() { return GetModelSourceV2() ? "modelscope" : "ollama"; }

}  // namespace vantrel
