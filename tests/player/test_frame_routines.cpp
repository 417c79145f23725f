/*
 * Holds the pixel conversions, the scalers and the classes that handle frames against slow
 * reference formulas kept in the anonymous namespace. Most pixel checks fill a frame with seeded
 * noise, run the routine under test, rebuild the expected bytes with rgbRef, adjustRef or
 * scaledRef, and compare exactly. The comparison with GStreamer's scaler allows a small mean error
 * instead, since its rounding may differ. The remaining checks drive FrameAdjuster, SampleHandler,
 * SampleGrabber and ClipGraphBuilder directly and look at the state or pads they report. Test
 * slots build their own objects, so they do not depend on one another's order.
 */
#include "player/clip_graph_builder.h"
#include "player/frame_adjuster.h"
#include "player/pixel_routines.h"
#include "player/sample_grabber.h"
#include "player/sample_filter.h"
#include "player/sample_handler.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The formulas written out plainly, one pixel at a time.
int clampRef(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Contrast and brightness act on the luma term alone, and the chroma terms are added unscaled. For
// Y 81, U 90, V 240 at brightness 0 and contrast 100, l is 65, d is -38 and e is 112. Red becomes
// 65306 >> 8 = 255, green 2 >> 8 = 0, and blue -110 >> 8 = -1, which the clamp raises to 0.
void rgbRef(int y, int u, int v, int brightness, int contrast, int rgb[3])
{
    // The division truncates toward zero, which a shift or a floor would not do. Y 15 at contrast
    // 50 gives -50 / 100 = 0, not -1, so a fast routine must round negative luma the same way to
    // match exactly.
    const int l = ((y - 16) * contrast) / 100 + brightness;
    const int d = u - 128, e = v - 128;
    rgb[0] = clampRef((298 * l + 409 * e + 128) >> 8);
    rgb[1] = clampRef((298 * l - 100 * d - 208 * e + 128) >> 8);
    rgb[2] = clampRef((298 * l + 516 * d + 128) >> 8);
}

// Adjusts one group of Y, U, Y, V bytes in place by going to RGB and back. The result is limited
// range again: white gives (220 * 255 + 128) >> 8 = 219, plus 16, so luma never leaves 16 to 235.
void adjustRef(uint8_t* p, int brightness, int contrast)
{
    int a[3], b[3];
    // Both pixels are converted before anything is written back, because they share the U and V
    // bytes that the last lines overwrite.
    rgbRef(p[0], p[1], p[3], brightness, contrast, a);
    rgbRef(p[2], p[1], p[3], brightness, contrast, b);
    // The pair has one chroma sample, so it is taken from the average of the two colours, with
    // halves rounded up: 10 and 11 average to 11.
    const int ra = (a[0] + b[0] + 1) >> 1, ga = (a[1] + b[1] + 1) >> 1, ba = (a[2] + b[2] + 1) >> 1;
    p[0] = uint8_t(((66 * a[0] + 129 * a[1] + 25 * a[2] + 128) >> 8) + 16);
    p[2] = uint8_t(((66 * b[0] + 129 * b[1] + 25 * b[2] + 128) >> 8) + 16);
    p[1] = uint8_t(((-38 * ra - 74 * ga + 112 * ba + 128) >> 8) + 128);
    p[3] = uint8_t(((112 * ra - 94 * ga - 18 * ba + 128) >> 8) + 128);
}

// The same seed gives the same bytes on each run, so a mismatch can be reproduced. The bound of
// 256 is exclusive, which covers the full byte range including values outside limited-range video.
std::vector<uint8_t> randomFrame(int bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    for (uint8_t& b : frame)
        b = uint8_t(random.bounded(256));
    return frame;
}

// Records what reached the filter.
class RecordingFilter : public SampleFilter {
public:
    // Keeps the pointer and not the bytes, so buffer may be compared or read only while the
    // caller's memory lives.
    void sampleReceived(int c, double t, uint8_t* b, int l) override
    {
        channel = c;
        time = t;
        buffer = b;
        length = l;
    }
    // The starting values differ from what the test sends. In particular -2 is not the -1 of a
    // handler without a channel, so a call that never arrived cannot pass for one that carried an
    // unset channel.
    int channel = -2;
    double time = -1;
    uint8_t* buffer = nullptr;
    int length = -1;
    double skippedTime = -1;
    void sampleSkipped(int, double t) override { skippedTime = t; }
};

// The scaler's kernel written out plainly, one sample at a time: two taps
// around output sample i, weights in 1/128, with either the end samples
// (and the blend truncated) or the sample centres (blend rounded) of source
// and output aligned.
struct TapsRef {
    // a and b are the indexes of the two source samples, w is the weight of b from 0 to 127 (a
    // gets 128 - w), and rounding is what is added before the division by 128.
    int a, b, w, rounding;
};

// Works with source positions in units of 1/128 sample, so the quotient by 128 is the index and
// the remainder the weight. Going from 4 samples to 2 with centres aligned, output 0 lies at 128 -
// 64 = 64, halfway between samples 0 and 1. Going from 4 to 3 with the ends aligned, output 1 lies
// at 384 / 2 = 192, halfway between samples 1 and 2.
TapsRef tapsRef(int i, int in, int out, bool corners)
{
    // Position of the last source sample. With a single sample it is 0, so the clamp below sends
    // every output to that sample.
    const long long last = (in - 1) * 128LL;
    // A single output sample has no second end to align, so the corner case takes position 0 and
    // avoids dividing by zero. The two alignments then differ: 7 samples to 1 reads sample 0 with
    // corners, but position 448 - 64 = 384, which is sample 3, with centres.
    const long long at = corners ? (out > 1 ? last * i / (out - 1) : 0) : (2LL * i + 1) * in * 128 / (2LL * out) - 64;
    // Centre alignment can start before the first sample when enlarging. From 21 to 45 the first
    // position is 29 - 64 = -35, which is pulled to 0 so the edge sample repeats.
    const int p = int(std::clamp<long long>(at, 0, last));
    // At the last position p / 128 + 1 would be one past the end, so the second index is held at
    // in - 1. The weight is 0 there, so the held sample adds nothing.
    return {p / 128, std::min(p / 128 + 1, in - 1), p % 128, corners ? 0 : 64};
}

// The rounding argument matters only for inexact blends: 10 and 21 at weight 64 sum to 1984, which
// gives 15 when truncated and 16 with the 64 added.
int blendRef(int a, int b, int w, int rounding = 64) { return (a * (128 - w) + b * w + rounding) / 128; }

// Sample (x, y) of a plane scaled from in to out; `step` is the distance
// in bytes between its samples in a row. Down a column centres are aligned,
// across a planar row the end samples unless it is halved, across a packed
// row centres. Vertical first, as rows are blended.
int scaledRef(const uint8_t* plane, int stride, int step, QSize in, QSize out, int x, int y, bool planar)
{
    // Decided for each plane from its own size. Scaling 2 x 2 to 1 x 1 halves the luma plane,
    // which then aligns centres, while its chroma planes go from 1 sample to 1 and align their
    // ends.
    const bool corners = planar && in.width() != 2 * out.width();
    const TapsRef c = tapsRef(x, in.width(), out.width(), corners), r = tapsRef(y, in.height(), out.height(), false);
    auto at = [&](int col, int row) { return int(plane[size_t(row) * size_t(stride) + size_t(col * step)]); };
    // The two column blends are rounded to whole values before the row blend uses them. Blending
    // across first would round at other points and could be off by one, which the exact
    // comparisons would reject.
    return blendRef(blendRef(at(c.a, r.a), at(c.a, r.b), r.w), blendRef(at(c.b, r.a), at(c.b, r.b), r.w), c.w,
                    c.rounding);
}

// A picture with smooth parts and hard edges, as camera pictures have.
uint8_t patternSample(int x, int y, int plane)
{
    // Cells of 5 x 3 pixels alternate to make the hard edges. Luma stays within 16 and 16 + 199 +
    // 20 = 235, chroma within 83 and 172. The plane number changes the slope down the rows, so
    // swapped U and V planes would show.
    const bool block = ((x / 5) + (y / 3)) % 2 == 0;
    return uint8_t(plane == 0 ? 16 + (x * 3 + y * 2) % 200 + (block ? 20 : 0) : 128 + ((x + plane * y) % 90) - 45);
}

// The largest mean difference of one colour channel between two pictures.
double meanChannelError(const QImage& x, const QImage& y)
{
    // Sums are kept per channel so that an error in one colour is not diluted: red off by 3
    // everywhere gives 3, not 1. Both pictures must have the same size, since the loops follow x
    // alone.
    double sum[3] = {0, 0, 0};
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum[0] += std::abs(qRed(p) - qRed(q));
            sum[1] += std::abs(qGreen(p) - qGreen(q));
            sum[2] += std::abs(qBlue(p) - qBlue(q));
        }
    }
    return std::max({sum[0], sum[1], sum[2]}) / (double(x.width()) * x.height());
}

