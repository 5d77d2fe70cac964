/*
 * Runs Ollama's HTTP calls on Qt's network stack. OllamaClient sends the short requests (model
 * list, traits, placement) with a 5-second transfer timeout and hands each result to a callback.
 * It keeps the sizes from the last model list. Each chat is a ChatStream stored under the caller's
 * stream id: it feeds body chunks to its parser, passes deltas up through on_delta and reports at
 * most one ChatEnd through on_finished. After that report the client schedules the stream's
 * deletion and drops the id.
 */
#include "ollama_client.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "ollama_api.h"

namespace parlet {
namespace {

QNetworkRequest JsonRequest(const std::string& base_url, const char* path) {
  QNetworkRequest request(QUrl(QString::fromStdString(base_url + path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  return request;
}

// The model list and a model's details: an Ollama that does not answer in this time is away.
constexpr int kAskTimeoutMs = 5000;

int StatusOf(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::string ErrorField(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_object() && json.contains("error") && json["error"].is_string()) {
    return json["error"].get<std::string>();
  }
  // A body that is not JSON with a string "error" is passed on as its first 200 bytes.
  return body.substr(0, 200);
}

}  // namespace

ChatStream::ChatStream(QNetworkReply* reply, ReplyStart start, QObject* parent)
    : QObject(parent), reply_(reply), parser_(start) {
  connect(reply, &QNetworkReply::readyRead, this, &ChatStream::Read);
  connect(reply, &QNetworkReply::finished, this, &ChatStream::Finish);
}

ChatStream::~ChatStream() {
  if (reply_) {
    // Disconnecting first keeps the finished signal that abort raises from reaching this object
    // while it is being destroyed.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void ChatStream::Fail(int status, const std::string& server_error) {
  ChatEnd end;
  end.failure = ClassifyChatError(status, server_error);
  end.detail = server_error;
  End(end);
}

void ChatStream::Stop() {
  if (ended_ || !reply_) return;
  // stopping_ makes Finish flush the parser and report a stop rather than a failure.
  stopping_ = true;
  reply_->abort();
  // Finish is guarded by ended_, so a second call after the reply's own finished signal does
  // nothing.
  if (!ended_) Finish();  // in case the reply did not report its end at once
}

void ChatStream::Read() {
  if (!reply_ || ended_) return;
  const QByteArray bytes = reply_->readAll();
  const int status = StatusOf(reply_);
  if (status != 200) {
    // A body with any status other than 200 is not parsed. It is kept, up to about 64 KiB (checked
    // before each append), for ErrorField in Finish.
    if (error_body_.size() < 64 * 1024) error_body_.append(bytes.constData(), bytes.size());
    return;
  }
  Deliver(parser_.Feed(std::string_view(bytes.constData(), bytes.size())));
}

void ChatStream::Deliver(const ChatUpdate& update) {
  if (!update.delta.empty() && on_delta) on_delta(update.delta);
  // An error object inside a 200 stream ends it after any delta from the same chunk. The finished
  // signal that follows the abort then returns early in Finish.
  if (!update.error.empty()) {
    Fail(200, update.error);
    if (reply_) reply_->abort();
    return;
  }
  if (update.done) {
    ChatEnd end;
    end.done = update.done;
    End(end);
  }
}

void ChatStream::Finish() {
  if (!reply_ || ended_) return;
  if (stopping_) {
    ChatUpdate rest = parser_.Finish();
    if (!rest.delta.empty() && on_delta) on_delta(rest.delta);
    ChatEnd end;
    end.stopped = true;
    End(end);
    return;
  }
  // Reads the bytes no readyRead drained yet, which may hold the closing object and end the stream
  // here.
  Read();
  if (ended_) return;
  const int status = StatusOf(reply_);
  if (status != 200) {
    // Status 0 means no HTTP answer; the empty text makes ClassifyChatError report kUnreachable.
    Fail(status, status == 0 ? std::string() : ErrorField(error_body_));
    return;
  }
  // The parser's Finish handles any last partial line. If that still brings no done, the stream
  // fails as cut off.
  Deliver(parser_.Finish());
  if (ended_) return;
  // The body ended without the closing object.
  Fail(0,
       reply_->error() == QNetworkReply::NoError ? "incomplete answer" : reply_->errorString().toStdString());
}

void ChatStream::End(const ChatEnd& end) {
  if (ended_) return;
  ended_ = true;
  if (on_finished) on_finished(end);
}

OllamaClient::OllamaClient(const std::string& base_url, QObject* parent)
    : QObject(parent), base_url_(base_url) {
  const QString host = QUrl(QString::fromStdString(base_url)).host();
  // Local hosts bypass any system proxy. The name "localhost" is checked on its own because
  // QHostAddress does not parse host names.
  if (host == "localhost" || QHostAddress(host).isLoopback()) {
    manager_.setProxy(QNetworkProxy::NoProxy);
  }
}

OllamaClient::~OllamaClient() {
  for (auto& [id, stream] : streams_) {
    if (stream) {
      // The callbacks are cleared so a stream being deleted cannot call back into this client
      // mid-destruction.
      stream->on_delta = nullptr;
      stream->on_finished = nullptr;
      delete stream;
    }
  }
}

QNetworkReply* OllamaClient::Post(const char* path, const nlohmann::json& body) {
  return manager_.post(JsonRequest(base_url_, path), QByteArray::fromStdString(body.dump()));
}

void OllamaClient::FetchModels(std::function<void(std::vector<std::string>, std::string)> done) {
  QNetworkRequest request = JsonRequest(base_url_, "/api/tags");
  request.setTransferTimeout(kAskTimeoutMs);
  QNetworkReply* reply = manager_.get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
    reply->deleteLater();
    // On a network error the previous sizes_ are kept and the callback gets an empty list with the
    // error text.
    if (reply->error() != QNetworkReply::NoError) {
      done({}, reply->errorString().toStdString());
      return;
    }
    auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    // An unparseable body counts as an empty object: an empty list, no error, and sizes_ cleared.
    if (!json.is_object()) json = nlohmann::json::object();
    sizes_ = ModelSizes(json);
    done(ChatModels(json), {});
  });
}

uint64_t OllamaClient::ModelSize(const std::string& model) const {
  const auto found = sizes_.find(model);
  return found == sizes_.end() ? 0 : found->second;
}

void OllamaClient::FetchTraits(const std::string& model, std::function<void(ModelTraits)> done) {
  QNetworkRequest request = JsonRequest(base_url_, "/api/show");
  request.setTransferTimeout(kAskTimeoutMs);
  QNetworkReply* reply =
      manager_.post(request, QByteArray::fromStdString(nlohmann::json{{"model", model}}.dump()));
  connect(reply, &QNetworkReply::finished, this, [reply, model, done = std::move(done)] {
    reply->deleteLater();
    auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    // Any failure passes null, so TraitsOf judges by the model's name alone.
    if (reply->error() != QNetworkReply::NoError || !json.is_object()) json = nullptr;
    done(TraitsOf(model, json));
  });
}

void OllamaClient::FetchPlacement(const std::string& model, std::function<void(std::string)> done) {
  QNetworkRequest request = JsonRequest(base_url_, "/api/ps");
  request.setTransferTimeout(kAskTimeoutMs);
  QNetworkReply* reply = manager_.get(request);
  connect(reply, &QNetworkReply::finished, this, [reply, model, done = std::move(done)] {
    reply->deleteLater();
    const auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    // Any failure gives an empty placement, the same as a model not listed.
    done(reply->error() == QNetworkReply::NoError && json.is_object() ? PlacementOfModel(json, model)
                                                                      : std::string());
  });
}

void OllamaClient::StartChat(uint64_t stream, const ChatRequest& request) {
  // Unlike the short requests, the chat has no transfer timeout. The stream is parented to the
  // client.
  auto* chat = new ChatStream(Post("/api/chat", request.body), request.start, this);
  streams_[stream] = chat;
  chat->on_delta = [this, stream](const ReplyDelta& delta) {
    if (on_reply) on_reply(stream, delta);
  };
  chat->on_finished = [this, stream](const ChatEnd& end) {
    const auto found = streams_.find(stream);
    if (found != streams_.end()) {
      // deleteLater, not delete, because on_finished runs inside the stream's own End call.
      if (found->second) found->second->deleteLater();
      streams_.erase(found);
    }
    if (on_reply_end) on_reply_end(stream, end);
  };
}

void OllamaClient::StopChat(uint64_t stream) {
  const auto found = streams_.find(stream);
  // An unknown or already finished id is ignored.
  if (found == streams_.end() || !found->second) return;
  found->second->Stop();
}

}  // namespace parlet
