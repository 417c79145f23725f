#include "memory_trim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcMemory, "qb731.memory", QtWarningMsg)

void trimNow()
{
#if defined(__GLIBC__)
    QElapsedTimer timer;
    timer.start();
    const int released = malloc_trim(0);
    qCDebug(lcMemory) << "malloc_trim" << (released ? "released memory" : "found nothing to release") << "in"
                      << timer.elapsed() << "ms";
#endif
}

} // namespace

void scheduleMemoryTrim(int delayMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Owned by the application object; a later application gets its own.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] { QThreadPool::globalInstance()->start(&trimNow); });
    }
    timer->start(delayMs);
}
