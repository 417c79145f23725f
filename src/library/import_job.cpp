/*
 * Runs a CardImport on a worker thread and hands its progress and result back to the owner's
 * thread. start() refuses while a worker runs, resets the cancel flag and launches a lambda that
 * builds its own LibraryIndex, since a Qt SQL connection belongs to the thread that made it.
 * cancel() just raises a flag that the import is given.
 */
#include "library/import_job.h"

#include "library/library_index.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

ImportJob::ImportJob(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<ImportProgress>("ImportProgress");
    qRegisterMetaType<ImportResult>("ImportResult");
}

ImportJob::~ImportJob()
{
    // The worker uses cancelFlag and this, so it has to end before the members go.
    cancel();
    if (thread) {
        thread->wait();
        delete thread;
    }
}

bool ImportJob::isRunning() const
{
    return thread && thread->isRunning();
}

void ImportJob::cancel()
{
    cancelFlag = true;
}

bool ImportJob::start(const QString& source, const QString& libraryFolder, const QString& database)
{
    if (isRunning())
        return false;
    if (thread) {
        thread->wait();
        delete thread;
        thread = nullptr;
    }
    cancelFlag = false;
    running = source;
    QPointer<ImportJob> self(this);
    thread = QThread::create([this, self, source, libraryFolder, database] {
        LibraryIndex index(libraryFolder, database);
        CardImport import(index);
        import.setCancelFlag(&cancelFlag);
        QElapsedTimer sinceReport;
        sinceReport.start();
        import.setProgress([&](const ImportProgress& p) {
            // Reports less than 100 ms apart are dropped, unless filesDone has reached filesTotal,
            // so the final state still gets through.
            if (sinceReport.elapsed() < 100 && p.filesDone < p.filesTotal)
                return;
            sinceReport.restart();
            QMetaObject::invokeMethod(this, [self, p] { if (self) emit self->progressed(p); }, Qt::QueuedConnection);
        });
        const ImportResult result = import.run(source);
        QMetaObject::invokeMethod(this, [self, result] {
            if (!self)
                return;
            self->running.clear();
            emit self->finished(result);
        }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("library import"));
    thread->start(QThread::LowPriority);
    return true;
}
