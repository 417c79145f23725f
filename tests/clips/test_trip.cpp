/*
 * Checks how clips are grouped into trips, how a clip's length is read from MP4 and AVI headers,
 * and how a moment of a trip maps to a row and a position in its clip. Small builders make spans
 * and header bytes in memory, and the data functions pass them as rows to the test of the same
 * name. Two tests use real clips from the folder named by QB731_FIXTURES, renamed because a clip's
 * start is taken from its file name. The last test also needs Linux's /proc, where it counts the
 * bytes read to show that a second build is served from the cache.
 */
#include <QtTest>

#include "clips/clip.h"
#include "clips/clip_length.h"
#include "clips/trip.h"
#include "clips/trip_timeline.h"
#include "map/trip_route.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <unistd.h>

// Columns and QFETCH pass values by meta type, so the types used in the tables are declared here,
// outside any namespace and ahead of their first use.
Q_DECLARE_METATYPE(TripSpan)
Q_DECLARE_METATYPE(QVector<TripSpan>)
Q_DECLARE_METATYPE(QVector<TripRange>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// A clip starting at second `s` of the day, `len` seconds long.
TripSpan span(qint64 s, qint64 len) { return TripSpan{ s * 1000, len * 1000 }; }
// Stands for a clip whose file name gave no time.
TripSpan noStart(qint64 len) { return TripSpan{ std::nullopt, len * 1000 }; }
// Stands for a clip whose header gave no length, so its end is unknown.
TripSpan noLength(qint64 s) { return TripSpan{ s * 1000, std::nullopt }; }

// MP4 fields are big-endian. The array gets its full size first because qToBigEndian writes
// straight into its memory.
QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be64(quint64 v)
{
    QByteArray b(8, 0);
    qToBigEndian(v, b.data());
    return b;
}
// RIFF fields, and so those of AVI, are little-endian.
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
// An MP4 box's size includes its own 8 header bytes: a payload of 1000 bytes is written as 1008.
QByteArray box(const char* type, const QByteArray& payload) { return be32(quint32(8 + payload.size())) + type + payload; }
// Unlike an MP4 box, a RIFF chunk's size leaves out the 8 header bytes.
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    // RIFF chunks start at even offsets. The pad byte is not counted in the size: a body of 5
    // bytes says 5 and takes 6.
    if (body.size() & 1)
        c.append('\0');
    return c;
}
// The list type is the first four bytes of the body, so it counts towards the size.
QByteArray riffList(const char* type, const QByteArray& body) { return chunk("LIST", QByteArray(type, 4) + body); }

// Version 0 has 32-bit times and duration. The length in seconds is duration / timescale, so
// 5400000 at 90000 is 60 s.
QByteArray mvhd0(quint32 timescale, quint32 duration)
{
    return box("mvhd", QByteArray(4, 0) + be32(0) + be32(0) + be32(timescale) + be32(duration) + QByteArray(80, 0));
}
// Version 1 widens both times and the duration to 64 bits; the time scale stays at 32.
QByteArray mvhd1(quint32 timescale, quint64 duration)
{
    // QByteArray(1, 1) is one byte of value 1, the version; the three zero bytes after it are the
    // flags.
    return box("mvhd", QByteArray(1, 1) + QByteArray(3, 0) + be64(0) + be64(0) + be32(timescale) + be64(duration)
                           + QByteArray(80, 0));
}

