#pragma once

#include "export/overlay_layout.h"
#include "export/overlay_painter.h"
#include "export/segment_plan.h"
#include "export/video_encoder_choice.h"
#include "player/gst_ref.h"
#include "viewer/view_layout.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

// The front picture of a segment decoded (with the rear one composed into
// it as the viewer's view mode shows them, where asked), the instruments of
// a layout drawn over it at each picture's own moment (OverlayPainter), and
// encoded again as H.264: by x264 at constant quality 20 (ffmpeg's libx264
// -crf 20 with x264's "medium"), or by a GStreamer encoder (VA-API),
// within the level the picture size and rate need (1080p30: 4.0, with that
// level's VBV) and a key frame every 2 s at most, so hardware players take
// it. The frames shown are exactly those the plan shows; the samples come
// from the clip by our own tables (no demuxer, so nothing waits for another
// track). Decoding and drawing run in GStreamer's threads, a few pictures
// ahead; next() is called from one thread, encodes there (x264 adds its own
// threads) and hands out the encoded samples in decode order. x264 is called
// directly, not through x264enc, which holds on to every picture x264 has in
// flight although x264 keeps its own copy (250 MB more at 1080p). Memory
// stays bounded by a few pictures plus x264's own, whatever the length.
class OverlayEncoder {
public:
    struct Input {
        int sourceFd = -1;                       // the clip, open for reading
        const SegmentPlan::Track* piece = nullptr; // the front track's plan
        // The rear track's plan and how the two share the picture; the
        // rear is left alone (copied as its own track) while it is null.
        const SegmentPlan::Track* rear = nullptr;
        ViewMode composition = ViewMode::FrontOnly;
        qint64 cutNs = 0;                        // the source time of the piece's start
        OverlayLayout layout;
        OverlayFacts facts;
        VideoEncoderChoice encoder;
        // A timelapse: of the pictures the piece shows, only the first and
        // every keepEvery-th after it are drawn and encoded, one after the
        // other at the source's rate. The pictures keep their source times
        // through the drawing (so the overlay shows each kept moment's own
        // values); only the encoder re-times them.
        int keepEvery = 1;
        int keepFirst = 0; // the first kept: the piece's picture at this place
    };
    struct Sample {
        QByteArray data;    // length-prefixed NAL units
        qint64 pts = 0;     // 1/90000 s; only differences count
        qint64 dts = 0;
        bool sync = false;
    };
    static constexpr int timescale = 90000;
    enum class Next { Sample, End, Wait, Failed };

    // What the encoder is told for a picture of this size and rate.
    struct Limits {
        int levelIdc = 0;       // 40 = level 4.0
        int maxRateKbit = 0;    // VBV
        int bufferKbit = 0;
        int keyInterval = 0;    // frames
    };
    static Limits limits(QSize picture, double framesPerSecond);
    // Where each camera stands in a composed picture of this size: channel
    // 0 (front) and 1 (rear), the insets inside their border; even edges.
    struct Placement {
        QRect channel[2];
        QRect border; // the inset's frame, empty side by side
    };
    static Placement placement(ViewMode mode, QSize picture, QSize front, QSize rear);
    // The frame rate most samples of a piece keep (numerator, denominator).
    static std::pair<int, int> frameRate(const SegmentPlan::Track& piece);

    explicit OverlayEncoder(Input input);
    ~OverlayEncoder();
    OverlayEncoder(const OverlayEncoder&) = delete;
    OverlayEncoder& operator=(const OverlayEncoder&) = delete;

    // Builds and starts the pipeline; false and *error when it cannot.
    bool start(QString* error);
    // The next encoded sample, waiting up to timeoutMs.
    Next next(Sample& out, int timeoutMs);
    QString errorString() const { return failure; }
    // The stsd box of the encoded track.
    QByteArray sampleDescription() const;
    // The duration of one picture, 1/90000 s.
    qint64 frameDuration() const { return frameTicks; }
    qint64 picturesIn() const { return pictures; } // given to the encoder so far
    // The processor time of the overlay's own work (drawing, blending,
    // composing) so far, ns.
    qint64 overlayNs() const { return ownNs; }
    void stop();

    // State a streaming thread shares (one per camera), and the encoders
    // (defined in the source).
    struct Shared;
    struct X264;
    struct GstEncoder;

private:
    bool openEncoder(QSize picture, int rateNum, int rateDen);
    bool openGstEncoder(QSize picture, int rateNum, int rateDen);
    bool addBranch(const SegmentPlan::Track& piece, QSize scaled, std::shared_ptr<Shared>& feed, ElementRef& sink);
    // The picture to encode at front picture `frame`: composed, overlaid.
    bool compose(GstSample* frame);
    bool encode(bool flush);
    bool pullEncoded(bool wait);

    Input in;
    std::shared_ptr<Shared> shared, rearShared;
    std::unique_ptr<X264> x264;
    std::unique_ptr<GstEncoder> gstEncoder;
    ElementRef pipeline;
    ElementRef appsink, rearSink;
    SampleRef rearNow, rearNext;
    bool rearEnded = false;
    std::unique_ptr<OverlayPainter> painter;
    std::unique_ptr<OverlayBlender> blender;
    Placement placed;
    std::vector<uint8_t> picture; // the composed picture, I420
    qint64 picturePts = 0;        // its time, 1/90000 s
    qint64 ownNs = 0;
    std::deque<Sample> ready;
    QByteArray sps, pps, sei;
    QSize size;
    qint64 frameTicks = 3000;
    qint64 pictures = 0;
    bool flushed = false;
    QString failure;
};