// One frame through videoconvertscale set up as the renderer had it, then
// our plain conversion: the picture the renderer showed before it scaled.
QImage gstScaled(const char* format, QSize in, QSize out, const std::vector<uint8_t>& data)
{
    // The format is repeated in the output caps so that the element scales without changing the
    // layout, and borders are off so the picture is stretched to the exact output size, as our
    // scalers do.
    const QByteArray description = QString("appsrc name=src caps=video/x-raw,format=%1,width=%2,height=%3,"
                                           "framerate=30/1,colorimetry=bt601 ! videoconvertscale add-borders=false chroma-mode=none"
                                           " ! video/x-raw,format=%1,width=%4,height=%5 ! appsink name=sink")
                                       .arg(format).arg(in.width()).arg(in.height()).arg(out.width())
                                       .arg(out.height()).toUtf8();
    ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.constData(), nullptr));
    if (!pipeline)
        return QImage();
    ElementRef source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    ElementRef sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBuffer* buffer = gst_buffer_new_memdup(data.data(), data.size());
    GST_BUFFER_PTS(buffer) = 0;
    gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
    // Ending the stream after the one frame tells the pipeline that nothing more is coming.
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
    // Waits at most 10 s. No sample leaves image null, and the callers check for that instead of
    // hanging.
    SampleRef sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
    QImage image;
    GstVideoInfo info;
    GstVideoFrame frame;
    // The order matters: the caps must fill info before the frame can be mapped with it. The
    // mapped planes are readable only until the unmap at the end of the block.
    if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))
        && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) {
        image = QImage(out, QImage::Format_RGB32);
        // Both branches use our unscaled conversion, so any difference from the scaled routines
        // comes from the scaling and not from the colour formulas.
        if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420)
            i420ToRgb32(image.bits(), int(image.bytesPerLine()), i420Planes(frame), out.width(), out.height());
        else
            yuy2ToRgb32(image.bits(), int(image.bytesPerLine()),
                        static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), out.width(), out.height());
        gst_video_frame_unmap(&frame);
    }
    // Reached whether or not a sample came, because GStreamer elements must be back in the NULL
    // state before their last reference is dropped.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return image;
}