// avih with µs per frame and frame count; strh of a stream with scale/rate/length.
QByteArray avih(quint32 usPerFrame, quint32 frames)
{
    // The frame count sits at byte 16 of the body, behind three fields left at zero.
    return chunk("avih", le32(usPerFrame) + le32(0) + le32(0) + le32(0) + le32(frames) + QByteArray(36, 0));
}
QByteArray strl(const char* kind, quint32 scale, quint32 rate, quint32 length)
{
    // A stream lasts length * scale / rate seconds: 150 frames at scale 1 and rate 30 are 5 s. The
    // zero between rate and length is the stream's start.
    const QByteArray strh = QByteArray(kind, 4) + QByteArray(16, 0) + le32(scale) + le32(rate) + le32(0)
        + le32(length) + QByteArray(20, 0);
    return riffList("strl", chunk("strh", strh) + chunk("strf", QByteArray(40, 0)));
}
QByteArray avi(const QByteArray& hdrlBody)
{
    // The form type "AVI " with its trailing space belongs to the body, so the RIFF size below
    // covers it.
    const QByteArray body = QByteArray("AVI ") + riffList("hdrl", hdrlBody) + riffList("movi", QByteArray(16, 0));
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

QString clipPath(const char* name)
{
    return qEnvironmentVariable("QB731_FIXTURES") + QStringLiteral("/clips/") + QLatin1String(name);
}

// Bytes this process has read from files so far.
qint64 bytesRead()
{
    // rchar counts what read calls return, even when the system has the data in memory, so a
    // repeated read of a file still shows.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once per row when a slot
// of the same name ending in _data exists.
class TestTrip : public QObject {
    Q_OBJECT
private slots:
    void continues_data();
    void continues();
    void trips_data();
    void trips();
    void walkAsksOnlyTheTrip();
    void wallClockIgnoresDaylightSaving();
    void headerLength_data();
    void headerLength();
    void fileLength_data();
    void fileLength();
    void spanOfClip();
    void timelineMoments_data();
    void timelineMoments();
    void longTripReadOnce();
};

// A clip joins when it starts no earlier than the previous one and at most 60 s after that one's
// end. After a clip from 0 to 60 s, a start at 120 joins and one at 121 does not.
void TestTrip::continues_data()
{
    QTest::addColumn<TripSpan>("previous");
    QTest::addColumn<TripSpan>("next");
    QTest::addColumn<bool>("same");

    QTest::newRow("back to back") << span(0, 60) << span(60, 60) << true;
    QTest::newRow("gap of exactly 60 s") << span(0, 60) << span(120, 60) << true;
    QTest::newRow("gap of 61 s") << span(0, 60) << span(121, 60) << false;
    QTest::newRow("starts a second before the end") << span(0, 60) << span(59, 60) << true;
    QTest::newRow("same start") << span(0, 60) << span(0, 60) << true;
    QTest::newRow("starts before the previous") << span(100, 60) << span(99, 60) << false;
    // The gap runs from the previous clip's end, not its start: 630 - 600 is 30 s.
    QTest::newRow("long clip, short gap") << span(0, 600) << span(630, 60) << true;
    QTest::newRow("next start unknown") << span(0, 60) << noStart(60) << false;
    QTest::newRow("previous start unknown") << noStart(60) << span(60, 60) << false;
    // Without a length the previous clip has no known end to measure the gap from.
    QTest::newRow("previous length unknown") << noLength(0) << span(60, 60) << false;
    QTest::newRow("next length unknown still joins") << span(0, 60) << noLength(60) << true;
}

void TestTrip::continues()
{
    QFETCH(TripSpan, previous);
    QFETCH(TripSpan, next);
    QFETCH(bool, same);
    QCOMPARE(continuesTrip(previous, next), same);
}

// Ranges hold the first and last row, both included, so a single clip gives { 0, 0 }.
void TestTrip::trips_data()
{
    QTest::addColumn<QVector<TripSpan>>("spans");
    QTest::addColumn<QVector<TripRange>>("expected");

    QTest::newRow("empty") << QVector<TripSpan>{} << QVector<TripRange>{};
    QTest::newRow("one clip") << QVector<TripSpan>{ span(0, 60) } << QVector<TripRange>{ { 0, 0 } };
    QTest::newRow("one drive") << QVector<TripSpan>{ span(0, 60), span(60, 60), span(121, 60) }
                               << QVector<TripRange>{ { 0, 2 } };
    QTest::newRow("two drives")
        << QVector<TripSpan>{ span(0, 60), span(60, 60), span(3600, 60), span(3660, 30), span(3691, 60) }
        << QVector<TripRange>{ { 0, 1 }, { 2, 4 } };
    // Rows 0 and 2 are just 60 s apart and would join as neighbours, but the clip without a start
    // between them joins neither.
    QTest::newRow("unparsed name breaks the run")
        << QVector<TripSpan>{ span(0, 60), noStart(60), span(120, 60) }
        << QVector<TripRange>{ { 0, 0 }, { 1, 1 }, { 2, 2 } };
    // Row 1 joins by its start, but its missing end keeps row 2 out.
    QTest::newRow("unreadable length ends its trip")
        << QVector<TripSpan>{ span(0, 60), noLength(60), span(120, 60) }
        << QVector<TripRange>{ { 0, 1 }, { 2, 2 } };
    // Row 1 starts before row 0, which breaks the run even though the two overlap in time.
    QTest::newRow("event clips sorted before the drive")
        << QVector<TripSpan>{ span(30, 20), span(0, 60), span(60, 60) }
        << QVector<TripRange>{ { 0, 0 }, { 1, 2 } };
}

void TestTrip::trips()
{
    QFETCH(QVector<TripSpan>, spans);
    QFETCH(QVector<TripRange>, expected);
    QCOMPARE(splitTrips(spans), expected);
    // The trip around any row is the split's trip holding it.
    for (const TripRange& trip : expected) {
        for (int row = trip.first; row <= trip.last; ++row)
            QCOMPARE(tripAround(spans, row), trip);
    }
    // A row outside the list, on either side, gives a default range.
    QCOMPARE(tripAround(spans, -1), TripRange());
    QCOMPARE(tripAround(spans, int(spans.size())), TripRange());
}

void TestTrip::walkAsksOnlyTheTrip()
{
    // 1000 clips, a trip of three in the middle: the walk looks at those and
    // the one clip on each side that ends it.
    QVector<TripSpan> spans;
    for (int i = 0; i < 1000; ++i)
        spans.append(span(i * 1000, 60));
    // Rows 500 and 501 move to follow row 499, which ends at 499060 s. Row 498 ends 940 s before
    // it and row 502 starts 2820 s after row 501, so both stay outside.
    spans[500] = span(499 * 1000 + 60, 60);
    spans[501] = span(499 * 1000 + 120, 60);
    QSet<int> asked;
    const TripRange trip = tripAround(500, int(spans.size()), [&](int i) {
        asked.insert(i);
        return spans[i];
    });
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(trip, (TripRange{ 499, 501 }));
    QCOMPARE(asked, (QSet<int>{ 498, 499, 500, 501, 502 }));
}

void TestTrip::wallClockIgnoresDaylightSaving()
{
    // The night Berlin's clocks go forward: 01:59 and 03:00 are one minute
    // apart by the zone, 61 minutes by the camera's clock, which has no zone.
    qputenv("TZ", "Europe/Berlin");
    const QDateTime a(QDate(2021, 3, 28), QTime(1, 59, 0));
    const QDateTime b(QDate(2021, 3, 28), QTime(3, 0, 0)); // 1 min later by the zone
    QCOMPARE(*wallClockMs(b) - *wallClockMs(a), qint64(61 * 60 * 1000));
    QVERIFY(!wallClockMs(QDateTime()));
    // Later tests build local times too and should not run in this test's zone.
    qunsetenv("TZ");
}

// mid(8) drops the box header, as mvhdLengthMs takes the payload alone; the AVI reader gets the
// whole file.
void TestTrip::headerLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isAvi");
    QTest::addColumn<std::optional<qint64>>("expected");
    const std::optional<qint64> none;

    QTest::newRow("mvhd v0") << mvhd0(1000, 60123).mid(8) << false << std::optional<qint64>(60123);
    QTest::newRow("mvhd v0 90 kHz") << mvhd0(90000, 5400000).mid(8) << false << std::optional<qint64>(60000);
    QTest::newRow("mvhd v1") << mvhd1(600, 36000).mid(8) << false << std::optional<qint64>(60000);
    // 2^62 seconds do not fit in 64 bits once turned into milliseconds, so the result is no length
    // instead of a wrapped number.
    QTest::newRow("mvhd v1 huge") << mvhd1(1, quint64(1) << 62).mid(8) << false << none;
    // All bits set marks an unknown duration, not a very long one.
    QTest::newRow("mvhd unknown duration") << mvhd0(1000, 0xFFFFFFFFu).mid(8) << false << none;
    QTest::newRow("mvhd time scale 0") << mvhd0(0, 5000).mid(8) << false << none;
    // mid(9) drops the version byte as well, and a 2 takes its place.
    QTest::newRow("mvhd version 2") << QByteArray(1, 2) + mvhd0(1000, 5000).mid(9) << false << none;
    // The duration fills payload bytes 16 to 19, so 18 bytes cut it in half.
    QTest::newRow("mvhd cut short") << mvhd0(1000, 5000).mid(8, 18) << false << none;

    // The video stream gives exactly 150 / 30 = 5 s, while the main header gives 150 * 33333 µs =
    // 4999.95 ms. The sound stream comes first, so the video one has to be looked for.
    QTest::newRow("avi video stream") << avi(avih(33333, 150) + strl("auds", 1, 48000, 240000)
                                             + strl("vids", 1, 30, 150))
                                      << true << std::optional<qint64>(5000);
    QTest::newRow("avi main header only") << avi(avih(40000, 250)) << true << std::optional<qint64>(10000);
    // A stream with zero scale, rate and length gives no length, so the main header's 250 * 40 ms
    // counts.
    QTest::newRow("avi empty stream list falls back") << avi(avih(40000, 250) + strl("vids", 0, 0, 0)) << true
                                                      << std::optional<qint64>(10000);
    QTest::newRow("avi no frames") << avi(avih(40000, 0)) << true << none;
    // The first 40 bytes end 8 bytes into the avih body. With the 8 bytes added, the data stops
    // just before the frame count at byte 16, while the declared sizes reach far beyond.
    QTest::newRow("avi chunk size past the end")
        << avi(avih(40000, 250)).left(40) + QByteArray("JUNK") + le32(0xFFFFFFF0u) << true << none;
    QTest::newRow("not riff") << QByteArray(64, 'x') << true << none;
}

void TestTrip::headerLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isAvi);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(isAvi ? aviHeaderLengthMs(bytes) : mvhdLengthMs(bytes), expected);
}

