#pragma once
// The running copy comes forward when another copy is started: the running
// window listens on a local socket of the user's session (a socket file in
// the folder of the session lock, which only this user can enter; a named
// pipe on Windows), and the refused copy knocks on it. Each knock brings
// the window back from the tray and raises it.

#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;

namespace zqx::window {

// The socket's name for this user's session.
QString RunningCopyName();

class RunningCopyDoor : public QObject {
  Q_OBJECT
 public:
  // Opens the door: knocks call comeForward on this thread. Only the copy
  // that holds the instance locks opens it, so a socket left by a copy that
  // was killed is taken over.
  RunningCopyDoor(const QString& name, std::function<void()> comeForward, QObject* parent = nullptr);
  bool Open() const;

 private:
  QLocalServer* server_;
  std::function<void()> comeForward_;
};

// The refused copy: asks the running one to come forward. False when no
// copy listens (it runs in another session, or is an older version).
bool KnockOnRunningCopy(const QString& name);

}  // namespace zqx::window
