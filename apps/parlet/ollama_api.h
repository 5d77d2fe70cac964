#pragma once
// What Parlet says to Ollama and how it reads the answers, without any networking:
// the service address, the chat request, the model list, and the user's words for
// Ollama's errors.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "parlet_config.h"

namespace parlet {

// "http://host:port" from an OLLAMA_HOST value ("host:port", "http://host:port",
// ":port", "0.0.0.0:port"); empty gives 127.0.0.1:11434. A listen-on-every-address
// host is reached over loopback.
std::string OllamaBaseUrl(const std::string& ollama_host);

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

// The chat models of a GET /api/tags answer, in its order (embedding models left out).
std::vector<std::string> ChatModels(const nlohmann::json& tags);

// Whether a POST /api/show answer lists the "thinking" capability.
bool ModelThinks(const nlohmann::json& show);

// Where `model` runs, from a GET /api/ps answer: "GPU", "CPU" or "GPU 43% + CPU" (the
// share of its "size" that "size_vram" holds, rounded and kept within 1 to 99); empty
// when the answer does not list it or its figures do not add up.
std::string PlacementOfModel(const nlohmann::json& ps, const std::string& model);

// What went wrong with a chat. `status` is the HTTP status (0: no answer), `server_error`
// the "error" text Ollama sent (or the network's description without an answer).
enum class ChatErrorKind {
  kModelMissing,  // the model is not in Ollama's store
  kUnreachable,   // no answer from the service
  kCutOff,        // the connection broke during the answer
  kMemory,        // the machine lacks the memory for the model
  kServer,        // any other error Ollama reported
};
ChatErrorKind ClassifyChatError(int status, const std::string& server_error);

}  // namespace parlet
