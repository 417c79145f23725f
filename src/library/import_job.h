#pragma once

#include "library/card_import.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

// One import at a time on a thread of its own, so the viewer plays on while
// a card is copied. The worker opens its own index connection; progress and
// the end come back as queued signals (at most ten progress reports a
// second). Created and used on the GUI thread.
class ImportJob : public QObject {
    Q_OBJECT
public:
    explicit ImportJob(QObject* parent = nullptr);
    ~ImportJob() override; // cancels and waits for the worker

    // False when an import runs already.
    bool start(const QString& source, const QString& libraryFolder, const QString& database);
    void cancel();
    bool isRunning() const;
    QString source() const { return running; }

signals:
    void progressed(const ImportProgress& progress);
    void finished(const ImportResult& result);

private:
    QThread* thread = nullptr;
    std::atomic<bool> cancelFlag{false};
    QString running;
};
