// A timelapse as qb731-export writes it, read back by ffprobe and ffmpeg:
// its length, which source pictures it kept, and the overlay of each.
#include "export_clips.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09

// The pictures of a video track as 8-bit grey, picked by number (all when
// `pick` is empty), each width * height bytes.
QVector<QByteArray> greyFrames(const QString& file, QSize size, const QList<int>& pick = {})
{
    QStringList filter;
    if (!pick.isEmpty()) {
        QStringList terms;
        for (int n : pick)
            terms << QStringLiteral("eq(n\\,%1)").arg(n);
        filter << QStringLiteral("select='%1'").arg(terms.join(QLatin1Char('+')));
    }
    filter << QStringLiteral("format=gray");
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-map", "0:v:0", "-vf",
                                                              filter.join(QLatin1Char(',')), "-vsync", "0", "-f",
                                                              "rawvideo", "-"});
    QVector<QByteArray> frames;
    const qsizetype bytes = qsizetype(size.width()) * size.height();
    for (qsizetype at = 0; at + bytes <= raw.size(); at += bytes)
        frames.append(raw.mid(at, bytes));
    return frames;
}

// frame_bits clips: picture n shows n in binary as nine blocks across.
int frameBits(const QByteArray& grey, int width)
{
    int n = 0;
    for (int bit = 0; bit < 9; ++bit) {
        if (quint8(grey[int((bit + 0.5) * width / 9) + 4 * width]) > 128) // row 4: above the overlay's text
            n |= 1 << bit;
    }
    return n;
}

// The share of pixels in the bottom band that differ by more than 60 levels.
double bandDifference(const QByteArray& a, const QByteArray& b, QSize size)
{
    const int top = size.height() - size.height() * 7 / 50;
    qint64 differ = 0, all = 0;
    for (int y = top; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x, ++all) {
            const int i = y * size.width() + x;
            differ += qAbs(int(quint8(a[i])) - int(quint8(b[i]))) > 60;
        }
    }
    return double(differ) / double(all);
}
} // namespace

class TestTimelapseCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

    int run(const QStringList& args, QByteArray* err = nullptr)
    {
        int code = -1;
        runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, err);
        return code;
    }
    static QByteArray probe(const QString& file, const QString& entries)
    {
        return runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", file});
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Every n-th picture of the range from its first, shown one a frame at
    // the source's rate, and nothing else: no sound, no second camera.
    void keepsEveryNthPicture_data()
    {
        QTest::addColumn<int>("factor");
        QTest::addColumn<QString>("range"); // empty: the whole clip of 300 pictures at 30 fps
        QTest::addColumn<int>("inPicture");
        QTest::addColumn<int>("outPicture"); // excluded
        QTest::newRow("5x, whole clip") << 5 << "" << 0 << 300;
        QTest::newRow("7x, 2-9 s") << 7 << "2-9" << 60 << 270;
        QTest::newRow("60x, whole clip") << 60 << "" << 0 << 300;
        QTest::newRow("2x, 4-5.5 s") << 2 << "4-5.5" << 120 << 165;
    }
    void keepsEveryNthPicture()
    {
        QFETCH(int, factor);
        QFETCH(QString, range);
        QFETCH(int, inPicture);
        QFETCH(int, outPicture);
        const QString out = dir.filePath(QStringLiteral("bits_%1.mp4").arg(factor));
        QStringList args{"--timelapse", QString::number(factor), "-o", out, "--force"};
        if (!range.isEmpty())
            args << "--segment" << range;
        QByteArray err;
        QCOMPARE(run(args << fixtureClip(QStringLiteral("frame_bits_30.mp4")), &err), 0);
        QCOMPARE(probe(out, QStringLiteral("stream=codec_type")), QByteArray("video\n"));
        QCOMPARE(probe(out, QStringLiteral("stream=r_frame_rate")).trimmed(), QByteArray("30/1"));
        const QVector<QByteArray> frames = greyFrames(out, QSize(144, 32));
        QVERIFY(!frames.isEmpty());
        // A piece starts at the key frame at or before the in mark, as a
        // segment does; from there every n-th picture up to the out mark.
        const int first = frameBits(frames[0], 144);
        QVERIFY2(first <= inPicture && first > inPicture - 30, qPrintable(QString::number(first)));
        const int kept = (outPicture - first + factor - 1) / factor;
        QCOMPARE(frames.size(), kept);
        QCOMPARE(probe(out, QStringLiteral("stream=nb_frames")).trimmed().toInt(), kept);
        // Its length is the kept pictures at 30 fps, one after the other.
        QCOMPARE(qRound(probe(out, QStringLiteral("format=duration")).trimmed().toDouble() * 1000), qRound(kept * 1000 / 30.0));
        QList<QByteArray> times;
        for (const QByteArray& line : probe(out, QStringLiteral("frame=pts_time")).split('\n')) {
            if (const QByteArray t = QByteArray(line).replace(',', "").trimmed(); !t.isEmpty())
                times << t;
        }
        QCOMPARE(times.size(), kept);
        for (int j = 0; j < kept; ++j) {
            QCOMPARE(qRound(times[j].toDouble() * 30), j);
            QCOMPARE(frameBits(frames[j], 144), first + j * factor);
        }
    }

    // A whole trip: the count goes on across the clips (every 7th picture
    // of the 900 of three 10 s clips), a chapter per clip.
    void tripGoesOnAcrossItsClips()
    {
        const QDir trip(dir.filePath(QStringLiteral("trip")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("trip")));
        for (const char* name : {"REC_2013_03_25_14_05_09.mp4", "REC_2013_03_25_14_05_19.mp4", "REC_2013_03_25_14_05_29.mp4"})
            QVERIFY(QFile::copy(fixtureClip(QStringLiteral("frame_bits_30.mp4")), trip.filePath(QLatin1String(name))));
        const QString out = dir.filePath(QStringLiteral("trip.mp4"));
        QByteArray err;
        QCOMPARE(run({"--timelapse", "7", "--trip", "-o", out, trip.filePath(QStringLiteral("REC_2013_03_25_14_05_19.mp4"))},
                     &err),
                 0);
        QVERIFY2(!err.contains("qb731-export:"), err.constData());
        const QVector<QByteArray> frames = greyFrames(out, QSize(144, 32));
        QCOMPARE(frames.size(), (900 + 6) / 7);
        for (int j = 0; j < frames.size(); ++j)
            QCOMPARE(frameBits(frames[j], 144), j * 7 % 300);
        QCOMPARE(probe(out, QStringLiteral("chapter=start_time:chapter_tags=title")),
                 QByteArray("0.000000,REC_2013_03_25_14_05_09\n1.433000,REC_2013_03_25_14_05_19\n"
                            "2.866000,REC_2013_03_25_14_05_29\n"));
        // Nothing of the work is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral(".part")),
                 QStringList());
    }

    // Each kept picture carries the overlay of its own moment: the same
    // pixels as the plain overlay export at that source picture, not those
    // of the moment it is shown at.
    void overlayShowsEachKeptMoment()
    {
        const QString clip = clipWithTelemetry(QDir(dir.path()), QStringLiteral("two_tracks.mp4"),
                                               QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
        const QString timelapse = dir.filePath(QStringLiteral("timelapse.mp4"));
        const QString plain = dir.filePath(QStringLiteral("plain.mp4"));
        QCOMPARE(run({"--timelapse", "10", "-o", timelapse, clip}), 0);
        QCOMPARE(run({"--segment", "0-5", "--overlay", "-o", plain, clip}), 0);
        const QSize size(1280, 720);
        const QList<int> picks{3, 7, 14};
        const QVector<QByteArray> kept = greyFrames(timelapse, size, picks);
        // The plain export's pictures at those moments (30, 70, 140) and one
        // whose text is a second earlier each (0, 40, 110).
        const QVector<QByteArray> same = greyFrames(plain, size, {30, 70, 140});
        const QVector<QByteArray> earlier = greyFrames(plain, size, {0, 40, 110});
        QCOMPARE(kept.size(), 3);
        QCOMPARE(same.size(), 3);
        QCOMPARE(earlier.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const double alike = bandDifference(kept[i], same[i], size);
            const double unlike = bandDifference(kept[i], earlier[i], size);
            QVERIFY2(alike < 0.002 && unlike > 5 * alike + 0.002,
                     qPrintable(QStringLiteral("picture %1: %2 against its moment, %3 against a second before")
                                    .arg(picks[i])
                                    .arg(alike)
                                    .arg(unlike)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTimelapseCli)
#include "test_timelapse_cli.moc"
