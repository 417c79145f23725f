// The sound decoder of our own against ffmpeg's decode of the same streams:
// through the Player (the sink writes what it is handed), and as a plain
// element for what the Player does not open (ADTS) or cannot be asked
// (buffers of a damaged stream).
#include "clip_paths.h"
#include "pipeline_elements.h"
#include "clips/clip.h"
#include "player/av_audio_decoder.h"
#include "player/player.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cmath>

namespace {

QVector<float> floatsOf(const QByteArray& bytes)
{
    QVector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// ffmpeg's decode of the first sound track, interleaved F32.
QVector<float> ffmpegSound(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a:0", "-f",
                                            "f32le", "-c:a", "pcm_f32le", "-"});
    if (!ffmpeg.waitForFinished(20000))
        return {};
    return floatsOf(ffmpeg.readAllStandardOutput());
}

double meanDifference(const float* a, const float* b, qsizetype n)
{
    double sum = 0.0;
    for (qsizetype i = 0; i < n; ++i)
        sum += std::fabs(double(a[i]) - b[i]);
    return n > 0 ? sum / n : 1e9;
}

// The factory of the pipeline's sound decoder.
QString soundDecoderOf(const Player& player)
{
    return decoderFactoryOf(player, GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO);
}

// A plain pipeline's decoded sound: interleaved F32 with each buffer's
// time, and whether it ended (EOS, not an error) within 10 s.
struct Decoded {
    QVector<float> samples;
    QVector<QPair<GstClockTime, qsizetype>> starts; // buffer's stream time, its first sample's index
    int channels = 0;
    int rate = 0;
    bool ended = false;
};

// The source is the description's, or an "in" appsrc handed `feed` in
// chunks that do not end on frames, as a demuxer of an unframed stream
// hands them on.
Decoded decodeWithElement(const QString& description, const QByteArray& feed = {},
                          GstClockTime seekTo = GST_CLOCK_TIME_NONE)
{
    Decoded d;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        (description + QStringLiteral(" ! %1 ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=out sync=false")
                           .arg(QLatin1String(AvAudioDecoderName)))
            .toUtf8()
            .constData(),
        &error);
    if (!pipeline) {
        qWarning("%s", error ? error->message : "no pipeline");
        g_clear_error(&error);
        return d;
    }
    GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "out"));
    if (GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in")) {
        constexpr qsizetype Chunk = 4000;
        for (qsizetype at = 0; at < feed.size(); at += Chunk) {
            GstBuffer* chunk = gst_buffer_new_memdup(feed.constData() + at, std::min(Chunk, feed.size() - at));
            GST_BUFFER_PTS(chunk) = at == 0 ? 0 : GST_CLOCK_TIME_NONE;
            gst_app_src_push_buffer(GST_APP_SRC(in), chunk);
        }
        gst_app_src_end_of_stream(GST_APP_SRC(in));
        gst_object_unref(in);
    }
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS
        && GST_CLOCK_TIME_IS_VALID(seekTo)) {
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                seekTo);
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink, 10 * GST_SECOND)) {
        GstAudioInfo info;
        if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))) {
            d.channels = GST_AUDIO_INFO_CHANNELS(&info);
            d.rate = GST_AUDIO_INFO_RATE(&info);
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        d.starts.append({gst_segment_to_stream_time(gst_sample_get_segment(sample), GST_FORMAT_TIME,
                                                    GST_BUFFER_PTS(buffer)),
                         d.samples.size()});
        const gsize size = gst_buffer_get_size(buffer);
        d.samples.resize(d.samples.size() + size / sizeof(float));
        gst_buffer_extract(buffer, 0, d.samples.data() + d.samples.size() - size / sizeof(float), size);
        gst_sample_unref(sample);
    }
    d.ended = gst_app_sink_is_eos(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return d;
}

QString launchPath(const QString& path)
{
    return QStringLiteral("filesrc location=\"%1\"").arg(path);
}

