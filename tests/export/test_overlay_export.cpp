// The overlay export as a user runs it (the qb731-export binary on a clip
// with telemetry), read back by ffmpeg: the instruments at the layout's
// places showing the values of their moment, a layout file's items where it
// says, both cameras at the view modes' rectangles, the overlay alone with
// transparency, bad layout files named by their line, the encoder choice.
#include "export/clip_track.h"
#include "export/overlay_encoder.h"
#include "export/overlay_layout.h"
#include "export/overlay_painter.h"
#include "export/video_encoder_choice.h"
#include "export_clips.h"
#include "map/map_settings.h"
#include "map/tile_cache.h"
#include "viewer/view_layout.h"

#include <QBuffer>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09
const QSize front(1280, 720), rear(640, 360);

int run(const QStringList& args, QByteArray* errors = nullptr)
{
    int code = -1;
    runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, errors);
    return code;
}

OverlayFacts factsOf(const QString& clip)
{
    OverlayFacts f;
    const auto t = ClipTrack::load(clip, 5000, nullptr);
    if (t) {
        f.series.samples = t->samples;
        f.series.loaded = true;
        f.startWallMs = t->startWallMs;
    }
    return f;
}

// The source picture with the overlay of `facts` drawn over it.
QImage expected(const QImage& source, const OverlayLayout& layout, const OverlayFacts& facts, qint64 clipMs)
{
    OverlayPainter painter(layout, source.size(), facts);
    painter.update(clipMs);
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    p.drawImage(0, 0, painter.image());
    return out;
}

} // namespace

