/*
 * Logs how responsive the GUI thread is, fed by three hooks: a GLib source that brackets the turns
 * of the event loop, an event filter on the application, and the renderers' frame observer. A
 * press opens a range of renderer serials; framePresented() checks each newly seen renderer
 * against it and queues its widget, and eventFilter() logs that widget's next paint. If the log
 * cannot be opened, no hook is installed.
 */
#include "performance_probe.h"

#include "player/renderer_surface.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QInputEvent>
#include <QWidget>

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 kReportedStallNs = 5'000'000;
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

// A GLib source that is never ready: its prepare and check calls mark the
// loop's waits and wake-ups.
struct LoopSource {
    // Has to stay the first member: GLib passes a GSource pointer, which the callbacks cast back
    // to LoopSource.
    GSource base;
    PerformanceProbe* probe;
};

// A timeout of -1 puts no limit on the wait and FALSE means not ready, so the source watches the
// loop without waking it.
gboolean loopPrepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    reinterpret_cast<LoopSource*>(source)->probe->loopWillWait();
    return FALSE;
}

gboolean loopCheck(GSource* source)
{
    reinterpret_cast<LoopSource*>(source)->probe->loopWoke();
    return FALSE;
}

gboolean loopDispatch(GSource*, GSourceFunc, gpointer)
{
    return G_SOURCE_CONTINUE;
}

GSourceFuncs loopFuncs = {loopPrepare, loopCheck, loopDispatch, nullptr, nullptr, nullptr};

} // namespace

PerformanceProbe::PerformanceProbe(const QString& logPath, QObject* parent)
    : QObject(parent)
    , log(logPath)
{
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return;
    connect(&ticker, &QTimer::timeout, this, &PerformanceProbe::reportFrames);
    ticker.start(1000);
    QCoreApplication::instance()->installEventFilter(this);
    VideoRenderer::setFrameObserver(this);
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher->inherits("QEventDispatcherGlib")) {
        loopSource = g_source_new(&loopFuncs, sizeof(LoopSource));
        // Set before the source is attached, because both callbacks follow this pointer.
        reinterpret_cast<LoopSource*>(loopSource)->probe = this;
        // Asked first of all the loop's sources, before and after each wait.
        g_source_set_priority(loopSource, G_PRIORITY_HIGH - 100);
        g_source_attach(loopSource, g_main_context_default());
    } else {
        write("note the event dispatcher is not GLib's: no stalls are measured");
    }
}

PerformanceProbe::~PerformanceProbe()
{
    if (loopSource) {
        // Destroying detaches the source from its context, so no callback reaches a dead probe;
        // the unref then gives up the reference from g_source_new().
        g_source_destroy(loopSource);
        g_source_unref(loopSource);
    }
    VideoRenderer::setFrameObserver(nullptr);
}

void PerformanceProbe::write(const QByteArray& line)
{
    log.write(line + '\n');
}

void PerformanceProbe::loopWoke()
{
    wokeNs = nowNs();
}

void PerformanceProbe::loopWillWait()
{
    if (wokeNs < 0)
        return;
    const qint64 now = nowNs();
    // Waking at 100.0 ms and waiting again at 107.3 logs "stall 107.3 7.3". The -1 below closes
    // the turn, so another prepare without a wake-up between measures nothing.
    if (now - wokeNs >= kReportedStallNs)
        write("stall " + ms(now) + ' ' + ms(now - wokeNs));
    wokeNs = -1;
}

void PerformanceProbe::reportFrames()
{
    write("frames " + ms(nowNs()) + ' ' + QByteArray::number(shown) + ' ' + QByteArray::number(dropped) + ' '
          + QByteArray::number(late));
}

void PerformanceProbe::framePresented(const VideoRenderer& renderer, qint64 lateNs, int droppedBefore)
{
    ++shown;
    dropped += droppedBefore;
    if (lateNs > kLateNs)
        ++late;
    // Either cause is enough: 2 dropped and 10 ms late is logged, none dropped and 20 ms late is
    // not.
    if (droppedBefore > 0 || lateNs > kLateNs)
        write("drop " + ms(nowNs()) + ' ' + QByteArray::number(droppedBefore) + ' ' + ms(lateNs));
    const quint64 serial = renderer.serial();
    // From here on only a renderer's first picture counts; later ones have updated the totals and
    // leave.
    if (std::find(seen.begin(), seen.end(), serial) != seen.end())
        return;
    // Only the renderers of the clip shown present: a few serials are plenty.
    if (seen.size() >= 8)
        seen.erase(seen.begin());
    seen.push_back(serial);
    // An end of 0 means the range is still open. If the press noted serial 12 and the next serial
    // is 14 at the first picture, 12 and 13 belong to the press and 14 is logged as "clip".
    const bool afterPress = pressSerial && serial >= pressSerial && (!pressSerialEnd || serial < pressSerialEnd);
    if (!afterPress) {
        write("clip " + ms(nowNs()));
        return;
    }
    // Every renderer of the clip the press opened exists by its first picture.
    if (!pressSerialEnd)
        pressSerialEnd = VideoRenderer::nextSerial();
    // Presented is not yet painted, so the widget waits here for its paint event.
    if (RendererSurface* surface = renderer.surface())
        if (auto* widget = qobject_cast<QWidget*>(surface->surfaceObject()))
            paintsAwaited.emplace_back(widget);
}

bool PerformanceProbe::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        // One press reaches the filter once per receiver it travels through.
        const ulong stamp = static_cast<QInputEvent*>(event)->timestamp();
        // The same timestamp and type mean the same press at another receiver. A new press starts
        // a fresh serial range and forgets paints still awaited for the one before.
        if (stamp != pressTimestamp || type != pressType || pressNs < 0) {
            pressTimestamp = stamp;
            pressType = type;
            pressNs = nowNs();
            pressSerial = VideoRenderer::nextSerial();
            pressSerialEnd = 0;
            paintsAwaited.clear();
            write("press " + ms(pressNs) + (type == QEvent::KeyPress ? " key" : " mouse"));
        }
    } else if (type == QEvent::Paint && !paintsAwaited.empty()) {
        const auto awaited = std::find(paintsAwaited.begin(), paintsAwaited.end(), watched);
        if (awaited != paintsAwaited.end()) {
            const QWidget* widget = *awaited;
            // Removed at its first paint, so later repaints of the widget log nothing.
            paintsAwaited.erase(awaited);
            const qint64 now = nowNs();
            write("first " + ms(now) + ' ' + ms(now - pressNs) + ' ' + QByteArray::number(widget->width()) + ' '
                  + QByteArray::number(widget->height()));
        }
    }
    return QObject::eventFilter(watched, event);
}
