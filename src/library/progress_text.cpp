/*
 * Turns an import's running counters into one line of terminal text, scaling each byte amount to
 * its own unit.
 */
#include "library/progress_text.h"

#include <QTime>

QString byteAmountText(qint64 bytes)
{
    const char* units[] = { "B", "KB", "MB", "GB", "TB" };
    double v = double(bytes);
    int u = 0;
    // Stops at the last unit, so 5000 TB stays 5000.0 TB.
    while (v >= 1000 && u < 4) {
        v /= 1000;
        ++u;
    }
    return u == 0 ? QStringLiteral("%1 B").arg(bytes) : QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(QLatin1String(units[u]));
}

QString importProgressText(const ImportProgress& p)
{
    QString text = QStringLiteral("%1 of %2 files, %3 of %4")
                       .arg(p.filesDone)
                       .arg(p.filesTotal)
                       .arg(byteAmountText(p.bytesDone), byteAmountText(p.bytesTotal));
    if (p.bytesPerSecond > 0)
        text += QStringLiteral(", %1/s").arg(byteAmountText(qint64(p.bytesPerSecond)));
    if (p.msLeft >= 0) {
        // Rounds up to whole seconds: 25001 ms left shows 0:26, and 0:00 appears only at zero.
        const qint64 s = (p.msLeft + 999) / 1000;
        text += QStringLiteral(", %1:%2 left").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}
