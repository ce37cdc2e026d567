#include "window/RunningCopy.h"

#include <QByteArray>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <string>

#include "platform/SingleInstance.h"

namespace zqx::window {
namespace {

// A knock is one byte; the running copy answers it with one byte, so the
// refused copy knows the knock arrived before it ends.
constexpr char kKnock = 'F';
constexpr int kKnockWaitMs = 3000;

}  // namespace

// Beside the session lock, in a folder only this user can enter.
QString RunningCopyName() {
  std::string name = SessionLockName("ZQXWEB-forward");
  if (name.ends_with(".lock")) name.resize(name.size() - 5);
  return QFile::decodeName(QByteArray::fromStdString(name));
}

RunningCopyDoor::RunningCopyDoor(const QString& name, std::function<void()> comeForward, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), comeForward_(std::move(comeForward)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name);
  server_->listen(name);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* knock = server_->nextPendingConnection()) {
      connect(knock, &QLocalSocket::disconnected, knock, &QObject::deleteLater);
      connect(knock, &QLocalSocket::readyRead, this, [this, knock] {
        if (!knock->readAll().contains(kKnock)) return;
        knock->write(&kKnock, 1);
        knock->flush();
        comeForward_();
      });
    }
  });
}

bool RunningCopyDoor::Open() const { return server_->isListening(); }

bool KnockOnRunningCopy(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kKnockWaitMs)) return false;
  socket.write(&kKnock, 1);
  if (!socket.waitForBytesWritten(kKnockWaitMs)) return false;
  return socket.waitForReadyRead(kKnockWaitMs) && socket.readAll().contains(kKnock);
}

}  // namespace zqx::window