class TestOverlayExport : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString clip;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = clipWithTelemetry(QDir(dir.path()), QStringLiteral("two_tracks.mp4"),
                                 QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
    }

    // The speed figure of each moment, compared with a drawing of the right
    // figure and of a wrong one over the same source picture; the G meter's
    // dot where that moment's sample puts it.
    void instrumentsShowTheirMoment_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<double>("at");
        QTest::newRow("bottom bar, 1.0 s") << "bottom-bar" << 1.0;
        QTest::newRow("bottom bar, 3.5 s") << "bottom-bar" << 3.5;
        QTest::newRow("corners, 2.2 s") << "corners" << 2.2;
    }
    void instrumentsShowTheirMoment()
    {
        QFETCH(QString, layout);
        QFETCH(double, at);
        const QString out = path(QStringLiteral("moment-%1.mp4").arg(layout));
        if (!QFile::exists(out)) {
            QByteArray errors;
            QCOMPARE(run({"--segment", "0-5", "--overlay", "--layout", layout, "-o", out, clip}, &errors), 0);
            QVERIFY2(errors.contains("encoder: "), errors.constData());
        }
        const OverlayLayout l = *OverlayLayout::preset(layout);
        const OverlayFacts facts = factsOf(clip);
        QVERIFY(!facts.series.samples.isEmpty());
        const qint64 clipMs = qRound64(at * 1000);
        const QImage source = frameOf(clip, 0, at, front), made = frameOf(out, 0, at, front);
        QVERIFY(!source.isNull() && !made.isNull());

        OverlayPainter painter(l, front, facts);
        const QRect speed = painter.box(OverlayLayout::Kind::Speed);
        OverlayFacts wrong = facts;
        for (TelemetrySample& s : wrong.series.samples)
            s.speed += 11;
        const double right = meanDifference(made, expected(source, l, facts, clipMs), speed);
        const double off = meanDifference(made, expected(source, l, wrong, clipMs), speed);
        QVERIFY2(right < 6 && off > 2 * right, qPrintable(QStringLiteral("right %1, wrong %2").arg(right).arg(off)));
        QVERIFY(meanDifference(made, source, speed) > 10);

        // The dot: the strongly red pixels of the G meter's box.
        const TelemetrySample sample = facts.series.sampleAt(int(clipMs));
        const QRect meter = painter.box(OverlayLayout::Kind::GMeter);
        QPointF sum;
        int n = 0;
        for (int y = meter.top(); y <= meter.bottom(); ++y)
            for (int x = meter.left(); x <= meter.right(); ++x) {
                const QColor c = made.pixelColor(x, y);
                if (c.red() > 190 && c.green() < 110 && c.blue() < 110)
                    sum += QPointF(x, y), ++n;
            }
        QVERIFY(n > 10);
        const QPointF centre = sum / n, want = painter.gDotCentre(sample);
        QVERIFY2(QLineF(centre, want).length() < 2.5,
                 qPrintable(QStringLiteral("dot at %1,%2, wanted %3,%4").arg(centre.x()).arg(centre.y()).arg(want.x()).arg(want.y())));
    }

    // A layout file's items change the picture where it says and nowhere else.
    void layoutFileItemsWhereItSays()
    {
        const QString file = path(QStringLiteral("mine.layout"));
        QVERIFY(TelemetryWriter::writeFile(file, "# mine\n[speed]\nx = 60\ny = 10 ; top\nwidth = 20\nheight = 20\n"
                                                 "opacity = 0.8\n\n[clock]\nx=4\ny=4\nwidth=40\nheight=8\n"));
        const QString out = path(QStringLiteral("mine.mp4"));
        QCOMPARE(run({"--segment", "0-3", "--overlay", "--layout", file, "-o", out, clip}), 0);
        const QImage source = frameOf(clip, 0, 1.5, front), made = frameOf(out, 0, 1.5, front);
        QVERIFY(!made.isNull());
        const QRect speed(768, 72, 256, 144), clock(52, 28, 512, 58); // 60 %, 10 %, 20 %, 20 % of 1280 x 720 ...
        QVERIFY(meanDifference(made, source, speed) > 15);
        QVERIFY(meanDifference(made, source, clock) > 15);
        // Outside them only x264's loss.
        const QRegion rest = QRegion(made.rect()) - QRegion(speed.adjusted(-4, -4, 4, 4)) - QRegion(clock.adjusted(-4, -4, 4, 4));
        for (const QRect& r : rest)
            QVERIFY2(meanDifference(made, source, r) < 3, qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

    void badLayoutFileNamesTheLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown key") << QByteArray("[speed]\nx=1\nsize=3\n") << "line 3: unknown key 'size'";
        QTest::newRow("not a number") << QByteArray("\n[map]\nx = ten\n") << "line 3: x wants a number";
        QTest::newRow("unknown item") << QByteArray("# top\n[compass]\n") << "line 2: unknown item [compass]";
        QTest::newRow("missing size") << QByteArray("[clock]\nx=1\ny=1\nwidth=5\n[map]\nx=1\ny=1\nwidth=5\nheight=5\n")
                                      << "line 1: [clock] needs x, y, width and height";
        QTest::newRow("beyond the picture") << QByteArray("[gmeter]\nx=90\ny=1\nwidth=20\nheight=5\n")
                                            << "line 1: [gmeter] reaches beyond the picture";
        QTest::newRow("opacity") << QByteArray("[gtrace]\nopacity=2\n") << "line 2: opacity is from 0 to 1";
        QTest::newRow("no line") << QByteArray("[speed]\nx 5\n") << "line 2: expected key = value";
        QTest::newRow("empty") << QByteArray("# nothing\n") << "the layout has no [item]";
    }
    void badLayoutFileNamesTheLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        const QString file = path(QStringLiteral("bad.layout"));
        QVERIFY(TelemetryWriter::writeFile(file, text));
        const QString out = path(QStringLiteral("bad.mp4"));
        QByteArray errors;
        QCOMPARE(run({"--segment", "0-2", "--overlay", "--layout", file, "-o", out, clip}, &errors), 1);
        QVERIFY2(errors.contains((file + QStringLiteral(": ") + says).toUtf8()), errors.constData());
        QVERIFY(!QFile::exists(out));
    }

    // Both cameras in one picture at the rectangles of the viewer's view
    // mode; the rear no longer a track of its own.
    void camerasComposedAsTheViewerShowsThem_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("front, rear inset") << "frontlarge";
        QTest::newRow("rear, front inset") << "rearlarge";
        QTest::newRow("side by side") << "sidebyside";
    }
    void camerasComposedAsTheViewerShowsThem()
    {
        QFETCH(QString, mode);
        const QString file = path(QStringLiteral("small.layout"));
        QVERIFY(TelemetryWriter::writeFile(file, "[clock]\nx=1\ny=94\nwidth=20\nheight=5\n"));
        const QString out = path(mode + QStringLiteral(".mp4"));
        QCOMPARE(run({"--segment", "0-3", "--overlay", "--cameras", mode, "--layout", file, "-o", out, clip}), 0);
        QVERIFY(frameOf(out, 1, 1.0, rear).isNull()); // one video track

        const ViewMode m = viewModeFromName(mode);
        const QSize sizes[ViewCount] = {front, rear, QSize(), QSize()};
        const ViewLayout layout = viewLayout(m, QRect(QPoint(0, 0), front), 2, sizes);
        const ViewPlace& large = layout.views[0];
        const ViewPlace& small = layout.views[1];
        const OverlayEncoder::Placement placed = OverlayEncoder::placement(m, front, front, rear);
        const QImage made = frameOf(out, 0, 1.0, front);
        QVERIFY(!made.isNull());
        const QImage pictures[2] = {frameOf(clip, 0, 1.0, front), frameOf(clip, 1, 1.0, rear)};
        const int channel[2] = {large.channel, small.channel};
        const QRect area[2] = {large.rect, small.rect};
        for (int i = 0; i < 2; ++i) {
            const QRect at = placed.channel[channel[i]];
            QVERIFY(area[i].contains(at));
            // The inset fills its rectangle less the border; side by side
            // each camera keeps its shape inside its half.
            if (small.inset && i == 1)
                QVERIFY(at.width() >= area[i].width() - 6 && at.height() >= area[i].height() - 6);
            else
                QVERIFY(at.width() >= area[i].width() - 2 || at.height() >= area[i].height() - 2);
            const QImage want = pictures[channel[i]].scaled(at.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QImage got = made.copy(at);
            // The large picture as it is under the inset: the inset's place
            // taken from the picture wanted.
            if (small.inset && i == 0) {
                QPainter p(&got);
                p.drawImage(small.rect.topLeft() - at.topLeft(),
                            pictures[channel[0]].scaled(at.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(small.rect));
            }
            // Away from the clock and from the edges, where scalers differ.
            const QRect inner = QRect(QPoint(0, 0), at.size()).adjusted(6, 6, -6, -6).intersected(
                QRect(0, 0, at.width(), front.height() * 9 / 10 - at.top()));
            // Compared at a sixteenth of the size: scalers differ at sharp edges.
            const auto coarse = [&](const QImage& i) {
                return i.copy(inner).scaled(inner.size() / 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            };
            const QImage g = coarse(got);
            // (The rear of the fixture moves: a frame early or late differs a little.)
            QVERIFY2(meanDifference(g, coarse(want), g.rect()) < 10,
                     qPrintable(QStringLiteral("channel %1: %2").arg(channel[i]).arg(meanDifference(g, coarse(want), g.rect()))));
            const QImage other = pictures[channel[1 - i]].scaled(at.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QVERIFY(meanDifference(g, coarse(other), g.rect()) > 20);
        }
    }

    // The overlay alone: transparent outside the layout's items, a picture
    // for each front picture of the range.
    void overlayAloneIsTransparentOutsideItsItems_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("MOV with alpha") << "alone.mov";
        QTest::newRow("PNG pictures") << "alone-pngs";
    }
    void overlayAloneIsTransparentOutsideItsItems()
    {
        QFETCH(QString, target);
        const QString out = path(target);
        QByteArray errors;
        QCOMPARE(run({"--segment", "0-2", "--overlay-only", "-o", out, clip}, &errors), 0);
        QVERIFY2(errors.contains("60 pictures"), errors.constData());
        const bool mov = target.endsWith(QLatin1String(".mov"));
        const QString pictureFile = mov ? out : QDir(out).filePath(QStringLiteral("frame_00031.png"));
        if (mov) {
            const QByteArray count = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out});
            QCOMPARE(count.trimmed(), QByteArray("60"));
        } else {
            QCOMPARE(QDir(out).entryList({QStringLiteral("*.png")}).size(), 60);
        }
        const QImage alpha = frameOf(pictureFile, 0, mov ? 1.0 : 0.0, front, true);
        QVERIFY(!alpha.isNull());
        OverlayPainter painter(*OverlayLayout::preset(QStringLiteral("bottom-bar")), front, factsOf(clip));
        QRegion inside;
        for (const QRect& r : painter.boxes())
            inside += r;
        int outsideOpaque = 0, insideOpaque = 0;
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x) {
                const int a = qAlpha(alpha.pixel(x, y));
                (inside.contains(QPoint(x, y)) ? insideOpaque : outsideOpaque) += a > 0;
            }
        QCOMPARE(outsideOpaque, 0);
        QVERIFY(insideOpaque > inside.boundingRect().width() * inside.boundingRect().height() / 2);
    }

    // A link where a picture goes is not followed, even with --force.
    void pictureFolderLinksAreNotFollowed()
    {
        const QString folder = path(QStringLiteral("linked"));
        QVERIFY(QDir().mkpath(folder));
        const QString victim = path(QStringLiteral("victim.txt"));
        QVERIFY(TelemetryWriter::writeFile(victim, "keep me"));
        QVERIFY(QFile::link(victim, QDir(folder).filePath(QStringLiteral("frame_00001.png"))));
        QByteArray errors;
        QCOMPARE(run({"--segment", "0-1", "--overlay-only", "--force", "-o", folder, clip}, &errors), 1);
        QVERIFY2(errors.contains("frame_00001.png"), errors.constData());
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    // The map lies on the viewer's cached tiles when the cache holds them
    // (here: magenta tiles), else the route is on a plain plate; the
    // network is never asked either way (the tile server's address is
    // not reachable from the tests).
    void mapFromTheTileCache_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("tiles in the cache") << true;
        QTest::newRow("no cache") << false;
    }
    void mapFromTheTileCache()
    {
        QFETCH(bool, cached);
        const QString folder = mapTileCacheFolder();
        QDir(folder).removeRecursively();
        if (cached) {
            QNetworkDiskCache cache;
            cache.setCacheDirectory(folder);
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(QColor(255, 0, 255));
            QByteArray png;
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            tile.save(&b, "PNG");
            const QString urlTemplate = readTileSource().urlTemplate;
            // Every tile near the route at the zooms a small map takes.
            for (int z = 12; z <= 17; ++z) {
                const double n = 1 << z;
                const int cx = int((127.0 + 180.0) / 360.0 * n);
                const double lat = qDegreesToRadians(37.5);
                const int cy = int((1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * n);
                for (int y = cy - 3; y <= cy + 3; ++y)
                    for (int x = cx - 3; x <= cx + 3; ++x) {
                        QNetworkCacheMetaData meta;
                        meta.setUrl(tileServerUrl(urlTemplate, {z, x, y}));
                        meta.setSaveToDisk(true);
                        QIODevice* out = cache.prepare(meta);
                        QVERIFY(out);
                        out->write(png);
                        cache.insert(out);
                    }
            }
        }
        const QString out = path(QStringLiteral("map-%1.mp4").arg(cached));
        QCOMPARE(run({"--segment", "0-2", "--overlay", "-o", out, clip}), 0);
        QDir(folder).removeRecursively();
        OverlayPainter painter(*OverlayLayout::preset(QStringLiteral("bottom-bar")), front, factsOf(clip));
        const QRect map = painter.box(OverlayLayout::Kind::Map);
        const QImage made = frameOf(out, 0, 1.0, front);
        // A spot inside the map, away from its rounded corners, the route and the car.
        const QColor c = made.pixelColor(map.left() + map.width() / 8, map.bottom() - map.height() / 5);
        if (cached)
            QVERIFY2(c.red() > 200 && c.green() < 60 && c.blue() > 200, qPrintable(c.name()));
        else
            QVERIFY2(c.red() < 90 && c.green() < 90 && c.blue() < 100, qPrintable(c.name()));
    }

    // VA-API only where it works; x264 otherwise, said on stderr; forced
    // choices are kept or refused.
    void encoderChoice_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        const bool vaapi = VideoEncoderChoice::testEncode(QStringLiteral("vah264enc")).isEmpty()
                           || VideoEncoderChoice::testEncode(QStringLiteral("vaapih264enc")).isEmpty();
        QTest::newRow("auto") << "auto" << 0 << (vaapi ? "encoder: va" : "encoder: x264 (no working VA-API encoder");
        QTest::newRow("x264") << "x264" << 0 << "encoder: x264 (asked for)";
        QTest::newRow("GStreamer's x264") << "x264enc" << 0 << "encoder: x264enc (asked for)";
        QTest::newRow("vaapi") << "vaapi" << (vaapi ? 0 : 1) << (vaapi ? "encoder: va" : "no working VA-API encoder");
        QTest::newRow("unknown") << "nvenc" << 1 << "unknown encoder 'nvenc'";
    }
    void encoderChoice()
    {
        QFETCH(QString, asked);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const QString out = path(QStringLiteral("encoder-%1.mp4").arg(asked));
        QByteArray errors;
        QCOMPARE(run({"--segment", "0-2", "--overlay", "--encoder", asked, "-o", out, clip}, &errors), exitCode);
        QVERIFY2(errors.contains(says.toUtf8()), errors.constData());
        QCOMPARE(QFile::exists(out), exitCode == 0);
        if (exitCode == 0) {
            const QByteArray count = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out});
            QCOMPARE(count.trimmed(), QByteArray("60"));
            QVERIFY(meanDifference(frameOf(out, 0, 1.0, front), frameOf(clip, 0, 1.0, front), QRect(0, 0, 1280, 500)) < 3);
        }
    }
};

QTEST_MAIN(TestOverlayExport)
#include "test_overlay_export.moc"
