#pragma once
// Parlet's connection to Ollama's HTTP service (Qt Network, never through a proxy for
// a loopback address): the model list, a model's traits, and streamed chats.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "chat_stream.h"
#include "conversation.h"

class QNetworkReply;

namespace parlet {

// One streamed answer. Deltas arrive as the server sends them; `on_finished` comes once.
class ChatStream : public QObject {
  Q_OBJECT
 public:
  ChatStream(QNetworkReply* reply, ReplyStart start, QObject* parent);
  ~ChatStream() override;

  std::function<void(const ReplyDelta&)> on_delta;
  std::function<void(const ChatEnd&)> on_finished;

  // Closes the connection, which ends the generation on the server; keeps what came.
  void Stop();

 private:
  void Read();
  void Finish();
  void Deliver(const ChatUpdate& update);
  void End(const ChatEnd& end);
  void Fail(int status, const std::string& server_error);

  QPointer<QNetworkReply> reply_;
  ChatStreamParser parser_;
  std::string error_body_;
  bool stopping_ = false;
  bool ended_ = false;
};

class OllamaClient : public QObject, public ChatBackend {
  Q_OBJECT
 public:
  explicit OllamaClient(const std::string& base_url, QObject* parent = nullptr);
  ~OllamaClient() override;
  const std::string& base_url() const { return base_url_; }

  // The chat models; `error` not empty when Ollama could not be asked.
  void FetchModels(std::function<void(std::vector<std::string> models, std::string error)> done);
  // The size of a model the last model list named; 0 when unknown.
  uint64_t ModelSize(const std::string& model) const;
  // What the model is (/api/show; the name alone when Ollama does not answer).
  void FetchTraits(const std::string& model, std::function<void(ModelTraits traits)> done);
  // Where the loaded model runs (PlacementOfModel of /api/ps); empty when unknown.
  void FetchPlacement(const std::string& model, std::function<void(std::string placement)> done);

  // Where replies of the chats go.
  std::function<void(uint64_t stream, const ReplyDelta&)> on_reply;
  std::function<void(uint64_t stream, const ChatEnd&)> on_reply_end;

  void StartChat(uint64_t stream, const ChatRequest& request) override;
  void StopChat(uint64_t stream) override;

 private:
  QNetworkReply* Post(const char* path, const nlohmann::json& body);

  std::string base_url_;
  QNetworkAccessManager manager_;
  std::map<uint64_t, QPointer<ChatStream>> streams_;
  std::map<std::string, uint64_t> sizes_;
};

}  // namespace parlet
