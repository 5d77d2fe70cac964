/*
 * Builds the chat request for Ollama and reads its JSON answers, with no networking. The model
 * list and sizes come from a /api/tags answer, traits from /api/show and placement from /api/ps.
 * Each reader returns an empty or default result when a field is missing or has the wrong type.
 * ContextFor sizes the context from free memory and caps it at ContextForMemory of the total.
 * ClassifyChatError turns an HTTP status and an error text into a ChatFailure, and the name and
 * family checks compare in lower case.
 */
#include "ollama_api.h"

#include <algorithm>
#include <cmath>

namespace parlet {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Lower(std::string text) {
  // Each byte goes through unsigned char because std::tolower on a negative char, such as a UTF-8
  // byte above 127, is undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The details' family and families of a /api/tags entry or a /api/show answer, lower
// case, separated by spaces.
std::string FamilyOf(const nlohmann::json& entry) {
  std::string family;
  const auto details = entry.find("details");
  // Without a details object the family is empty, so the later "bert" and "deepseek-r1" checks
  // find nothing.
  if (details == entry.end() || !details->is_object()) return family;
  family = Lower(details->value("family", std::string()));
  if (const auto families = details->find("families"); families != details->end() && families->is_array()) {
    for (const auto& f : *families) {
      if (f.is_string()) family += " " + Lower(f.get<std::string>());
    }
  }
  return family;
}

}  // namespace

int ContextForMemory(uint64_t memory_bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  if (memory_bytes >= 32 * kGiB) return 32768;
  if (memory_bytes >= 16 * kGiB) return 16384;
  return 8192;
}

int ContextFor(uint64_t model_bytes, uint64_t available_bytes, uint64_t total_bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const int by_total = ContextForMemory(total_bytes);
  if (model_bytes == 0 || available_bytes == 0) return by_total;
  const uint64_t spare = model_bytes + kGiB;
  // Example: a 4 GiB model gives 4294967296 / 80000 = 53687 bytes a token, above the 16 KiB floor.
  const uint64_t per_token = std::max<uint64_t>(model_bytes / 80000, 16 * 1024);
  // Continuing: 12 GiB free minus 5 GiB spare leaves 7516192768 bytes, or 140000 tokens. Free
  // memory at or below the spare gives 0 tokens, so the result stays at 2048.
  const uint64_t tokens = available_bytes > spare ? (available_bytes - spare) / per_token : 0;
  // It doubles from 2048 only while the double fits and stays below by_total. With 16 GiB in all
  // (16384) and 140000 tokens, it stops at 16384. It is never below 2048, even when memory is
  // short.
  int context = 2048;
  while (context < by_total && static_cast<uint64_t>(context) * 2 <= tokens) context *= 2;
  return context;
}

bool PromptWasCut(int64_t prompt_eval_count, uint64_t prompt_bytes, int num_ctx) {
  if (num_ctx <= 0) return false;
  // With num_ctx 8192 the prompt counts as cut when Ollama read at least 7782 tokens or the text
  // has 24579 bytes or more. A num_ctx of 0 or less means the size is unknown, so the answer is
  // no.
  return prompt_eval_count >= static_cast<int64_t>(num_ctx) * 95 / 100 ||
         prompt_bytes / 3 > static_cast<uint64_t>(num_ctx);
}

nlohmann::json BuildChatRequest(const std::string& model, const std::vector<ChatTurn>& turns,
                                const ChatSettings& settings, int num_ctx, bool think) {
  nlohmann::json messages = nlohmann::json::array();
  if (!settings.system_prompt.empty()) {
    messages.push_back({{"role", "system"}, {"content", settings.system_prompt}});
  }
  for (const ChatTurn& turn : turns) {
    messages.push_back({{"role", turn.role}, {"content", turn.content}});
  }
  nlohmann::json body = {
      {"model", model},
      {"messages", messages},
      {"stream", true},
      {"keep_alive", settings.keep_alive.empty() ? "30m" : settings.keep_alive},
      {"options", {{"temperature", settings.temperature}, {"num_ctx", std::max(num_ctx, 2048)}}},
  };
  // The key is left out entirely unless thinking is asked for.
  if (think) body["think"] = true;
  return body;
}

std::vector<std::string> ChatModels(const nlohmann::json& tags) {
  std::vector<std::string> names;
  const auto models = tags.find("models");
  if (models == tags.end() || !models->is_array()) return names;
  for (const auto& entry : *models) {
    if (!entry.is_object()) continue;
    // The "model" field is used when "name" is missing; entries with neither are skipped.
    const std::string name = entry.value("name", entry.value("model", std::string()));
    if (name.empty()) continue;
    const std::string family = FamilyOf(entry);
    // A name containing "embed" in any case, or a family containing "bert", marks an embedding
    // model.
    if (Contains(Lower(name), "embed") || Contains(family, "bert")) continue;
    names.push_back(name);
  }
  return names;
}

std::map<std::string, uint64_t> ModelSizes(const nlohmann::json& tags) {
  std::map<std::string, uint64_t> sizes;
  const auto models = tags.find("models");
  if (models == tags.end() || !models->is_array()) return sizes;
  for (const auto& entry : *models) {
    if (!entry.is_object()) continue;
    const std::string name = entry.value("name", entry.value("model", std::string()));
    const auto size = entry.find("size");
    // Only unsigned integer sizes are kept; for any other model ModelSize gives 0 and ContextFor
    // falls back to the total memory.
    if (!name.empty() && size != entry.end() && size->is_number_unsigned())
      sizes[name] = size->get<uint64_t>();
  }
  return sizes;
}

bool ModelThinks(const nlohmann::json& show) {
  const auto capabilities = show.find("capabilities");
  if (capabilities == show.end() || !capabilities->is_array()) return false;
  return std::find(capabilities->begin(), capabilities->end(), "thinking") != capabilities->end();
}

std::string PlacementOfModel(const nlohmann::json& ps, const std::string& model) {
  const auto models = ps.find("models");
  if (models == ps.end() || !models->is_array()) return {};
  for (const auto& entry : *models) {
    // The entry must match `model` exactly, by "model" or else by "name".
    if (!entry.is_object() || entry.value("model", entry.value("name", std::string())) != model) continue;
    const auto number = [&](const char* key) {
      const auto found = entry.find(key);
      return found != entry.end() && found->is_number_unsigned() ? found->get<uint64_t>() : uint64_t{0};
    };
    const uint64_t size = number("size");
    const uint64_t vram = number("size_vram");
    if (vram == 0) return "CPU";
    if (size == 0 || vram > size) return {};
    if (vram == size) return "GPU";
    // Example: 4.3 GiB of a 10 GiB model in VRAM gives 43, shown as "GPU 43% + CPU". The clamp
    // keeps a share such as 0.4 or 99.6 from reading as 0% or 100%.
    const long share = std::lround(static_cast<double>(vram) / static_cast<double>(size) * 100.0);
    return "GPU " + std::to_string(std::clamp(share, 1L, 99L)) + "% + CPU";
  }
  return {};
}

ModelTraits TraitsOf(const std::string& model, const nlohmann::json& show) {
  ModelTraits traits;
  traits.thinking_capability = show.is_object() && ModelThinks(show);
  const std::string family = show.is_object() ? FamilyOf(show) : std::string();
  const std::string name =
      Lower(model.substr(model.rfind('/') == std::string::npos ? 0 : model.rfind('/') + 1));
  traits.reasons =
      traits.thinking_capability || Contains(family, "deepseek-r1") || name.rfind("deepseek-r1", 0) == 0;
  return traits;
}

ChatFailure ClassifyChatError(int status, const std::string& server_error) {
  const std::string lower = Lower(server_error);
  // A missing model is checked first, so a 404 is reported as kModelMissing even when the status
  // is 0 elsewhere.
  if (status == 404 || (Contains(lower, "model") && Contains(lower, "not found"))) {
    return ChatFailure::kModelMissing;
  }
  // Status 0 with no text means nothing answered. Status 0 with a text, such as "incomplete
  // answer" from ChatStream::Finish, means the answer broke off.
  if (status == 0) return server_error.empty() ? ChatFailure::kUnreachable : ChatFailure::kCutOff;
  if (Contains(lower, "memory")) return ChatFailure::kMemory;
  return ChatFailure::kServer;
}

}  // namespace parlet
