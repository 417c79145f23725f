#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

// A tile server of the test's own on 127.0.0.1: answers GET /<z>/<x>/<y>.png
// with a plain PNG tile of one colour, uncached, and logs every request path.
// Bounded: it stops by itself after `lifetimeMs` or `maxRequests` requests.
class TileServer : public QObject {
    Q_OBJECT
public:
    explicit TileServer(QColor tileColour, QObject* parent = nullptr);
    ~TileServer() override;

    bool start(int lifetimeMs = 90000, int maxRequests = 2000);
    void stop();
    quint16 port() const { return port_; }
    QString urlTemplate() const;
    QStringList requests() const { return requests_; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer* server;
    QTimer lifetime;
    QByteArray tile;
    QStringList requests_;
    int maxRequests = 0;
    quint16 port_ = 0;
};

// A tile server that never finishes a reply: each request gets a 200 with
// no length and then a body without end, as fast as the client takes it
// (Flood) or a byte every 100 ms (Trickle). For safety it stops writing to a
// connection after `capBytes`, but keeps it open. Records how much each
// connection was sent and whether the client closed it.
class EndlessTileServer : public QObject {
    Q_OBJECT
public:
    enum Mode { Flood, Trickle };
    explicit EndlessTileServer(Mode mode, qint64 capBytes = 48 << 20, QObject* parent = nullptr);
    ~EndlessTileServer() override;

    bool start();
    QString urlTemplate() const;
    struct Connection {
        qint64 sent = 0;
        bool closedByClient = false;
    };
    QList<Connection> connections() const;
    // Connections that were answered and then closed by the client.
    int closedByClient() const;

private:
    void onConnection();
    void feed(QTcpSocket* socket);

    Mode mode;
    qint64 capBytes;
    QTcpServer* server;
    QTimer trickle;
    QList<QTcpSocket*> answering;
    QHash<QTcpSocket*, int> index;
    QList<Connection> log;
};
