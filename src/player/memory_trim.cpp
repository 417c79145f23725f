#include "memory_trim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>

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

void keepHeapsTrimmed()
{
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_TRIM_THRESHOLD_") || std::getenv("MALLOC_MMAP_THRESHOLD_"))
        return;
    // Setting either bound turns off the library's own adjustment of both,
    // so both are set: the mapping bound where that adjustment ends (32 MB
    // on 64-bit), the trimming bound low.
    mallopt(M_MMAP_THRESHOLD, int(sizeof(long)) * 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}