void TestTrip::fileLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<qint64>>("expected");
    const std::optional<qint64> none;
    const QByteArray ftyp = box("ftyp", "isom" + be32(0x200) + "isomiso2");
    const QByteArray mdat = box("mdat", QByteArray(1000, '\x7f'));

    QTest::newRow("moov after mdat") << ftyp + mdat + box("moov", mvhd0(1000, 61000)) << std::optional<qint64>(61000);
    QTest::newRow("mvhd after another child")
        << ftyp + box("moov", box("udta", QByteArray(20, 0)) + mvhd0(1000, 3000)) << std::optional<qint64>(3000);
    // A size of 1 means the real size follows the type as 64 bits. It includes the 16 header
    // bytes, hence 16 + 100.
    QTest::newRow("64-bit mdat size")
        << ftyp + be32(1) + "mdat" + be64(16 + 100) + QByteArray(100, 0) + box("moov", mvhd0(1000, 7000))
        << std::optional<qint64>(7000);
    QTest::newRow("no moov") << ftyp + mdat << none;
    QTest::newRow("moov without mvhd") << ftyp + box("moov", box("trak", QByteArray(40, 0))) << none;
    // A box cannot be smaller than its 8-byte header, so the walk ends here even though a good
    // moov follows.
    QTest::newRow("box size below its header") << ftyp + be32(4) + "mdat" + box("moov", mvhd0(1000, 7000)) << none;
    // After the two 8-byte headers, 14 payload bytes are left, which ends inside the time scale.
    QTest::newRow("moov cut inside mvhd") << ftyp + box("moov", mvhd0(1000, 7000)).left(30) << none;
    QTest::newRow("empty file") << QByteArray() << none;
    // fileLength writes these bytes to a file named clip.mp4 as well, so the format has to be told
    // from the content.
    QTest::newRow("avi file") << avi(avih(50000, 200)) << std::optional<qint64>(10000);
}