// Shared by the exact comparison and the GStreamer one, so a size added here is checked by both.
// Single-sample sizes exercise the clamps, and odd sizes the rounding up of chroma planes.
void addScalingRows()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("out");
    const QSize sizes[][2] = {
        {QSize(1920, 1080), QSize(638, 358)}, // 1080p in the normal window
        {QSize(1280, 720), QSize(317, 179)},  // the rear in the inset
        {QSize(1920, 1080), QSize(960, 540)}, // halved
        {QSize(64, 48), QSize(29, 17)},       // odd down, vector tails
        {QSize(33, 21), QSize(70, 45)},       // odd up
        {QSize(100, 60), QSize(100, 60)},     // same size
        {QSize(2, 2), QSize(1, 1)},
        {QSize(1, 1), QSize(5, 3)},
        {QSize(7, 5), QSize(1, 1)},
        {QSize(1, 9), QSize(17, 4)},
        {QSize(256, 4), QSize(31, 1)},
    };
    for (const auto& [in, out] : sizes)
        QTest::addRow("%dx%d-%dx%d", in.width(), in.height(), out.width(), out.height()) << in << out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs first and supplies
// the rows that its namesake fetches with QFETCH, so column names and types must agree between the
// two.
class TestFrameRoutines : public QObject {
    Q_OBJECT
private slots:
    void conversion_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QColor>("rgb");
        // The colours sit at the ends of the range, where clamping matters. Blue, for example, has
        // l = 25, d = 112 and e = -18, so blue comes to 65370 >> 8 = 255 while red (216) and green
        // (122) shift down to 0.
        QTest::newRow("black") << 16 << 128 << 128 << QColor(0, 0, 0);
        QTest::newRow("white") << 235 << 128 << 128 << QColor(255, 255, 255);
        QTest::newRow("red") << 81 << 90 << 240 << QColor(255, 0, 0);
        QTest::newRow("blue") << 41 << 240 << 110 << QColor(0, 0, 255);
    }
    void conversion()
    {
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QColor, rgb);
        // Both luma bytes are the same, so the two pixels of the pair must come out equal and one
        // expected colour serves for both.
        const uint8_t src[4] = {uint8_t(y), uint8_t(u), uint8_t(y), uint8_t(v)};
        uint8_t dst[6] = {};
        yuy2ToRgb24(dst, src, 2, 1, 0, 100);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(int(dst[3 * i]), rgb.red());
            QCOMPARE(int(dst[3 * i + 1]), rgb.green());
            QCOMPARE(int(dst[3 * i + 2]), rgb.blue());
        }
    }

    void adjustment_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<QByteArray>("expected");
        // Grey 116 at contrast 200 has l = 200, which converts to 233 in each channel and back to
        // 200 + 16 = 216, or 0xd8. With brightness 20 instead, l is 120, the channels are 140, and
        // luma is 120 + 16 = 136, or 0x88. Grey has no colour part, so chroma stays at 0x80.
        QTest::newRow("contrast 200") << 0 << 200 << QByteArray("\xd8\x80\xd8\x80", 4);
        QTest::newRow("brightness 20") << 20 << 100 << QByteArray("\x88\x80\x88\x80", 4);
    }
    void adjustment()
    {
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        QFETCH(QByteArray, expected);
        uint8_t group[4] = {116, 128, 116, 128};
        adjustYuy2(group, 4, brightness, contrast);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(group), 4), expected);
    }

    void contrastZeroLeavesBrightness()
    {
        // Every luma gives the same pixel; the colour terms still apply.
        uint8_t dst[6 * 4];
        const uint8_t src[16] = {16, 90, 200, 240, 100, 90, 255, 240, 0, 90, 50, 240, 235, 90, 17, 240};
        // With contrast 0 the luma factor vanishes and l is the brightness, 60, whatever Y is. U
        // 90 and V 240 then give 63816 >> 8 = 249 for red and negative values for the others, so
        // each of the eight pixels must be 249, 0, 0.
        yuy2ToRgb24(dst, src, 8, 1, 60, 0);
        int ref[3];
        rgbRef(16, 90, 240, 60, 100, ref); // luma term 60 either way
        for (int p = 0; p < 8; ++p)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(int(dst[3 * p + c]), ref[c]);
    }

    void wholeFramesMatchReference_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::newRow("plain") << 0 << 100;
        QTest::newRow("bright, flat") << 40 << 50;
        QTest::newRow("dark, steep") << -30 << 180;
        QTest::newRow("negative contrast") << 10 << -40;
        QTest::newRow("contrast 0") << 5 << 0;
        // At and beyond the edges of the fast paths' exact range.
        QTest::newRow("contrast 4000") << -20 << 4000;
        QTest::newRow("contrast -4000") << 20 << -4000;
        QTest::newRow("contrast 4001") << 300 << 4001;
        QTest::newRow("contrast -20000") << -100000 << -20000;
        // Saturates every channel, yet 298 times a luma term of about 2000000 is near 596 million
        // and still fits an int, so the reference itself does not overflow.
        QTest::newRow("brightness 2000000") << 2000000 << 100;
    }
    void wholeFramesMatchReference()
    {
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        const int width = 642, height = 37; // odd row count: pairs span rows
        // A negative sum wraps to a large unsigned seed, which is still fixed for its row.
        const std::vector<uint8_t> source = randomFrame(width * height * 2, quint32(contrast * 7 + brightness));
        // The spare bytes past the frame hold a marker, so a vector store that runs over the end
        // changes it.
        std::vector<uint8_t> rgb(size_t(width * height * 3) + 6, 0xAB);
        yuy2ToRgb24(rgb.data(), source.data(), width, height, brightness, contrast);
        // One group of 4 source bytes makes 6 RGB bytes, giving 642 * 37 / 2 = 11877 groups.
        for (int i = 0; i < width * height / 2; ++i) {
            const uint8_t* s = &source[size_t(4 * i)];
            int a[3], b[3];
            rgbRef(s[0], s[1], s[3], brightness, contrast, a);
            rgbRef(s[2], s[1], s[3], brightness, contrast, b);
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(int(rgb[size_t(6 * i + c)]), a[c]);
                QCOMPARE(int(rgb[size_t(6 * i + 3 + c)]), b[c]);
            }
        }
        QCOMPARE(int(rgb[size_t(width * height * 3)]), 0xAB); // nothing written past the frame

        std::vector<uint8_t> adjusted = source;
        std::vector<uint8_t> expected = source;
        // The frame has 47508 bytes, so the length passed is 47505: 11876 full groups and one byte
        // over. The last group must not be touched, and comparing the whole vectors below covers
        // it as well.
        const int length = int(source.size()) - 3; // a partial group stays as it is
        adjustYuy2(adjusted.data(), length, brightness, contrast);
        for (int i = 0; i < length / 4; ++i)
            adjustRef(&expected[size_t(4 * i)], brightness, contrast);
        QVERIFY(adjusted == expected);
    }

    // The screen's conversion gives the snapshot's colours, pixel for pixel,
    // with row strides and odd widths (the last pixel from its pair's first).
    void rgb32MatchesRgb24_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        for (int width : {1, 2, 7, 8, 16, 33, 638})
            QTest::addRow("%d wide", width) << width << 5;
    }
    void rgb32MatchesRgb24()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // An odd width still needs a full pair at the row's end: 7 pixels take 4 pairs, or 16
        // bytes, and the filler makes the stride 24.
        const int pairs = (width + 1) / 2;
        const int sourceStride = pairs * 4 + 8; // with filler at each row's end
        const std::vector<uint8_t> source = randomFrame(sourceStride * height, quint32(width));
        QImage shown(width, height, QImage::Format_RGB32);
        yuy2ToRgb32(shown.bits(), int(shown.bytesPerLine()), source.data(), sourceStride, width, height);
        std::vector<uint8_t> row(pairs * 6);
        for (int y = 0; y < height; ++y) {
            // The 24-bit routine takes no stride, so each source row is converted by itself,
            // starting past the filler. It is given the even width, and the extra pixel of an odd
            // row is left out of the comparison.
            yuy2ToRgb24(row.data(), source.data() + y * sourceStride, pairs * 2, 1, 0, 100);
            for (int x = 0; x < width; ++x) {
                const QRgb p = shown.pixel(x, y);
                QCOMPARE(qAlpha(p), 255);
                QCOMPARE(QColor(p), QColor(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
            }
        }
    }

    // I420 gives the plain formulas with each chroma sample serving its
    // 2 x 2 pixels, with row strides, odd sizes and the SIMD body's tail.
    void i420MatchesReference_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        for (QSize size : {QSize(1, 1), QSize(2, 3), QSize(7, 5), QSize(16, 2), QSize(33, 3), QSize(638, 359)})
            QTest::addRow("%dx%d", size.width(), size.height()) << size.width() << size.height();
    }
    void i420MatchesReference()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // Chroma sizes round up, so a 7 x 5 picture has 4 x 3 chroma samples and its last column
        // and row still have one.
        const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        // The three strides carry different filler, so using one plane's stride for another reads
        // the wrong bytes.
        const int yStride = width + 5, uStride = chromaWidth + 3, vStride = chromaWidth + 11; // filler at row ends
        const std::vector<uint8_t> y = randomFrame(yStride * height, quint32(width));
        const std::vector<uint8_t> u = randomFrame(uStride * chromaHeight, quint32(height));
        const std::vector<uint8_t> v = randomFrame(vStride * chromaHeight, quint32(width + height));
        QImage shown(width, height, QImage::Format_RGB32);
        i420ToRgb32(shown.bits(), int(shown.bytesPerLine()), {y.data(), yStride, u.data(), uStride, v.data(), vStride},
                    width, height);
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                int rgb[3];
                // Halving the coordinates picks the shared chroma sample: pixel (6, 4) of a 7 x 5
                // picture uses sample (3, 2), the last one.
                rgbRef(y[size_t(row * yStride + x)], u[size_t(row / 2 * uStride + x / 2)],
                       v[size_t(row / 2 * vStride + x / 2)], 0, 100, rgb);
                const QRgb p = shown.pixel(x, row);
                QCOMPARE(qAlpha(p), 255);
                if (QColor(p) != QColor(rgb[0], rgb[1], rgb[2]))
                    QFAIL(qPrintable(QString("pixel %1, %2").arg(x).arg(row)));
            }
        }
    }

    // The scaled conversions give the kernel's bytes exactly (the SIMD
    // bodies, their tails and the scalar loops alike), from frames with
    // filler at the row ends.
    void scalingMatchesReference_data() { addScalingRows(); }
    void scalingMatchesReference()
    {
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        const int chromaWidth = (in.width() + 1) / 2, chromaHeight = (in.height() + 1) / 2;
        const int yStride = in.width() + 5, uStride = chromaWidth + 3, vStride = chromaWidth + 11;
        const std::vector<uint8_t> y = randomFrame(yStride * in.height(), quint32(in.width()));
        const std::vector<uint8_t> u = randomFrame(uStride * chromaHeight, quint32(in.height()));
        const std::vector<uint8_t> v = randomFrame(vStride * chromaHeight, quint32(out.width()));
        // Each pair takes 4 bytes, so a width of 33 needs 17 pairs and a stride of 68 + 12 = 80.
        const int packedStride = chromaWidth * 4 + 12;
        const std::vector<uint8_t> packed = randomFrame(packedStride * in.height(), quint32(out.height()));
        QImage fromI420(out, QImage::Format_RGB32), fromYuy2(out, QImage::Format_RGB32);
        scaleI420ToRgb32(fromI420.bits(), int(fromI420.bytesPerLine()), out.width(), out.height(),
                         {y.data(), yStride, u.data(), uStride, v.data(), vStride}, in.width(), in.height());
        scaleYuy2ToRgb32(fromYuy2.bits(), int(fromYuy2.bytesPerLine()), out.width(), out.height(), packed.data(),
                         packedStride, in.width(), in.height());
        // Chroma is scaled between the rounded-up plane sizes, not by the luma ratio. A 29 x 17
        // output has 15 x 9 chroma samples, and each then serves up to 2 x 2 output pixels.
        const QSize chromaIn((in.width() + 1) / 2, chromaHeight), chromaOut((out.width() + 1) / 2, (out.height() + 1) / 2);
        // Packed frames carry chroma on every row, so only the width is halved here and the height
        // stays that of the picture.
        const QSize pairsIn(chromaWidth, in.height()), pairsOut((out.width() + 1) / 2, out.height());
        for (int row = 0; row < out.height(); ++row) {
            for (int x = 0; x < out.width(); ++x) {
                int i420[3], yuy2[3];
                rgbRef(scaledRef(y.data(), yStride, 1, in, out, x, row, true),
                       scaledRef(u.data(), uStride, 1, chromaIn, chromaOut, x / 2, row / 2, true),
                       scaledRef(v.data(), vStride, 1, chromaIn, chromaOut, x / 2, row / 2, true), 0, 100, i420);
                // In a packed row luma lies 2 bytes apart, while U and V lie 4 apart, starting at
                // bytes 1 and 3. The step argument lets the same reference read all three.
                rgbRef(scaledRef(packed.data(), packedStride, 2, in, out, x, row, false),
                       scaledRef(packed.data() + 1, packedStride, 4, pairsIn, pairsOut, x / 2, row, false),
                       scaledRef(packed.data() + 3, packedStride, 4, pairsIn, pairsOut, x / 2, row, false), 0, 100,
                       yuy2);
                if (fromI420.pixel(x, row) != QColor(i420[0], i420[1], i420[2]).rgb())
                    QFAIL(qPrintable(QString("I420 pixel %1, %2").arg(x).arg(row)));
                if (fromYuy2.pixel(x, row) != QColor(yuy2[0], yuy2[1], yuy2[2]).rgb())
                    QFAIL(qPrintable(QString("YUY2 pixel %1, %2").arg(x).arg(row)));
            }
        }
    }

    // The picture is the one GStreamer's scaler gave (then our conversion)
    // within rounding: the same sample positions and filter.
    void scalingMatchesGstreamer_data() { addScalingRows(); }
    void scalingMatchesGstreamer()
    {
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        gst_init(nullptr, nullptr);
        const int chromaWidth = (in.width() + 1) / 2, chromaHeight = (in.height() + 1) / 2;
        // Tightly packed planes with GStreamer's default strides (rows of 4).
        GstVideoInfo i420, yuy2;
        // Fills in the sizes, offsets and strides that GStreamer itself assumes for buffers
        // without extra layout data. The planes must be written by these values, or gstScaled
        // would see a sheared picture.
        gst_video_info_set_format(&i420, GST_VIDEO_FORMAT_I420, guint(in.width()), guint(in.height()));
        gst_video_info_set_format(&yuy2, GST_VIDEO_FORMAT_YUY2, guint(in.width()), guint(in.height()));
        std::vector<uint8_t> planar(GST_VIDEO_INFO_SIZE(&i420)), packed(GST_VIDEO_INFO_SIZE(&yuy2));
        uint8_t* planes[3];
        int strides[3];
        for (int p = 0; p < 3; ++p) {
            planes[p] = planar.data() + GST_VIDEO_INFO_PLANE_OFFSET(&i420, p);
            strides[p] = GST_VIDEO_INFO_PLANE_STRIDE(&i420, p);
        }
        const int packedStride = GST_VIDEO_INFO_PLANE_STRIDE(&yuy2, 0);
        for (int row = 0; row < in.height(); ++row) {
            for (int x = 0; x < in.width(); ++x) {
                planes[0][row * strides[0] + x] = patternSample(x, row, 0);
                packed[size_t(row * packedStride + 2 * x)] = patternSample(x, row, 0);
            }
            for (int x = 0; x < chromaWidth; ++x) {
                // The row counter also serves as the chroma row for the planar frame, which has
                // only about half as many. The packed frame gets a chroma sample on every row.
                if (row < chromaHeight) {
                    planes[1][row * strides[1] + x] = patternSample(x, row, 1);
                    planes[2][row * strides[2] + x] = patternSample(x, row, 2);
                }
                packed[size_t(row * packedStride + 4 * x + 1)] = patternSample(x, row, 1);
                packed[size_t(row * packedStride + 4 * x + 3)] = patternSample(x, row, 2);
            }
        }
        QImage ours(out, QImage::Format_RGB32);
        scaleI420ToRgb32(ours.bits(), int(ours.bytesPerLine()), out.width(), out.height(),
                         {planes[0], strides[0], planes[1], strides[1], planes[2], strides[2]}, in.width(), in.height());
        const QImage theirs = gstScaled("I420", in, out, planar);
        QVERIFY(!theirs.isNull());
        // The error is in steps of the 0 to 255 scale, averaged over the picture, so the limit of
        // 0.75 admits rounding differences but not a shift of the sample positions across the
        // pattern's edges.
        const double i420Error = meanChannelError(ours, theirs);
        qInfo("mean error I420 %.3f", i420Error);
        QVERIFY2(i420Error < 0.75, qPrintable(QString::number(i420Error)));
        // GStreamer cannot scale a YUY2 picture one pair wide (its packed
        // scaler refuses to build), so there is nothing to match.
        if (in.width() <= 2)
            return;
        // Writes over the I420 result in ours, which has already been compared.
        scaleYuy2ToRgb32(ours.bits(), int(ours.bytesPerLine()), out.width(), out.height(), packed.data(), packedStride,
                         in.width(), in.height());
        const QImage theirsYuy2 = gstScaled("YUY2", in, out, packed);
        QVERIFY(!theirsYuy2.isNull());
        const double yuy2Error = meanChannelError(ours, theirsYuy2);
        qInfo("mean error YUY2 %.3f", yuy2Error);
        QVERIFY2(yuy2Error < 0.75, qPrintable(QString::number(yuy2Error)));
    }

    void adjustmentExactOverItsFastRange()
    {
        // The luma of every Y value at every contrast the fast path takes
        // (and one step beyond); the chroma varies with the group.
        std::vector<uint8_t> source(256 * 4);
        for (int i = 0; i < 256; ++i) {
            // The casts wrap modulo 256, which scatters the chroma: at i = 10 the group is 10,
            // 114, 245, 249. The two luma bytes run in opposite directions, so each value also
            // appears in both positions.
            const uint8_t group[4] = {uint8_t(i), uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 101 + 7)};
            std::memcpy(&source[size_t(4 * i)], group, 4);
        }
        for (int contrast = -4001; contrast <= 4001; ++contrast) {
            // The remainder keeps the sign of contrast, so brightness runs from -20 to 20 for
            // positive contrasts and from -60 to -20 for negative ones. Contrast 4001 gets 4, and
            // -4001 gets -44.
            const int brightness = contrast % 41 - 20;
            std::vector<uint8_t> adjusted = source;
            std::vector<uint8_t> expected = source;
            adjustYuy2(adjusted.data(), int(adjusted.size()), brightness, contrast);
            for (int i = 0; i < 256; ++i)
                adjustRef(&expected[size_t(4 * i)], brightness, contrast);
            if (adjusted != expected)
                QFAIL(qPrintable(QString("contrast %1").arg(contrast)));
        }
    }

    void handlerForwardsWithChannel()
    {
        RecordingFilter filter;
        SampleHandler handler(&filter);
        QCOMPARE(handler.channel(), -1);
        handler.setChannel(1);
        uint8_t byte = 0;
        // The callback has no channel argument, so the handler must add the one set earlier. The
        // recorded address is compared with that of byte to show that the buffer is passed on and
        // not copied.
        handler.bufferCB(0.5, &byte, 1);
        QCOMPARE(filter.channel, 1);
        QCOMPARE(filter.time, 0.5);
        QCOMPARE(filter.buffer, &byte);
        QCOMPARE(filter.length, 1);
        handler.skippedCB(0.75);
        QCOMPARE(filter.skippedTime, 0.75);
        SampleHandler orphan(nullptr);
        orphan.bufferCB(0.0, &byte, 1); // no target: nothing happens
        orphan.skippedCB(0.0);
    }

    void neutralAdjustmentPassesFrames()
    {
        FrameAdjuster adjuster;
        std::vector<uint8_t> frame = randomFrame(4 * 2 * 2, 1);
        const std::vector<uint8_t> original = frame;
        // Neutral means brightness 0 and contrast 100. Even over several frames, where alternation
        // would otherwise replace one, the bytes must stay as they are and no frame may be saved.
        for (int i = 0; i < 3; ++i) {
            adjuster.process(0, i * 0.033, frame.data(), int(frame.size()), QSize(4, 2));
            QVERIFY(frame == original);
            QVERIFY(!adjuster.hasSavedFrame(0));
        }
        // Switching back to neutral frees the saved frame.
        adjuster.setAdjustment(10, 100);
        adjuster.process(0, 0.0, frame.data(), int(frame.size()), QSize(4, 2));
        QVERIFY(adjuster.hasSavedFrame(0));
        adjuster.setAdjustment(0, 100);
        adjuster.process(0, 0.1, frame.data(), int(frame.size()), QSize(4, 2));
        QVERIFY(!adjuster.hasSavedFrame(0));
        QVERIFY(!adjuster.alternate(0));
        adjuster.process(0, 0.1, nullptr, 16, QSize(4, 2)); // ignored
    }

    // Frame by frame: A = adjusted in place, R = replaced by the last
    // adjusted, S = went by without reaching the adjuster (I420).
    void alternation_data()
    {
        QTest::addColumn<double>("firstTime");
        QTest::addColumn<QString>("pattern");
        // A frame at time 0 is followed at once by a replaced one. A start at a later time adjusts
        // two frames before the first replacement, and a skipped frame leads to the same double
        // start.
        QTest::newRow("from the first frame") << 0.0 << "ARARAR";
        QTest::newRow("after a seek") << 1.5 << "AARARA";
        QTest::newRow("a skipped frame restarts") << 0.0 << "ARASAARA";
    }
    void alternation()
    {
        QFETCH(double, firstTime);
        QFETCH(QString, pattern);
        FrameAdjuster adjuster;
        adjuster.setAdjustment(20, 150);
        const QSize size(8, 2);
        const int length = size.width() * size.height() * 2;
        std::vector<uint8_t> lastAdjusted;
        for (int i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == 'S') {
                // Only the channel's alternation is told about the frame. Its index still counts,
                // so the times of later frames keep their gap.
                adjuster.skip(1);
                continue;
            }
            std::vector<uint8_t> frame = randomFrame(length, quint32(100 + i));
            std::vector<uint8_t> adjusted = frame;
            // The expected bytes are worked out from a copy before process runs, since process
            // changes the frame in place.
            adjustYuy2(adjusted.data(), length, 20, 150);
            adjuster.process(1, firstTime + i / 30.0, frame.data(), length, size);
            if (pattern[i] == 'A') {
                QVERIFY2(frame == adjusted, qPrintable(QString("frame %1").arg(i)));
                lastAdjusted = adjusted;
            } else {
                // A replaced frame must equal the most recent adjusted one, not the first. In
                // AARARA, frame 2 has to hold the adjusted bytes of frame 1.
                QVERIFY2(frame == lastAdjusted, qPrintable(QString("frame %1").arg(i)));
            }
        }
        QVERIFY(adjuster.hasSavedFrame(1));
        QVERIFY(!adjuster.hasSavedFrame(0)); // channels keep apart
    }

    void newSizeAtTimeZeroRemakesSavedFrame()
    {
        FrameAdjuster adjuster;
        adjuster.setAdjustment(0, 200);
        std::vector<uint8_t> small = randomFrame(16, 3), large = randomFrame(64, 4);
        // Both calls come at time 0.0 on the same channel, so the second frame differs only in its
        // size and length: 4 x 2 x 2 = 16 bytes, then 8 x 4 x 2 = 64.
        adjuster.process(0, 0.0, small.data(), 16, QSize(4, 2));
        QCOMPARE(adjuster.savedFrameSize(0), QSize(4, 2));
        // A larger frame of a new clip: the old, shorter saved frame is not
        // copied over it (copies move the smaller length), it is remade.
        adjuster.process(0, 0.0, large.data(), 64, QSize(8, 4));
        QCOMPARE(adjuster.savedFrameSize(0), QSize(8, 4));
        QVERIFY(adjuster.alternate(0));
    }

    void layoutFromFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("mp4");
        // The rows pin down the match: it is case-sensitive, looks at the file name and not the
        // directories, needs something before .mp4, and accepts it in the middle of the name as
        // well as at the end.
        QTest::newRow("mp4") << "/card/REC_2013_03_25_14_05_09.mp4" << true;
        QTest::newRow("upper case") << "/card/REC.MP4" << false;
        QTest::newRow("starts with .mp4") << "/a.mp4/.mp4" << false;
        QTest::newRow("avi") << "/card/clip.avi" << false;
        QTest::newRow("inside the name") << "/card/x.mp4.avi" << true;
    }
    void layoutFromFileName()
    {
        QFETCH(QString, path);
        QFETCH(bool, mp4);
        QCOMPARE(ClipGraphBuilder::isMp4Layout(path), mp4);
    }

    // With I420 allowed the grabber takes what a 4:2:0 decoder gives
    // (NV12 repacked cheaply), and YUY2 from a 4:2:2 one, whose chroma rows
    // I420 would halve.
    void grabberLayoutFollowsTheSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("planar");
        QTest::addColumn<QString>("passed");
        QTest::newRow("I420") << "I420" << true << "I420";
        QTest::newRow("NV12") << "NV12" << true << "I420";
        QTest::newRow("4:2:2") << "Y42B" << true << "YUY2";
        QTest::newRow("I420, YUY2 asked") << "I420" << false << "YUY2";
    }
    void grabberLayoutFollowsTheSource()
    {
        QFETCH(QString, source);
        QFETCH(bool, planar);
        QFETCH(QString, passed);
        gst_init(nullptr, nullptr);
        GstRef<GstPipeline> pipeline = GstRef<GstPipeline>::sink(GST_PIPELINE(gst_pipeline_new(nullptr)));
        ElementRef test = makeElement("videotestsrc"), filter = makeElement("capsfilter"),
                   convert = makeElement("videoconvert"), sink = makeElement("fakesink");
        SampleGrabber grabber(planar);
        const QByteArray description =
            "video/x-raw,width=64,height=32,colorimetry=bt601,format=" + source.toLatin1();
        CapsRef caps(gst_caps_from_string(description.constData()));
        // One frame and then the end of the stream, which is what lets the wait on the bus finish.
        g_object_set(test.get(), "num-buffers", 1, nullptr);
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
        grabber.setSourceCaps(caps.get()); // as the decoder's colour probe tells it
        for (GstElement* e : {test.get(), filter.get(), convert.get(), grabber.element(), sink.get()})
            gst_bin_add(GST_BIN(pipeline.get()), e); // the bin takes a reference of its own
        // Elements can be linked only once they share a parent, so this follows the loop that adds
        // them to the pipeline. The converter sits before the grabber to supply whichever layout
        // the grabber accepts.
        QVERIFY(gst_element_link_many(test.get(), filter.get(), convert.get(), grabber.element(), sink.get(), nullptr));
        gst_element_set_state(GST_ELEMENT(pipeline.get()), GST_STATE_PLAYING);
        BusRef bus(gst_pipeline_get_bus(pipeline.get()));
        // Other messages are dropped while waiting. A timeout gives null, so the check below fails
        // for a stalled pipeline as well as for an error.
        MessageRef end(gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND,
                                                  GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        QVERIFY(end && GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_EOS);
        QCOMPARE(QString(gst_video_format_to_string(grabber.connectedFormat())), passed);
        QVERIFY(grabber.currentBuffer());
        gst_element_set_state(GST_ELEMENT(pipeline.get()), GST_STATE_NULL);
    }

    void pinsByName()
    {
        gst_init(nullptr, nullptr);
        // A bin with pads named as a demuxer might name them.
        ElementRef bin = ElementRef::sink(gst_bin_new(nullptr));
        // Only the names matter here, so ghost pads without targets are enough. VIDEO_0 and
        // video_1 count as video, so case is ignored, while videox and video_ do not because no
        // number follows an underscore.
        for (const char* name : {"VIDEO_0", "audio_0", "video_1", "videox", "video_", "subtitle_0"})
            gst_element_add_pad(bin.get(), gst_ghost_pad_new_no_target(name, GST_PAD_SRC));
        QCOMPARE(ClipGraphBuilder::countPins(bin.get(), "video"), 2);
        QCOMPARE(ClipGraphBuilder::countPins(bin.get(), "audio"), 1);
        QCOMPARE(ClipGraphBuilder::countPins(bin.get(), "sink"), 0);
        // The index counts matching pads from 0, so 1 is the second video pad. An index past the
        // last match, or a null bin, must give an empty reference.
        PadRef second = ClipGraphBuilder::findPin(bin.get(), "video", 1);
        QVERIFY(second);
        QCOMPARE(QByteArray(GST_PAD_NAME(second.get())), QByteArray("video_1"));
        QVERIFY(!ClipGraphBuilder::findPin(bin.get(), "video", 2));
        QVERIFY(!ClipGraphBuilder::findPin(nullptr, "video", 0));
    }
};

// QImage and QColor work in plain memory, so no GUI application or display is needed to run these
// checks.
QTEST_GUILESS_MAIN(TestFrameRoutines)
#include "test_frame_routines.moc"
