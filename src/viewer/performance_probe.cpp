/*
 * Logs how smoothly the viewer runs, as one text line per event. A short timer exposes stalls of
 * the event loop, an application-wide event filter notes mouse presses and paints, and the
 * renderer reports presented frames. A press is followed through three steps: the filter notes the
 * serial to wait for, a frame from a renderer that recent arms the paint check, and the next paint
 * of a renderer widget writes the delay since the press.
 */
#include "performance_probe.h"

#include "player/renderer_widget.h"

#include <QCoreApplication>
#include <QInputEvent>

#include <chrono>

namespace {

constexpr int kTickMs = 10;
constexpr qint64 kReportedStallMs = 15;
// Later than this a frame at 30 frames per second shows in its successor's
// place: the viewer sees a stutter.
constexpr qint64 kLateNs = 34'000'000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray ms(qint64 ns)
{
    return QByteArray::number(double(ns) / 1e6, 'f', 1);
}

} // namespace

PerformanceProbe::PerformanceProbe(const QString& logPath, QObject* parent)
    : QObject(parent)
    , log(logPath)
{
    // Without a log file neither the timer nor the hooks are set up, so nothing is measured.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return;
    lastTickNs = lastFramesNs = nowNs();
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, &PerformanceProbe::tick);
    ticker.start(kTickMs);
    QCoreApplication::instance()->installEventFilter(this);
    VideoRenderer::setFrameObserver(this);
}

PerformanceProbe::~PerformanceProbe()
{
    VideoRenderer::setFrameObserver(nullptr);
}

void PerformanceProbe::write(const QByteArray& line)
{
    log.write(line + '\n');
}

void PerformanceProbe::tick()
{
    const qint64 now = nowNs();
    // Time beyond the timer's own interval: ticks 30 ms apart give 20 and are logged, while 25 ms
    // apart give 15 and are not.
    const qint64 stall = (now - lastTickNs) / 1'000'000 - kTickMs;
    if (stall > kReportedStallMs)
        write("stall " + ms(now) + ' ' + QByteArray::number(stall));
    lastTickNs = now;
    if (now - lastFramesNs >= 1'000'000'000) {
        lastFramesNs = now;
        // These are running totals; the counts for one interval are the difference between two
        // lines.
        write("frames " + ms(now) + ' ' + QByteArray::number(shown) + ' ' + QByteArray::number(dropped) + ' '
              + QByteArray::number(late));
    }
}

void PerformanceProbe::framePresented(const VideoRenderer& renderer, qint64 lateNs, int droppedBefore)
{
    ++shown;
    dropped += droppedBefore;
    if (lateNs > kLateNs)
        ++late;
    // Past this point goes just the first frame of a renderer newer than those seen; later frames
    // have already been counted above.
    if (renderer.serial() <= newestSerial)
        return;
    newestSerial = renderer.serial();
    // pressSerial is 0 when no press is waiting, and then a new renderer is logged as a clip
    // change.
    if (pressSerial && newestSerial >= pressSerial) {
        pressSerial = 0;
        paintAwaited = true;
    } else {
        write("clip " + ms(nowNs()));
    }
}

bool PerformanceProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // One press reaches the filter once per receiver it travels through.
        const ulong stamp = static_cast<QInputEvent*>(event)->timestamp();
        // A negative pressNs lets a press through even if its timestamp equals the stored one.
        if (stamp != pressTimestamp || pressNs < 0) {
            pressTimestamp = stamp;
            pressNs = nowNs();
            pressSerial = VideoRenderer::nextSerial();
            write("press " + ms(pressNs));
        }
    } else if (paintAwaited && event->type() == QEvent::Paint && qobject_cast<RendererWidget*>(watched)) {
        paintAwaited = false;
        const qint64 now = nowNs();
        write("first " + ms(now) + ' ' + ms(now - pressNs));
    }
    return QObject::eventFilter(watched, event);
}
