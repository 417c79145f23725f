/*
 * Two small HTTP servers for tests, both run by Qt's event loop: a new connection gets handlers,
 * and these gather the request head in the socket's "head" property until the blank line arrives.
 * One then sends a ready-made PNG or a 404 and closes. The other logs the connection and keeps
 * feeding it body bytes until a cap. Call start() before urlTemplate(), since the port is known
 * only once the server listens.
 */
#include "tile_server.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

TileServer::TileServer(QColor tileColour, QObject* parent)
    : QObject(parent)
    , server(new QTcpServer(this))
{
    // The PNG is encoded once here; each tile reply sends these same bytes.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(tileColour);
    QBuffer buffer(&tile);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    lifetime.setSingleShot(true);
    connect(&lifetime, &QTimer::timeout, this, &TileServer::stop);
    connect(server, &QTcpServer::newConnection, this, &TileServer::onConnection);
}

TileServer::~TileServer() { stop(); }

bool TileServer::start(int lifetimeMs, int maxRequestCount)
{
    maxRequests = maxRequestCount;
    // Port 0 lets the system choose a free port, so servers running side by side do not collide.
    if (!server->listen(QHostAddress::LocalHost, 0))
        return false;
    port_ = server->serverPort();
    lifetime.start(lifetimeMs);
    return true;
}

void TileServer::stop()
{
    lifetime.stop();
    server->close();
    // close() only ends listening. Accepted sockets are children of the QTcpServer, which is how
    // they are found here.
    for (QTcpSocket* s : server->findChildren<QTcpSocket*>())
        s->abort();
}

QString TileServer::urlTemplate() const
{
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port_);
}

void TileServer::onConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TileServer::onReadable(QTcpSocket* socket)
{
    // A request head may arrive in pieces, so what came earlier is put in front of the new bytes.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (head.size() > 16384) {
        socket->abort();
        return;
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("head", head);
        return;
    }
    const QString requestLine = QString::fromLatin1(head.left(head.indexOf("\r\n")));
    static const QRegularExpression tilePath(QStringLiteral("^GET (/\\d+/\\d+/\\d+\\.png) HTTP/1\\.[01]$"));
    const QRegularExpressionMatch match = tilePath.match(requestLine);
    // A tile request is logged as its path, such as "/5/17/11.png". Anything else is logged as the
    // whole request line, and counts towards maxRequests too.
    requests_ << (match.hasMatch() ? match.captured(1) : requestLine);

    QByteArray reply;
    if (match.hasMatch()) {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n"
                "Connection: close\r\nContent-Length: "
            + QByteArray::number(tile.size()) + "\r\n\r\n" + tile;
    } else {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    socket->write(reply);
    socket->disconnectFromHost();
    if (requests_.size() >= maxRequests)
        stop();
}

EndlessTileServer::EndlessTileServer(Mode mode, qint64 capBytes, QObject* parent)
    : QObject(parent)
    , mode(mode)
    , capBytes(capBytes)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &EndlessTileServer::onConnection);
    trickle.setInterval(100);
    connect(&trickle, &QTimer::timeout, this, [this] {
        for (QTcpSocket* s : answering)
            feed(s);
    });
}

EndlessTileServer::~EndlessTileServer()
{
    trickle.stop();
    // The sockets are deleted by QObject's destructor, after log, index and answering are gone, so
    // their handlers must not run then.
    for (QTcpSocket* s : answering)
        s->disconnect(this);
    server->close();
}

bool EndlessTileServer::start()
{
    if (!server->listen(QHostAddress::LocalHost, 0))
        return false;
    if (mode == Trickle)
        trickle.start();
    return true;
}

QString EndlessTileServer::urlTemplate() const
{
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server->serverPort());
}

QList<EndlessTileServer::Connection> EndlessTileServer::connections() const { return log; }

int EndlessTileServer::closedByClient() const
{
    int n = 0;
    for (const Connection& c : log)
        n += c.closedByClient;
    return n;
}

void EndlessTileServer::onConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (index.contains(socket)) {
                socket->readAll();
                return;
            }
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            socket->setProperty("head", head);
            if (!head.contains("\r\n\r\n"))
                return;
            // The size before the append is the new entry's position, 0 for the first. Entries are
            // never removed, so it stays valid. feed() looks the entry up, so it must exist before
            // anything is written.
            index.insert(socket, int(log.size()));
            log.append(Connection());
            answering.append(socket);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n"
                          "Connection: close\r\n\r\n");
            feed(socket);
        });
        if (mode == Flood)
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feed(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (index.contains(socket))
                log[index.value(socket)].closedByClient = true;
            // Taken out before deletion, or the trickle timer would feed a dead socket.
            answering.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void EndlessTileServer::feed(QTcpSocket* socket)
{
    Connection& c = log[index.value(socket)];
    if (c.closedByClient || c.sent >= capBytes)
        return;
    if (mode == Trickle) {
        c.sent += socket->write("x", 1);
        return;
    }
    // Keep about 256 KB queued: as fast as the client reads, no faster.
    static const QByteArray chunk(64 * 1024, 'x');
    // Counts body bytes queued, not received. The cap is checked before each chunk, so a cap of
    // 100000 lets two chunks through, 131072 bytes.
    while (socket->bytesToWrite() < 256 * 1024 && c.sent < capBytes)
        c.sent += socket->write(chunk);
}