void TestTrip::fileLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<qint64>, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes, so the reader opens a complete file.
    file.close();
    QCOMPARE(readClipLengthMs(path), expected);
}

void TestTrip::spanOfClip()
{
    // The real clips the media tests play (5 s each), under camera names.
    QTemporaryDir dir;
    const QString mp4 = dir.filePath(QStringLiteral("REC_2024_05_01_10_00_00.mp4"));
    const QString aviFile = dir.filePath(QStringLiteral("REC_2024_05_01_10_00_05.avi"));
    QVERIFY(QFile::copy(clipPath("one_track.mp4"), mp4));
    QVERIFY(QFile::copy(clipPath("mjpeg_pcm.avi"), aviFile));

    const TripSpan a = tripSpanOf(Clip{ QFileInfo(mp4) });
    // Both values must be there before the lines below dereference them.
    QVERIFY(a.startMs && a.lengthMs);
    QCOMPARE(*a.startMs, *wallClockMs(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0))));
    QVERIFY2(qAbs(*a.lengthMs - 5000) <= 100, qPrintable(QString::number(*a.lengthMs)));
    QCOMPARE(readClipLengthMs(aviFile), std::optional<qint64>(5000));

    // Damaged or empty files give no length, not zero.
    for (const char* bad : { "truncated.mp4", "random.mp4", "empty.mp4" })
        QVERIFY2(!readClipLengthMs(clipPath(bad)), bad);
    QVERIFY(!readClipLengthMs(dir.filePath(QStringLiteral("missing.mp4"))));
    QVERIFY(!readClipLengthMs(dir.path())); // a folder is no clip
}

