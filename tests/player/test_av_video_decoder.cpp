// The H.264 / H.265 decoder element of our own, through the Player on clips
// ffmpeg makes: at every offered speed with frame threads, on damaged
// streams against ffmpeg's decode, and on pictures it does not give out.
#include "clip_paths.h"
#include "ffmpeg_reference.h"
#include "pipeline_elements.h"

#include "clips/clip.h"
#include "player/av_video_decoder.h"
#include "player/h264_sps.h"
#include "player/player.h"
#include "player/sample_filter.h"
#include "player/sample_handler.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

namespace {

// The speeds the viewer offers.
const double Speeds[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0, 8.0};

// The frame a numbered picture shows (luma 16 + 3n, see make_clips.sh).
int frameNumber(const QImage& image)
{
    if (image.isNull())
        return -1;
    const int r = qRed(image.pixel(image.width() / 2, image.height() / 2));
    return qRound(r * 219.0 / 255.0 / 3.0);
}

// The factory of the pipeline's video decoder.
QString videoDecoderOf(const Player& player)
{
    return decoderFactoryOf(player, GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
}

// The codec_data of a clip's first video track, as the demuxer hands it on.
QByteArray codecDataOf(const QString& path)
{
    const QByteArray description = "filesrc location=\"" + QFile::encodeName(path) + "\" ! qtdemux ! fakesink name=sink";
    GstElement* pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return QByteArray();
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    QByteArray bytes;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data");
        if (value && G_VALUE_HOLDS(value, GST_TYPE_BUFFER)) {
            GstBuffer* buffer = gst_value_get_buffer(value);
            bytes.resize(int(gst_buffer_get_size(buffer)));
            gst_buffer_extract(buffer, 0, bytes.data(), size_t(bytes.size()));
        }
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return bytes;
}

// ffprobe's report of each frame of a clip's first video track: the
// entries asked for, as text, one line per frame.
QStringList ffprobeFrames(const QString& path, const QString& entries, const QStringList& options = {})
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), options + QStringList{"-v", "error", "-select_streams", "v:0",
                                                                   "-show_entries", "frame=" + entries, "-of",
                                                                   "csv=p=0", path});
    if (!ffprobe.waitForFinished(60000))
        return {};
    QStringList lines = QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n');
    // (A line per frame; side data may follow on it.)
    QStringList frames;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            frames << line.trimmed();
    }
    return frames;
}

// A frame handler that takes its time, as on a machine too slow for the
// speed asked: the pictures reach the screen late.
class SlowFilter : public SampleFilter {
public:
    void sampleReceived(int, double, uint8_t*, int) override { QThread::msleep(40); }
    void sampleSkipped(int, double) override { QThread::msleep(40); }
};

// Counts the buffers that pass a pad since the last flush (seek), while it
// is there.
class BufferCount {
public:
    explicit BufferCount(GstElement* element, const char* pad)
        : pad(gst_element_get_static_pad(element, pad))
    {
        id = gst_pad_add_probe(
            this->pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* count = static_cast<std::atomic<int>*>(data);
                if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER))
                    *count = 0; // (a flush's start or stop)
                else
                    ++*count;
                return GST_PAD_PROBE_OK;
            },
            &count, nullptr);
    }
    ~BufferCount()
    {
        gst_pad_remove_probe(pad, id);
        gst_object_unref(pad);
    }
    int value() const { return count; }

private:
    GstPad* pad;
    gulong id = 0;
    std::atomic<int> count{0};
};

// A copy of a clip with `length` bytes at `offset` into some of its video
// packets zeroed or flipped, as bad sectors or a cut write leave them; the
// index (at the end) stays whole. False when it could not be made.
bool damagedCopy(const QString& from, const QString& to, bool flip, int offset, int length, const QList<int>& packets)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=pos,size", "-of", "compact=p=0", from});
    QFile in(from);
    if (!ffprobe.waitForFinished(20000) || !in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    QList<QPair<qint64, qint64>> places; // position, size
    for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        qint64 pos = -1, size = -1;
        for (const QString& field : line.trimmed().split('|')) {
            if (field.startsWith("pos="))
                pos = field.mid(4).toLongLong();
            else if (field.startsWith("size="))
                size = field.mid(5).toLongLong();
        }
        places.append({pos, size});
    }
    for (int packet : packets) {
        if (packet >= places.size() || places[packet].first < 0 || offset + length > places[packet].second)
            return false;
        for (qint64 at = places[packet].first + offset; at < places[packet].first + offset + length; ++at)
            bytes[at] = flip ? char(~bytes[at]) : '\0';
    }
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// How many pictures of ffmpeg's decode (one thread) come later than every
// picture before them: what a player shows, as it never goes back in time.
int ffmpegPicturesInOrder(const QString& path)
{
    int count = 0;
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const QString& frame : ffprobeFrames(path, "pts", {"-threads", "1"})) {
        bool timed = false;
        const qint64 pts = frame.split(',').value(0).toLongLong(&timed);
        if (timed && pts > latest) {
            ++count;
            latest = pts;
        }
    }
    return count;
}

