#pragma once

#include "player/video_renderer.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

struct _GSource;

// A probe of what a user feels, for the benchmark that runs the real viewer:
// how long the GUI thread was kept from its event loop, how long a click or
// a key took to bring a new clip's pictures on screen, and how many frames
// were shown, dropped or shown late. It writes one line per observation to
// a log file, times in milliseconds of the monotonic clock (CLOCK_MONOTONIC,
// so a script can match its own samples):
//   press <t> mouse|key          a mouse button or a key went down
//   first <t> <ms> <w> <h>       the first picture of a channel of a clip
//                                opened after the press is painted, <ms>
//                                after the press, in a surface of w x h
//                                (one line per channel shown)
//   clip <t>                     a channel of a clip opened otherwise (the
//                                next clip) shows
//   stall <t> <ms>               one turn of the event loop took <ms> (from
//                                the moment it woke to the moment it could
//                                wait again; logged from 5 ms, 0.1 ms steps);
//                                <t> is its end
//   drop <t> <n> <late ms>       a frame shown after <n> frames were dropped
//                                unseen or more than 34 ms late
//   frames <t> <shown> <dropped> <late>   totals, once a second
//
// The turns of the loop are timed by a source of the GUI thread's GLib main
// context that never dispatches: GLib asks it before each wait and after
// each wake-up, so whatever runs on the GUI thread in between (events,
// timers, paints, a blocking wait) is one turn. Under a dispatcher other
// than GLib's no stall is logged (a `note` line says so).
//
// Made only when the viewer is asked for it; GUI thread only.
class PerformanceProbe : public QObject, public FrameObserver {
    Q_OBJECT
public:
    explicit PerformanceProbe(const QString& logPath, QObject* parent = nullptr);
    ~PerformanceProbe() override;

    bool isOpen() const { return log.isOpen(); }

    void framePresented(const VideoRenderer& renderer, qint64 lateNs, int dropped) override;

    // Called by the loop's source: before a wait and after a wake-up.
    void loopWillWait();
    void loopWoke();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportFrames();
    void write(const QByteArray& line);

    QFile log;
    QTimer ticker;
    _GSource* loopSource = nullptr;
    qint64 wokeNs = -1;
    qint64 pressNs = -1;
    ulong pressTimestamp = 0;
    int pressType = 0;
    // Renderers with serials in [pressSerial, pressSerialEnd) belong to the
    // clip opened after the press: the end is fixed at its first picture.
    quint64 pressSerial = 0;
    quint64 pressSerialEnd = 0;
    std::vector<quint64> seen; // renderers that presented a picture, the newest last
    std::vector<QPointer<QWidget>> paintsAwaited; // surfaces whose next paint shows a first picture
    qint64 shown = 0, dropped = 0, late = 0;
};
