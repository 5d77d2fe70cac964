/*
 * Keeps one running Parlet per key. Claim() either takes the lock file and listens on a local
 * socket named after a hash of the key, or sends its arguments to the instance already listening.
 * The message is one compact JSON array of strings ended by a newline. The receiver answers "ok"
 * on a line and then hands the arguments to on_message.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>

namespace parlet {
namespace {

// A connection holding more unread bytes than this is aborted before any parsing.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
  // Only the first 16 hex digits of the key's SHA-256 go into the name, so every key gives a name
  // of the same length.
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  name_ = QStringLiteral("parlet-") + QString::fromLatin1(hash);
  lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(name_ + QStringLiteral(".lock")));
  lock_->setStaleLockTime(0);  // stale only when its process is gone
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_) lock_->unlock();
}

SingleInstance::Role SingleInstance::Claim(const QStringList& arguments, int timeout_ms) {
  const QDeadlineTimer deadline(timeout_ms);
  while (!deadline.hasExpired()) {
    if (lock_->tryLock(0)) {
      // The lock is ours: a socket left behind by a Parlet that died is not in use.
      QLocalServer::removeServer(name_);
      return server_.listen(name_) ? Role::kFirst : Role::kNoAnswer;
    }
    // Another Parlet holds it; it listens once its start got that far.
    if (Send(arguments, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)))) {
      return Role::kHandedOver;
    }
    // A short pause before trying the lock again, in case the holder exited in the meantime.
    QThread::msleep(50);
  }
  return Role::kNoAnswer;
}

bool SingleInstance::Send(const QStringList& arguments, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // The answer says the window was raised.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  }
  return socket.readLine().trimmed() == "ok";
}

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // This is checked before a line is complete, so a sender that never ends its line is cut off
      // once this much is buffered.
      if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QJsonDocument message = QJsonDocument::fromJson(socket->readLine());
      QStringList arguments;
      for (const auto& value : message.array()) arguments << value.toString();
      // The answer goes out before on_message runs, so the waiting sender can exit without waiting
      // for the arguments to be handled.
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      if (on_message) on_message(arguments);
    });
  }
}

}  // namespace parlet
