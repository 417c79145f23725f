#pragma once

#include "player/gst_ref.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <mutex>

class RendererSurface;
class VideoRenderer;

// Watches the frames of every renderer of the process, for the viewer's
// performance probe. Called on the GUI thread.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // `late` is how long after its time in the clip's clock the frame
    // reached the surface (0 for a preroll frame); `dropped` counts the
    // frames this renderer replaced unseen since its previous frame.
    virtual void framePresented(const VideoRenderer& renderer, qint64 lateNs, int dropped) = 0;
};

// The video renderer of one channel: an appsink that receives the channel's
// full-size YUY2 or I420 frames, scales and converts each to RGB at the
// size it is shown at in one pass on the streaming thread as it arrives, by
// the snapshot's formulas, and in step with the clock hands the newest one
// to the surface it is shown on.
//
// Handing over never blocks the pipeline: the streaming thread puts the
// frame into a one-frame slot (replacing one the GUI has not taken yet) and
// posts one queued call; the GUI thread takes the slot and presents it.
// Frames that arrive while the GUI is busy are dropped, never queued.
//
// Threads: the arrival probe and the appsink callbacks run on the
// streaming thread; everything else is GUI-thread only.
class VideoRenderer : public QObject {
    Q_OBJECT
public:
    VideoRenderer();
    ~VideoRenderer() override;

    // The branch head: the appsink, in a bin with one sink pad.
    GstElement* element() const { return bin.get(); }
    GstElement* sinkElement() const { return appsink.get(); }

    // Attaches the renderer to a surface (or detaches, with nullptr). The
    // newest frame is shown on the new surface at once.
    void attach(RendererSurface* surface);
    RendererSurface* surface() const;

    // Frames are converted at this size (so the painter handles only the
    // pixels shown); an empty size asks for the native frame. Takes effect
    // from the next frame.
    void setOutputSize(QSize size);

    // Faster than normal, a frame that comes too late to show is dropped
    // (and the decoder told to catch up); at normal speed every frame shows.
    void setLateFramesDropped(bool dropped);

    // The newest frame received (GUI thread), null before the first.
    QImage lastFrame() const { return shown; }

    // Frames that reached the GUI thread; for tests and benches.
    int presentedCount() const { return presented; }

    // Tells renderers apart over the process's life: a renderer made later
    // has a larger serial.
    quint64 serial() const { return serialNumber; }
    static quint64 nextSerial();

    // One observer for the whole process, or none (nullptr).
    static void setFrameObserver(FrameObserver* observer);

signals:
    void framePresented();

private:
    static GstFlowReturn onNewSample(GstElement* sink, gpointer self);
    static GstFlowReturn onNewPreroll(GstElement* sink, gpointer self);
    QSize shownSize(); // any thread
    void convertOnArrival(GstPad* pad, GstBuffer* buffer);
    void takeSample(GstSample* sample, qint64 dueMonotonicNs);
    void deliver();

    ElementRef bin;
    ElementRef appsink;
    std::mutex slotMutex;
    QSize outputSize;        // guarded by slotMutex
    // The picture of the frame that reached the sink last, converted on the
    // streaming thread as it came; the buffer is only compared, never used.
    struct Arrival {
        GstBuffer* buffer = nullptr;
        GstClockTime pts = GST_CLOCK_TIME_NONE;
        QImage image;
    };
    std::mutex arrivalMutex;
    Arrival arrived;         // guarded by arrivalMutex
    gulong arrivalProbe = 0;
    QImage slot;
    bool posted = false;     // guarded by slotMutex
    qint64 slotDueNs = -1;   // clock time the slot's frame is due; -1 for a preroll frame
    int slotDropped = 0;     // frames replaced in the slot unseen
    const quint64 serialNumber;

    QPointer<QObject> surfaceGuard;
    RendererSurface* attached = nullptr;
    QImage shown;
    int presented = 0;
};
