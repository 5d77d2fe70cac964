#pragma once
// Parlet's connection to Ollama's HTTP service (Qt Network, never through a proxy for
// a loopback address): the model list, a model's capabilities, and streamed chats.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "chat_stream.h"

class QNetworkReply;

namespace parlet {

// How a chat ended.
struct ChatOutcome {
  std::optional<ChatDone> done;  // the server closed the answer normally
  bool stopped = false;          // the user stopped it
  std::string error;             // in the user's words; empty when none
  bool model_missing = false;
};

// One streamed answer. Deltas arrive as the server sends them; `finished` comes once.
class ChatStream : public QObject {
  Q_OBJECT
 public:
  ChatStream(QNetworkReply* reply, std::string model, std::string base_url, QObject* parent);
  ~ChatStream() override;

  std::function<void(const ReplyDelta&)> on_delta;
  std::function<void(const ChatOutcome&)> on_finished;

  // Closes the connection, which ends the generation on the server; keeps what came.
  void Stop();
  bool received_any() const { return received_any_; }

 private:
  void Read();
  void Finish();
  void Deliver(const ChatUpdate& update);
  void End(ChatOutcome outcome);
  void Fail(int status, const std::string& server_error);
  QString ErrorMessage(int status, const std::string& server_error) const;

  QPointer<QNetworkReply> reply_;
  std::string model_;
  std::string base_url_;
  ChatStreamParser parser_;
  std::string error_body_;
  bool stopping_ = false;
  bool ended_ = false;
  bool received_any_ = false;
};

class OllamaClient : public QObject {
  Q_OBJECT
 public:
  explicit OllamaClient(const std::string& base_url, QObject* parent = nullptr);
  const std::string& base_url() const { return base_url_; }

  // The chat models; `error` not empty when Ollama could not be asked.
  void FetchModels(std::function<void(std::vector<std::string> models, std::string error)> done);
  // Whether the model reports the "thinking" capability (false when unknown).
  void FetchThinks(const std::string& model, std::function<void(bool thinks)> done);
  ChatStream* StartChat(const nlohmann::json& body, QObject* owner);
  // Where the loaded model runs (PlacementOfModel of /api/ps); empty when unknown.
  void FetchPlacement(const std::string& model, std::function<void(std::string placement)> done);

 private:
  QNetworkReply* Post(const char* path, const nlohmann::json& body);

  std::string base_url_;
  QNetworkAccessManager manager_;
};

}  // namespace parlet
