#pragma once

#include "player/video_renderer.h"

#include <QFile>
#include <QObject>
#include <QTimer>

// A probe of what a user feels, for the benchmark that runs the real viewer:
// how long the GUI thread was kept from its event loop, how long a click
// took to bring a new clip's first picture on screen, and how many frames
// were shown, dropped or shown late. It writes one line per observation to
// a log file, times in milliseconds of the monotonic clock (CLOCK_MONOTONIC,
// so a script can match its own samples):
//   press <t>                    a mouse button went down
//   first <t> <ms>               the first picture of a clip opened after the
//                                press is painted, <ms> after the press
//   clip <t>                     a clip opened otherwise (next clip) shows
//   stall <t> <ms>               the event loop did not run for <ms> (> 15)
//   frames <t> <shown> <dropped> <late>   totals, once a second
//
// Made only when the viewer is asked for it; GUI thread only.
class PerformanceProbe : public QObject, public FrameObserver {
    Q_OBJECT
public:
    explicit PerformanceProbe(const QString& logPath, QObject* parent = nullptr);
    ~PerformanceProbe() override;

    bool isOpen() const { return log.isOpen(); }

    void framePresented(const VideoRenderer& renderer, qint64 lateNs, int dropped) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void write(const QByteArray& line);

    QFile log;
    QTimer ticker;
    qint64 lastTickNs = 0;
    qint64 lastFramesNs = 0;
    qint64 pressNs = -1;
    ulong pressTimestamp = 0;
    quint64 pressSerial = 0;   // renderers from this serial on belong to clips opened after the press
    quint64 newestSerial = 0;  // the newest renderer seen
    bool paintAwaited = false; // a clip's first frame is presented, its paint is next
    qint64 shown = 0, dropped = 0, late = 0;
};