void TestTrip::timelineMoments_data()
{
    // Rows 3..5: 60 s, an empty clip, 45 s; the third starts 70 s after the first.
    QTest::addColumn<qint64>("tripMs");
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("clipMs");

    QTest::newRow("start") << qint64(0) << 3 << qint64(0);
    QTest::newRow("inside the first") << qint64(59999) << 3 << qint64(59999);
    // Trip time adds up clip lengths and leaves out gaps. At 60000 the first clip is over and the
    // empty row 4 covers no time, so row 5 answers, though by the clock it starts at 70 s.
    QTest::newRow("on the cut: the next clip") << qint64(60000) << 5 << qint64(0);
    QTest::newRow("inside the last") << qint64(61500) << 5 << qint64(1500);
    // The end, 60 + 0 + 45 s, belongs to the last clip's end; moments outside the trip are held to
    // its nearest edge.
    QTest::newRow("the end") << qint64(105000) << 5 << qint64(45000);
    QTest::newRow("past the end") << qint64(200000) << 5 << qint64(45000);
    QTest::newRow("before the start") << qint64(-5) << 3 << qint64(0);
}

void TestTrip::timelineMoments()
{
    QFETCH(qint64, tripMs);
    QFETCH(int, row);
    QFETCH(qint64, clipMs);
    const TripTimeline t(TripRange{3, 5}, {span(100, 60), span(161, 0), span(170, 45)});
    QVERIFY(t.isValid());
    QCOMPARE(t.lengthMs(), qint64(105000));
    const TripTimeline::Moment m = t.locate(tripMs);
    QCOMPARE(m.row, row);
    QCOMPARE(m.clipMs, clipMs);
    // Back again, within the trip.
    QCOMPARE(t.tripMs(m.row, m.clipMs), qBound(qint64(0), tripMs, t.lengthMs()));
    // Row 3 has offset 0 and starts at 100 s; the other row expected here, 5, starts at 170 s. So
    // trip moment 60000 is 170000 on the wall clock, gap included.
    QCOMPARE(t.wallClockMs(m.row, m.clipMs), std::optional<qint64>(t.offsetMs(m.row) == 0 ? 100000 + clipMs
                                                                                          : 170000 + clipMs));
    QVERIFY(!TripTimeline(TripRange{3, 5}, {span(0, 1)}).isValid()); // one span short
}

// A trip longer than the route's cache: moving on in it reads no clip again
// (the cache was cleared whenever it filled, so every clip change read the
// whole trip once more).
void TestTrip::longTripReadOnce()
{
    QTemporaryDir dir;
    // More clips than the cache's usual limit, so the trip cannot fit without the cache growing
    // for it.
    const int count = TripRoute::maxCachedClips + 44;
    QList<Clip*> clips;
    QDateTime at(QDate(2024, 5, 1), QTime(10, 0));
    for (int i = 0; i < count; ++i, at = at.addSecs(5)) { // 5 s clips, back to back
        const QString path = dir.filePath(at.toString(QStringLiteral("'REC_'yyyy_MM_dd_hh_mm_ss'.mp4'")));
        // Hard links give each clip its own name, and so its own start, without copying the data.
        // They need the temporary folder and the fixtures on one file system.
        QVERIFY(::link(QFile::encodeName(clipPath("one_track.mp4")).constData(), QFile::encodeName(path).constData()) == 0);
        clips.append(ClipStore::make(QFileInfo(path)));
    }
    const QVector<const Clip*> rows(clips.begin(), clips.end());
    TripRoute route;
    const int middle = count / 2;
    const TripRoute::Result first = route.build(rows, middle, {}, 5000, EventThresholds{});
    QCOMPARE(first.trip, (TripRange{ 0, count - 1 }));
    QCOMPARE(first.clips.size(), count);
    // The cache must hold the whole trip, past its limit, or the builds below would read clips
    // again.
    QVERIFY(route.cachedClips() >= count);

    // Reading the counter counts too: once, with room for its digits growing.
    const qint64 probeStart = bytesRead();
    // Two readings in a row differ by what one reading itself adds, which is taken off each
    // measurement below.
    const qint64 probe = bytesRead() - probeStart;
    // Both neighbours of the first row and both ends of the trip, so steps and long jumps are
    // covered.
    for (int row : { middle + 1, middle - 1, 0, count - 1 }) {
        const qint64 before = bytesRead();
        const TripRoute::Result next = route.build(rows, row, {}, 5000, EventThresholds{});
        QCOMPARE(next.trip, first.trip);
        QCOMPARE(next.clips.size(), count);
        QVERIFY(next.clips[row].current);
        const qint64 read = bytesRead() - before - probe;
        QVERIFY2(read < 16, qPrintable(QString::number(read))); // every clip of the trip came from the cache
    }
}

// Runs without a GUI application, so no display is needed. The moc output comes after the class
// because the class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTrip)
#include "test_trip.moc"
