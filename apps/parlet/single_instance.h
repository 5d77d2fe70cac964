#pragma once
// One Parlet per user session. The first start holds a lock file and listens on a local
// socket, both named after the user's configuration folder and the display; a later
// start (Vantrel's launch, or the user) hands its arguments to it and ends, and the
// first comes to the front. A lock left by a Parlet that died is taken over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace parlet {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `key` tells sessions apart (the configuration folder and the display).
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Role { kFirst, kHandedOver, kNoAnswer };
  // kFirst: this is the only Parlet, now listening; kHandedOver: a running one took the
  // arguments; kNoAnswer: one runs but did not answer within `timeout_ms`.
  Role Claim(const QStringList& arguments, int timeout_ms);

  // Arguments of later starts, on this thread.
  std::function<void(const QStringList& arguments)> on_message;

 private:
  bool Send(const QStringList& arguments, int timeout_ms);
  void Accept();

  QString name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};

}  // namespace parlet