const QString AdtsSource = QStringLiteral("appsrc name=in format=time caps=audio/mpeg,mpegversion=4,stream-format=adts");

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAvAudioDecoder : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY(registerAvAudioDecoder());
    }

    // Played to the end through the Player, from the start or after a seek:
    // our decoder is the one chosen, the sound is ffmpeg's within rounding,
    // and the last frames are there (the end lines up with ffmpeg's).
    void playedSoundIsFfmpegs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fromMs");
        QTest::addColumn<int>("frameSamples");
        QTest::newRow("aac in mp4") << "frame_numbers.mp4" << 0 << 1024;
        QTest::newRow("aac in mp4 after a seek") << "frame_numbers.mp4" << 1000 << 1024;
        QTest::newRow("mp3 in avi") << "mjpeg_mp3.avi" << 0 << 1152;
        QTest::newRow("mp3 in avi after a seek") << "mjpeg_mp3.avi" << 1000 << 1152;
    }
    void playedSoundIsFfmpegs()
    {
        QFETCH(QString, name);
        QFETCH(int, fromMs);
        QFETCH(int, frameSamples);
        const QString out = dir.filePath(QStringLiteral("%1-%2.f32").arg(name).arg(fromMs));
        qputenv("QB731_AUDIO_SINK", QByteArray("audioconvert ! audio/x-raw,format=F32LE ! filesink location=")
                                        + QFile::encodeName(out));
        Clip clip{QFileInfo(clipPath(name))};
        {
            Player player;
            QSignalSpy ended(&player, &Player::endOfStream);
            QVERIFY(player.open(&clip, nullptr, nullptr));
            QCOMPARE(soundDecoderOf(player), QString::fromLatin1(AvAudioDecoderName));
            if (fromMs > 0)
                QVERIFY(player.seekMs(fromMs));
            QVERIFY(player.run());
            QVERIFY(ended.wait(10000));
            player.close();
        }
        const QVector<float> played = floatsOf(fileBytes(out));
        const QVector<float> reference = ffmpegSound(clipPath(name));
        QVERIFY(!reference.isEmpty());
        const int channels = 2 - (name == "frame_numbers.mp4");
        const int rate = name == "frame_numbers.mp4" ? 48000 : 44100;
        const qsizetype expected = reference.size() - qsizetype(fromMs) * rate / 1000 * channels;
        QVERIFY2(std::abs(played.size() - expected) <= frameSamples * channels,
                 qPrintable(QStringLiteral("%1 samples, ffmpeg %2").arg(played.size()).arg(expected)));
        // After a seek the first frames lack what precedes them.
        const qsizetype skip = fromMs > 0 ? 3 * frameSamples * channels : 0;
        const qsizetype start = qsizetype(fromMs) * rate / 1000 * channels + skip;
        const qsizetype n = std::min(played.size() - skip, reference.size() - start);
        QVERIFY(n > rate / 2);
        const double difference = meanDifference(played.constData() + skip, reference.constData() + start, n);
        QVERIFY2(difference < 1e-4, qPrintable(QString::number(difference)));
    }

    // ADTS read in arbitrary chunks: two distinct channels, in order, to the
    // last frame; and after a seek the buffers' times say which samples they hold.
    void adtsIsFfmpegs()
    {
        const QString path = clipPath(QStringLiteral("stereo.aac"));
        const QVector<float> reference = ffmpegSound(path);
        QVERIFY(!reference.isEmpty());
        const Decoded all = decodeWithElement(AdtsSource, fileBytes(path));
        QVERIFY(all.ended);
        QCOMPARE(all.channels, 2);
        QCOMPARE(all.rate, 44100);
        QVERIFY2(std::abs(all.samples.size() - reference.size()) <= 1024 * 2,
                 qPrintable(QStringLiteral("%1 samples, ffmpeg %2").arg(all.samples.size()).arg(reference.size())));
        const qsizetype n = std::min(all.samples.size(), reference.size());
        const double difference = meanDifference(all.samples.constData(), reference.constData(), n);
        QVERIFY2(difference < 1e-4, qPrintable(QString::number(difference)));

        const QString mp4 = clipPath(QStringLiteral("one_track.mp4"));
        const QVector<float> mono = ffmpegSound(mp4);
        const Decoded tail = decodeWithElement(launchPath(mp4) + QStringLiteral(" ! qtdemux"), {}, 3 * GST_SECOND);
        QVERIFY(tail.ended);
        QVERIFY(tail.starts.size() > 10);
        // Past the frames the seek left without their predecessors.
        const auto [time, first] = tail.starts[3];
        QVERIFY(GST_CLOCK_TIME_IS_VALID(time) && time >= 3 * GST_SECOND);
        const qsizetype at = qsizetype(gst_util_uint64_scale_round(time, 48000, GST_SECOND));
        const qsizetype count = tail.samples.size() - first;
        QVERIFY(at + count <= mono.size() + 1024);
        const qsizetype m = std::min(count, mono.size() - at);
        QVERIFY(m > 24000);
        const double tailDifference = meanDifference(tail.samples.constData() + first, mono.constData() + at, m);
        QVERIFY2(tailDifference < 1e-4, qPrintable(QString::number(tailDifference)));
    }

    // Damaged data is dropped: the stream still ends, with the sound around
    // the damage.
    void damagedStreamEnds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source"); // empty: the file, read by filesrc
        QTest::addColumn<QString>("parse");
        QTest::newRow("raw aac in mp4") << "one_track.mp4" << QString() << " ! qtdemux";
        QTest::newRow("mp3 in avi") << "mjpeg_mp3.avi" << QString() << " ! avidemux";
        QTest::newRow("adts") << "stereo.aac" << AdtsSource << "";
    }
    void damagedStreamEnds()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, parse);
        QByteArray bytes = fileBytes(clipPath(name));
        QVERIFY(!bytes.isEmpty());
        // Seeded noise over the middle fifth: the index (at the end of an
        // MP4 or AVI) stays whole.
        quint32 seed = 731;
        for (qsizetype i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bytes[i] = char(seed >> 24);
        }
        if (source.isEmpty()) {
            const QString damaged = dir.filePath(QStringLiteral("damaged-") + name);
            QFile out(damaged);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();
            source = launchPath(damaged);
        }
        const Decoded d = decodeWithElement(source + parse, bytes);
        QVERIFY(d.ended);
        QVERIFY(!d.samples.isEmpty());
    }
};

QTEST_MAIN(TestAvAudioDecoder)
#include "test_av_audio_decoder.moc"
