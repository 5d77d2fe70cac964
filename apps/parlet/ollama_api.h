#pragma once
// What Parlet says to Ollama and how it reads the answers, without any networking:
// the chat request, the model list, and the user's words for
// Ollama's errors.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "parlet_config.h"

namespace parlet {

struct ChatTurn {
  std::string role;
  std::string content;
};

// The context size for the machine: 8192 below 16 GiB of memory, 16384 below 32 GiB,
// 32768 from there; 8192 when the memory is unknown (0).
int ContextForMemory(uint64_t memory_bytes);

// The body of POST /api/chat: streamed, the earlier turns without their reasoning, the
// system prompt first when there is one, "think" only for models that report it.
nlohmann::json BuildChatRequest(const std::string& model, const std::vector<ChatTurn>& turns,
                                const ChatSettings& settings, int num_ctx, bool think);

// The context size for a model of `model_bytes` on a machine with `available_bytes` of
// free memory (`total_bytes` in all): what the free memory holds besides the weights and
// 1 GiB to spare, at about one 80,000th of the weights per token (the key-value cache of
// the distilled DeepSeek-R1 models at 4 bits is near that), as a power of two from 2048
// to 32768 and never above ContextForMemory(total_bytes). Without the model's size or the
// free memory: ContextForMemory(total_bytes).
int ContextFor(uint64_t model_bytes, uint64_t available_bytes, uint64_t total_bytes);

// Whether the prompt of an answer was cut to its context: Ollama read nearly all of it
// (`prompt_eval_count`), or the prompt's text (about 3 bytes of UTF-8 a token) did not fit.
bool PromptWasCut(int64_t prompt_eval_count, uint64_t prompt_bytes, int num_ctx);

// The chat models of a GET /api/tags answer, in its order (embedding models left out).
std::vector<std::string> ChatModels(const nlohmann::json& tags);
// Each model's size in bytes from the same answer.
std::map<std::string, uint64_t> ModelSizes(const nlohmann::json& tags);

// Whether a POST /api/show answer lists the "thinking" capability.
bool ModelThinks(const nlohmann::json& show);

// Where `model` runs, from a GET /api/ps answer: "GPU", "CPU" or "GPU 43% + CPU" (the
// share of its "size" that "size_vram" holds, rounded and kept within 1 to 99); empty
// when the answer does not list it or its figures do not add up.
std::string PlacementOfModel(const nlohmann::json& ps, const std::string& model);

// What a model is, from its /api/show answer and its name.
struct ModelTraits {
  bool thinking_capability = false;  // "think": true may be asked for
  bool reasons = false;              // its replies begin with reasoning
};
// A model reasons when it has the "thinking" capability or is a DeepSeek-R1 model (its
// name or its details' family say so; the distilled ones report their base family, so
// the name counts). `show` may be null when /api/show did not answer.
ModelTraits TraitsOf(const std::string& model, const nlohmann::json& show);

// Why a chat ended early. `status` is the HTTP status (0: no answer), `server_error`
// the "error" text Ollama sent (or the network's description without an answer).
enum class ChatFailure {
  kNone,
  kModelMissing,  // the model is not in Ollama's store
  kUnreachable,   // no answer from the service
  kCutOff,        // the connection broke during the answer
  kMemory,        // the machine lacks the memory for the model
  kServer,        // any other error Ollama reported
};
ChatFailure ClassifyChatError(int status, const std::string& server_error);

}  // namespace parlet
