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

int StatusOf(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::string ErrorField(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_object() && json.contains("error") && json["error"].is_string()) {
    return json["error"].get<std::string>();
  }
  return body.substr(0, 200);
}

}  // namespace

QString ChatStream::ErrorMessage(int status, const std::string& server_error) const {
  const QString detail = QString::fromStdString(server_error);
  switch (ClassifyChatError(status, server_error)) {
    case ChatErrorKind::kModelMissing:
      return tr("模型“%1”还没有下载到本机。请打开 Vantrel，在“下载模型”对话框中下载它，然后再试。")
          .arg(QString::fromStdString(model_));
    case ChatErrorKind::kUnreachable:
      return tr("无法连接到 Ollama（%1）。请确认 Ollama 正在运行，然后再试。")
          .arg(QString::fromStdString(base_url_));
    case ChatErrorKind::kCutOff:
      return tr("与 Ollama 的连接中断：%1").arg(detail);
    case ChatErrorKind::kMemory:
      return tr("内存不足，模型无法运行：%1。请换用更小的模型或减小上下文长度。").arg(detail);
    case ChatErrorKind::kServer:
      break;
  }
  return tr("Ollama 出错：%1").arg(detail.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : detail);
}

void ChatStream::Fail(int status, const std::string& server_error) {
  ChatOutcome outcome;
  outcome.error = ErrorMessage(status, server_error).toStdString();
  outcome.model_missing = ClassifyChatError(status, server_error) == ChatErrorKind::kModelMissing;
  End(outcome);
}

ChatStream::ChatStream(QNetworkReply* reply, std::string model, std::string base_url, QObject* parent)
    : QObject(parent), reply_(reply), model_(std::move(model)), base_url_(std::move(base_url)) {
  connect(reply, &QNetworkReply::readyRead, this, &ChatStream::Read);
  connect(reply, &QNetworkReply::finished, this, &ChatStream::Finish);
}

ChatStream::~ChatStream() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void ChatStream::Stop() {
  if (ended_ || !reply_) return;
  stopping_ = true;
  reply_->abort();
  if (!ended_) Finish();  // in case the reply did not report its end at once
}

void ChatStream::Read() {
  if (!reply_ || ended_) return;
  const QByteArray bytes = reply_->readAll();
  const int status = StatusOf(reply_);
  if (status != 200) {
    error_body_.append(bytes.constData(), bytes.size());
    return;
  }
  Deliver(parser_.Feed(std::string_view(bytes.constData(), bytes.size())));
}

void ChatStream::Deliver(const ChatUpdate& update) {
  if (!update.delta.empty()) {
    received_any_ = true;
    if (on_delta) on_delta(update.delta);
  }
  if (!update.error.empty()) {
    Fail(200, update.error);
    if (reply_) reply_->abort();
    return;
  }
  if (update.done) {
    ChatOutcome outcome;
    outcome.done = update.done;
    End(outcome);
  }
}

void ChatStream::Finish() {
  if (!reply_ || ended_) return;
  if (stopping_) {
    ChatUpdate rest = parser_.Finish();
    if (!rest.delta.empty() && on_delta) on_delta(rest.delta);
    ChatOutcome outcome;
    outcome.stopped = true;
    End(outcome);
    return;
  }
  Read();
  if (ended_) return;
  const int status = StatusOf(reply_);
  if (status != 200) {
    Fail(status, status == 0 ? std::string() : ErrorField(error_body_));
    return;
  }
  Deliver(parser_.Finish());
  if (ended_) return;
  // The body ended without the closing object.
  Fail(0,
       reply_->error() == QNetworkReply::NoError ? "incomplete answer" : reply_->errorString().toStdString());
}

void ChatStream::End(ChatOutcome outcome) {
  if (ended_) return;
  ended_ = true;
  if (on_finished) on_finished(outcome);
}

OllamaClient::OllamaClient(const std::string& base_url, QObject* parent)
    : QObject(parent), base_url_(base_url) {
  const QString host = QUrl(QString::fromStdString(base_url)).host();
  if (host == "localhost" || QHostAddress(host).isLoopback()) {
    manager_.setProxy(QNetworkProxy::NoProxy);
  }
}

QNetworkReply* OllamaClient::Post(const char* path, const nlohmann::json& body) {
  return manager_.post(JsonRequest(base_url_, path), QByteArray::fromStdString(body.dump()));
}

void OllamaClient::FetchModels(std::function<void(std::vector<std::string>, std::string)> done) {
  QNetworkReply* reply = manager_.get(JsonRequest(base_url_, "/api/tags"));
  connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      done({}, reply->errorString().toStdString());
      return;
    }
    const auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    done(ChatModels(json.is_object() ? json : nlohmann::json::object()), {});
  });
}

void OllamaClient::FetchThinks(const std::string& model, std::function<void(bool)> done) {
  QNetworkReply* reply = Post("/api/show", {{"model", model}});
  connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
    reply->deleteLater();
    const auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    done(reply->error() == QNetworkReply::NoError && json.is_object() && ModelThinks(json));
  });
}

void OllamaClient::FetchPlacement(const std::string& model, std::function<void(std::string)> done) {
  QNetworkReply* reply = manager_.get(JsonRequest(base_url_, "/api/ps"));
  connect(reply, &QNetworkReply::finished, this, [reply, model, done = std::move(done)] {
    reply->deleteLater();
    const auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    done(reply->error() == QNetworkReply::NoError && json.is_object() ? PlacementOfModel(json, model)
                                                                      : std::string());
  });
}

ChatStream* OllamaClient::StartChat(const nlohmann::json& body, QObject* owner) {
  QNetworkReply* reply = Post("/api/chat", body);
  return new ChatStream(reply, body.value("model", std::string()), base_url_, owner);
}

}  // namespace parlet
