#pragma once

#include <QColor>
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