// The times of the frames the player hands on, in their order.
class FrameTimes : public SampleFilter {
public:
    void sampleReceived(int, double time, uint8_t*, int) override { add(time); }
    void sampleSkipped(int, double time) override { add(time); }
    QVector<double> taken()
    {
        std::lock_guard<std::mutex> l(lock);
        return times;
    }

private:
    void add(double time)
    {
        std::lock_guard<std::mutex> l(lock);
        times.append(time);
    }
    std::mutex lock;
    QVector<double> times;
};

} // namespace

class TestAvVideoDecoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY2(QFile::exists(clipPath("frame_numbers_1440p.mp4")), "clips fixture missing");
    }

    // Above 1080p the decoder runs a frame thread per core and gives its
    // first picture only after as many packets: at every speed the queues
    // before it hold enough for that, so seeks settle on the frame sought
    // and the clip plays on.
    void everySpeedSettlesWithFrameThreads_data()
    {
        QTest::addColumn<double>("speed");
        for (double speed : Speeds)
            QTest::addRow("%gx", speed) << speed;
    }
    void everySpeedSettlesWithFrameThreads()
    {
        QFETCH(double, speed);
        Clip clip(QFileInfo(clipPath("frame_numbers_1440p.mp4")));
        Player player;
        QVERIFY(player.open(&clip, nullptr, nullptr));
        QCOMPARE(player.channelSize(0), QSize(2560, 1440));
        QCOMPARE(videoDecoderOf(player), QString(AvVideoDecoderName));
        QCOMPARE(player.setRate(speed), 0);
        QVERIFY(player.pause());
        for (const int frame : {30, 45, 12}) {
            QVERIFY(player.seekMs(frame * 1000 / 30 + 5));
            QCOMPARE(frameNumber(*player.picture(0, true)), frame);
        }
        // It plays on: new pictures, or (fast, where late ones are dropped)
        // to the end.
        QSignalSpy ended(&player, &Player::endOfStream);
        VideoRenderer* renderer = player.renderer(0);
        const int shown = renderer->presentedCount();
        QVERIFY(player.run());
        QTRY_VERIFY_WITH_TIMEOUT(renderer->presentedCount() > shown + 3 || ended.count() > 0, 10000);
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(1500 + 5));
        QCOMPARE(frameNumber(*player.picture(0, true)), 45);
    }

    // Clips with a few pictures damaged play every picture ffmpeg decodes
    // from them that comes later than those before it, in order, with one
    // decoding thread and with frame threads (above 1080p); the pictures
    // after the damage are not lost nor stamped with an earlier one's time.
    void damagedClipsKeepEveryGoodPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("frameThreads");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        for (const char* codec : {"h264", "h265"}) {
            for (const bool large : {false, true}) {
                const QString name = QString("whole_%1_%2.mp4").arg(codec, large ? "2048x1152" : "640x360");
                const char* threads = large ? "frame threads" : "one thread";
                // Each in a NAL unit's length and header, or its slice data.
                QTest::addRow("%s, %s, zeroed", codec, threads) << name << large << false << 0 << 16;
                QTest::addRow("%s, %s, flipped", codec, threads) << name << large << true << 8 << 16;
            }
        }
    }
    void damagedClipsKeepEveryGoodPicture()
    {
        QFETCH(QString, name);
        QFETCH(bool, frameThreads);
        QFETCH(bool, flip);
        QFETCH(int, offset);
        QFETCH(int, length);
        QTemporaryDir folder;
        const QString path = folder.filePath("damaged.mp4");
        QVERIFY(damagedCopy(clipPath(name), path, flip, offset, length, {7, 19, 37}));
        const int expected = ffmpegPicturesInOrder(path);
        QVERIFY2(expected > 0 && expected < ffmpegPicturesInOrder(clipPath(name)), "the damage costs pictures");

        FrameTimes times;
        SampleHandler handler(&times);
        handler.setChannel(0);
        SampleHandler* const handlers[2] = {&handler, nullptr};
        Clip clip{QFileInfo(path)};
        Player player;
        QSignalSpy ended(&player, &Player::endOfStream);
        QSignalSpy failed(&player, &Player::playbackFailed);
        QVERIFY(player.open(&clip, handlers, nullptr));
        GstElement* decoder
            = pipelineElementOfType(player, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
        QVERIFY(decoder);
        QCOMPARE(QString(GST_OBJECT_NAME(gst_element_get_factory(decoder))), QString(AvVideoDecoderName));
        int threads = -1;
        g_object_get(decoder, "max-threads", &threads, nullptr);
        gst_object_unref(decoder);
        QCOMPARE(threads == 0, frameThreads); // 0: one per core
        QVERIFY(player.run());
        QVERIFY(ended.wait(20000));
        QCOMPARE(failed.count(), 0);
        const QVector<double> shown = times.taken();
        QCOMPARE(int(shown.size()), expected);
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY2(shown[i] > shown[i - 1], qPrintable(QString("frame %1 at %2 s after %3 s").arg(i).arg(shown[i]).arg(shown[i - 1])));
    }

    // Pictures our element has no layout for (RGB, 12 bits) go to the next
    // decoder, gst-libav's, and the converter after it: the clip plays and
    // shows what ffmpeg decodes. Formats it has stay with it.
    void otherFormatsGoToTheNextDecoder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("decoder");
        QTest::newRow("h264 gbr") << "gbr_h264.mp4" << "avdec_h264";
        QTest::newRow("h265 gbr") << "gbr_h265.mp4" << "avdec_h265";
        QTest::newRow("h265 12 bits") << "twelve_bits.mp4" << "avdec_h265";
        QTest::newRow("h264 10 bits") << "colours_10bit.mp4" << AvVideoDecoderName;
        QTest::newRow("h265 8 bits") << "colours_hevc.mp4" << AvVideoDecoderName;
    }
    void otherFormatsGoToTheNextDecoder()
    {
        QFETCH(QString, name);
        QFETCH(QString, decoder);
        const QString path = clipPath(name);
        Clip clip{QFileInfo(path)};
        Player player;
        QSignalSpy failed(&player, &Player::playbackFailed);
        QVERIFY(player.open(&clip, nullptr, nullptr));
        QCOMPARE(videoDecoderOf(player), decoder);
        const QSize size = player.channelSize(0);
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(500));
        const QImage shown = *player.picture(0, true);
        QCOMPARE(shown.size(), size);
        const double difference = worstChannelDifference(shown, ffmpegFrame(path, 0.5, size));
        // (Deeper or RGB pictures pass the converter's dithering on their way
        // to 8-bit YUV.)
        QVERIFY2(difference <= 4, qPrintable(QString::number(difference)));
        const int seen = player.renderer(0)->presentedCount();
        QVERIFY(player.run());
        QTRY_VERIFY(player.renderer(0)->presentedCount() > seen + 5);
        QCOMPARE(failed.count(), 0);
    }

    // Pictures of two fields are announced so (the stream as one of mixed
    // pictures, each buffer flagged as libavcodec decodes it), and the
    // chroma siting the stream tells is passed on.
    void picturesTellTheirFieldsAndChromaSiting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("site");
        QTest::newRow("h264 mbaff, top-left chroma") << "interlaced_h264.mp4" << "mixed" << "cosited";
        QTest::newRow("h264 progressive, left chroma") << "odd_width.mp4" << "progressive" << "mpeg2";
        QTest::newRow("h265 progressive, centred chroma") << "chroma_centre_h265.mp4" << "progressive" << "jpeg";
    }
    void picturesTellTheirFieldsAndChromaSiting()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QString, site);
        const QString path = clipPath(name);
        Clip clip{QFileInfo(path)};
        Player player;
        QSignalSpy ended(&player, &Player::endOfStream);
        QVERIFY(player.open(&clip, nullptr, nullptr));
        QCOMPARE(videoDecoderOf(player), QString(AvVideoDecoderName));
        GstElement* decoder
            = pipelineElementOfType(player, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
        GstPad* decoded = gst_element_get_static_pad(decoder, "src");
        // Each picture by its time (the preroll may pass one twice).
        struct Fields {
            std::mutex lock;
            std::set<GstClockTime> pictures, interlaced, topFirst;
        } fields;
        auto onPicture = [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* f = static_cast<Fields*>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            std::lock_guard<std::mutex> l(f->lock);
            f->pictures.insert(GST_BUFFER_PTS(buffer));
            if (GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED))
                f->interlaced.insert(GST_BUFFER_PTS(buffer));
            if (GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_TFF))
                f->topFirst.insert(GST_BUFFER_PTS(buffer));
            return GST_PAD_PROBE_OK;
        };
        const gulong probe = gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, onPicture, &fields, nullptr);
        // From the first picture on (the open prerolled it before the probe).
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(0));
        QVERIFY(player.run());
        QVERIFY(ended.wait(10000));
        gst_pad_remove_probe(decoded, probe);
        GstCaps* caps = gst_pad_get_current_caps(decoded);
        QVERIFY(caps);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        const QString shownMode = QString::fromUtf8(gst_structure_get_string(s, "interlace-mode"));
        const QString shownSite = QString::fromUtf8(gst_structure_get_string(s, "chroma-site"));
        gst_caps_unref(caps);
        gst_object_unref(decoded);
        gst_object_unref(decoder);
        QCOMPARE(shownMode, mode);
        QCOMPARE(shownSite, site);

        int interlaced = 0, topFirst = 0;
        const QStringList frames = ffprobeFrames(path, "interlaced_frame,top_field_first");
        for (const QString& frame : frames) {
            const QStringList values = frame.split(',');
            interlaced += values.value(0) == "1" ? 1 : 0;
            topFirst += values.value(0) == "1" && values.value(1) == "1" ? 1 : 0;
        }
        std::lock_guard<std::mutex> l(fields.lock);
        QCOMPARE(int(fields.pictures.size()), int(frames.size()));
        QCOMPARE(int(fields.interlaced.size()), interlaced);
        QCOMPARE(int(fields.topFirst.size()), topFirst);
        QCOMPARE(interlaced > 0, mode == "mixed");
    }

    // Above 1x, with the pictures coming late to the screen, the decoder
    // skips those no other picture refers to before decoding them (as
    // gst-libav does; the base class would drop them only once decoded); at
    // 1x it decodes and gives out them all.
    void latePicturesAreSkippedBeforeDecoding_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("skips");
        QTest::newRow("1x") << 1.0 << false;
        QTest::newRow("2x") << 2.0 << true;
    }
    void latePicturesAreSkippedBeforeDecoding()
    {
        QFETCH(double, speed);
        QFETCH(bool, skips);
        Clip clip{QFileInfo(clipPath("frame_numbers.mp4"))}; // with B-frames
        SlowFilter slow;
        SampleHandler handler(&slow);
        handler.setChannel(0);
        SampleHandler* const handlers[2] = {&handler, nullptr};
        Player player;
        QSignalSpy ended(&player, &Player::endOfStream);
        QVERIFY(player.open(&clip, handlers, nullptr));
        QCOMPARE(videoDecoderOf(player), QString(AvVideoDecoderName));
        QCOMPARE(player.setRate(speed), 0);
        QVERIFY(player.pause());
        GstElement* decoder
            = pipelineElementOfType(player, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
        QVERIFY(g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "late-skipped"));
        guint64 skipped = 0;
        {
            BufferCount packets(decoder, "sink"), pictures(decoder, "src");
            QVERIFY(player.seekMs(0)); // counted from the first packet on
            QVERIFY(player.run());
            QVERIFY(ended.wait(20000));
            g_object_get(decoder, "late-skipped", &skipped, nullptr);
            QVERIFY(packets.value() >= 55);
            if (!skips)
                QCOMPARE(pictures.value(), packets.value());
            QVERIFY(skipped <= guint64(packets.value() - pictures.value()));
        }
        gst_object_unref(decoder);
        QCOMPARE(skipped > 0, skips);
    }

    // The H.264 SPS reader that makes that choice, on the set-up data of
    // real clips; cut anywhere or with any byte flipped, a record is read
    // without reading past it (the sanitizer build checks), or refused.
    void spsReaderReadsTheSampleFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("chroma");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("rgb");
        QTest::newRow("4:2:0, 8 bits") << "one_track.mp4" << 1 << 8 << false;
        QTest::newRow("4:2:0, 10 bits") << "colours_10bit.mp4" << 1 << 10 << false;
        QTest::newRow("gbr") << "gbr_h264.mp4" << 3 << 8 << true;
    }
    void spsReaderReadsTheSampleFormat()
    {
        QFETCH(QString, name);
        QFETCH(int, chroma);
        QFETCH(int, bits);
        QFETCH(bool, rgb);
        QByteArray record = codecDataOf(clipPath(name));
        QVERIFY(!record.isEmpty());
        auto read = [](const QByteArray& bytes, H264SampleFormat* f) {
            return readAvcSampleFormat(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), f);
        };
        H264SampleFormat format;
        QVERIFY(read(record, &format));
        QCOMPARE(format.chromaFormat, chroma);
        QCOMPARE(format.lumaBits, bits);
        QCOMPARE(format.chromaBits, bits);
        QCOMPARE(format.matrix == 0, rgb);
        for (int size = 0; size < record.size(); ++size) {
            H264SampleFormat cut;
            read(record.left(size), &cut);
        }
        for (int at = 0; at < record.size(); ++at) {
            QByteArray flipped = record;
            flipped[at] = char(~flipped[at]);
            H264SampleFormat broken;
            read(flipped, &broken);
        }
    }
};

QTEST_GUILESS_MAIN(TestAvVideoDecoder)
#include "test_av_video_decoder.moc"
