#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running instance per window title and user. The first start listens on
// a local socket in the user's runtime folder; a later start with the same
// title connects, sends a focus request and learns that it must end. GUI
// thread only; start() blocks for at most `timeoutMs` while it talks to a
// running instance, which is fine before any window is shown.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,        // listening; focusRequested() reports later starts
        AnotherRuns,  // the focus request went to the running instance
        Unavailable,  // no socket could be made: run without the guard
    };

    explicit SingleInstance(const QString& windowTitle, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome start(int timeoutMs = 2000);

    // The socket path for a title: "<title>-<uid>" in the runtime folder.
    static QString socketNameFor(const QString& windowTitle);
    QString socketName() const { return name; }

signals:
    // A second start asked the running window to take the focus.
    void focusRequested();

private:
    bool sendFocusRequest(int timeoutMs);
    void onNewConnection();
    void readRequest(QLocalSocket* socket);

    QString name;
    QLocalServer* server = nullptr;
};
