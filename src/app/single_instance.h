#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running instance per window title and user. The first start listens on
// a local socket in the user's runtime folder; a later start with the same
// title connects, sends a focus request (or the paths it was given) and
// learns that it must end. GUI thread only; start() blocks for at most
// `timeoutMs` while it talks to a running instance, which is fine before any
// window is shown.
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

    // Paths a later start hands to the running instance in place of the bare
    // focus request; relative ones are made absolute here, where they were given.
    void setPathsToHandOver(const QStringList& paths);

    Outcome start(int timeoutMs = 2000);

    // The most a hand-over may carry, in bytes of paths.
    static constexpr int maxHandOverBytes = 1 << 20;

    // The socket path for a title: "<title>-<uid>" in the runtime folder.
    static QString socketNameFor(const QString& windowTitle);
    QString socketName() const { return name; }

signals:
    // A second start asked the running window to take the focus.
    void focusRequested();
    // A second start handed over these absolute paths to open.
    void openRequested(const QStringList& paths);

private:
    bool sendRequest(int timeoutMs);
    void onNewConnection();
    void readRequest(QLocalSocket* socket);

    QString name;
    QByteArray request;
    QLocalServer* server = nullptr;
};
