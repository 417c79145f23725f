#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

// The requests a later start sends, one per connection:
//   "focus\n"
//   "open <n>\n" and n bytes: absolute paths, each ended by a zero byte.
namespace {
const QByteArray focusRequest = QByteArrayLiteral("focus\n");
const QByteArray openHeader = QByteArrayLiteral("open ");
// Longest first line a peer may send.
constexpr int maxHeaderBytes = 32;
// Longest socket path that fits sockaddr_un on every platform we care about.
constexpr int maxSocketPath = 100;
// A client that sends nothing useful is dropped after this long.
constexpr int requestTimeoutMs = 3000;
}

SingleInstance::SingleInstance(const QString& windowTitle, QObject* parent)
    : QObject(parent)
    , name(socketNameFor(windowTitle))
    , request(focusRequest)
{
}

void SingleInstance::setPathsToHandOver(const QStringList& paths)
{
    if (paths.isEmpty()) {
        request = focusRequest;
        return;
    }
    QByteArray payload;
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        if (native.isEmpty() || native.contains('\0'))
            continue;
        if (payload.size() + native.size() + 1 > maxHandOverBytes)
            break;
        payload += native + '\0';
    }
    request = openHeader + QByteArray::number(payload.size()) + '\n' + payload;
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

    if (sendRequest(timeoutMs))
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

bool SingleInstance::sendRequest(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request);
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
    // Nothing is taken from the socket until a whole request is there.
    const QByteArray head = socket->peek(maxHeaderBytes);
    const int newline = head.indexOf('\n');
    if (newline < 0) {
        if (head.size() >= maxHeaderBytes)
            socket->disconnectFromServer(); // no request is that long
        return;
    }
    const QByteArray line = head.left(newline + 1);
    if (line == focusRequest) {
        socket->read(line.size());
        socket->disconnectFromServer();
        emit focusRequested();
        return;
    }
    bool sized = line.startsWith(openHeader);
    const qint64 size = sized ? line.mid(openHeader.size()).trimmed().toLongLong(&sized) : -1;
    if (!sized || size < 0 || size > maxHandOverBytes) {
        // Anything else ends the talk.
        socket->disconnectFromServer();
        return;
    }
    if (socket->bytesAvailable() < line.size() + size)
        return;
    socket->read(line.size());
    const QByteArray payload = socket->read(size);
    socket->disconnectFromServer();
    QStringList paths;
    for (const QByteArray& native : payload.split('\0')) {
        // Relative paths would be taken against this process's folder, not the sender's.
        const QString path = QFile::decodeName(native);
        if (!native.isEmpty() && QDir::isAbsolutePath(path))
            paths.append(path);
    }
    if (!paths.isEmpty())
        emit openRequested(paths);
    else
        emit focusRequested();
}
