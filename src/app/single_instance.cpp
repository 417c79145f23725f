#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {
const QByteArray focusRequest = QByteArrayLiteral("focus\n");
// Longest socket path that fits sockaddr_un on every platform we care about.
constexpr int maxSocketPath = 100;
// A client that sends nothing useful is dropped after this long.
constexpr int requestTimeoutMs = 3000;
}

SingleInstance::SingleInstance(const QString& windowTitle, QObject* parent)
    : QObject(parent)
    , name(socketNameFor(windowTitle))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketNameFor(const QString& windowTitle)
{
    const QString base = windowTitle + QLatin1Char('-') + QString::number(getuid());
    // The runtime folder belongs to the user alone (mode 0700), so no other
    // user can take the name first or see the socket.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString path = runtime.isEmpty() ? QString() : QDir(runtime).filePath(base);
    if (path.isEmpty() || path.toLocal8Bit().size() > maxSocketPath)
        return base; // Qt then places it in the temporary folder
    return path;
}

SingleInstance::Outcome SingleInstance::start(int timeoutMs)
{
    if (server)
        return Outcome::First;

    // Two starts at the same moment must not both find no server and then
    // remove each other's socket: the test and the listen happen under a lock.
    // A lock left by a process that died counts as stale and is taken over.
    const QString lockName = name + QLatin1String(".lock");
    QLockFile lock(QDir::isAbsolutePath(lockName) ? lockName : QDir::temp().filePath(lockName));
    const bool locked = lock.tryLock(timeoutMs);

    if (sendFocusRequest(timeoutMs))
        return Outcome::AnotherRuns;

    auto* candidate = new QLocalServer(this);
    candidate->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = candidate->listen(name);
    if (!listening && candidate->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on the name, so it is left over from a run that
        // ended without closing it.
        QLocalServer::removeServer(name);
        listening = candidate->listen(name);
    }
    if (locked)
        lock.unlock();
    if (!listening) {
        qWarning("single instance: cannot listen on %s: %s", qPrintable(name),
            qPrintable(candidate->errorString()));
        delete candidate;
        return Outcome::Unavailable;
    }
    server = candidate;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Outcome::First;
}

bool SingleInstance::sendFocusRequest(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(focusRequest);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    // The instance is there even if it was too slow to take the request.
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes may already be buffered.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < focusRequest.size())
        return;
    // One fixed request is all a peer may send; anything else ends the talk.
    const bool valid = socket->read(focusRequest.size()) == focusRequest;
    socket->disconnectFromServer();
    if (valid)
        emit focusRequested();
}
