// The figures of a trip: a fixture trip whose distance, times and speeds are
// known, read through qb731-export as a user runs it, and a curved trip's
// distance against GPSBabel's own track length of the same GPX.
#include "telemetry/trip_figures.h"
#include "export_clips.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>

namespace W = TelemetryWriter;

namespace {

constexpr qint64 tripStart = 1364220300000ll; // 2013-03-25 14:05:00 on the camera's clock
constexpr double metresPerDegree = 111194.93;  // of latitude, on the mean radius
constexpr double kmhPerKnot = 1.852;

QString nameAt(const char* kind, qint64 wallMs)
{
    return QString::fromLatin1(kind)
           + QDateTime::fromMSecsSinceEpoch(wallMs, QTimeZone::utc()).toString(QStringLiteral("_yyyy_MM_dd_hh_mm_ss'.mp4'"));
}

// A 5 s fixture clip named for its start, with these fixes as the camera's box.
QString clipWithFixes(const QDir& dir, const QString& name, qint64 startWallMs, const QVector<W::GpsFix>& fixes)
{
    const QString to = dir.filePath(name);
    QFile::remove(to);
    if (!QFile::copy(fixtureClip(QStringLiteral("one_track.mp4")), to))
        qFatal("missing clip");
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    W::Mp4Telemetry t;
    t.startWallMs = startWallMs;
    t.gpsText = W::gpsText(fixes);
    if (!W::appendToFile(to, W::telemetryBox(t)))
        qFatal("cannot write %s", qPrintable(to));
    return to;
}

W::GpsFix fixAt(qint64 wallMs, double lat, double lon, double kmh)
{
    W::GpsFix f;
    f.wallMs = wallMs;
    f.latitude = lat;
    f.longitude = lon;
    f.knots = kmh / kmhPerKnot;
    return f;
}

QByteArray exportTool(const QStringList& args)
{
    return runTool(QStringLiteral(QB731_EXPORT_EXE), args);
}

} // namespace

class TestTripFigures : public QObject {
    Q_OBJECT
    QTemporaryDir known, curved;
    QString knownMiddle, curvedFirst;

private slots:
    void initTestCase()
    {
        QVERIFY(known.isValid() && curved.isValid());
        // Three 5 s clips, one fix a second, due north at 20 m/s (72 km/h);
        // the car's recorded speed is 90 km/h at second 2. At second 7 the
        // receiver jumps a degree away, second 8 has no fix, and from
        // second 12 the car stands. So: 12 s moving, 240 m, 72 km/h on
        // average, 90 km/h at the top; the middle clip is an event clip.
        const double step = 20.0 / metresPerDegree;
        QVector<W::GpsFix> fixes;
        for (int k = 0; k < 15; ++k) {
            const qint64 at = tripStart + k * 1000;
            const int moved = qMin(k, 12);
            W::GpsFix f = fixAt(at, 37.5 + moved * step, 127.0, k >= 12 ? 0.0 : k == 2 ? 90.0 : 72.0);
            if (k == 7)
                f = fixAt(at, 38.5, 127.0, 200.0);
            if (k == 8)
                f.fix = false;
            fixes.append(f);
        }
        const QDir dir(known.path());
        for (int c = 0; c < 3; ++c) {
            const qint64 start = tripStart + c * 5000;
            const QString name = nameAt(c == 1 ? "EVS" : "REC", start);
            const QString path = clipWithFixes(dir, name, start, fixes.mid(c * 5, 5));
            if (c == 1)
                knownMiddle = path;
        }
        // A clip of another trip in the same folder, an hour later.
        clipWithFixes(dir, nameAt("REC", tripStart + 3600000), tripStart + 3600000,
                      {fixAt(tripStart + 3600000, 37.6, 127.1, 50.0)});

        // A curved drive: course turning 6 degrees a second, 25 m/s, across
        // three clips with the fixes going on over the cuts.
        QVector<W::GpsFix> arc;
        double lat = 35.0, lon = 129.0;
        for (int k = 0; k < 15; ++k) {
            arc.append(fixAt(tripStart + k * 1000, lat, lon, 90.0));
            const double course = k * 6.0 * M_PI / 180.0;
            lat += 25.0 * std::cos(course) / metresPerDegree;
            lon += 25.0 * std::sin(course) / (metresPerDegree * std::cos(lat * M_PI / 180.0));
        }
        for (int c = 0; c < 3; ++c) {
            const qint64 start = tripStart + c * 5000;
            const QString path = clipWithFixes(QDir(curved.path()), nameAt("REC", start), start, arc.mid(c * 5, 5));
            if (c == 0)
                curvedFirst = path;
        }
    }

    // The middle clip's trip, in JSON and as text: the jump, the missing fix
    // and the stop change nothing a car did; the later clip is another trip.
    void knownTripFromTheCommandLine()
    {
        const QByteArray json = exportTool({"--stats", "--format", "json", "--trip", knownMiddle});
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, json.constData());
        const QJsonArray trips = doc.object().value("trips").toArray();
        QCOMPARE(trips.size(), 1);
        const QJsonObject t = trips.first().toObject();
        QCOMPARE(t.value("clips").toArray().size(), 3);
        QCOMPARE(t.value("start").toString(), QStringLiteral("2013-03-25T14:05:00"));
        QCOMPARE(t.value("end").toString(), QStringLiteral("2013-03-25T14:05:15"));
        QVERIFY2(qAbs(t.value("duration_s").toDouble() - 15.0) < 0.1, json.constData());
        QCOMPARE(t.value("moving_s").toDouble(), 12.0);
        QVERIFY2(qAbs(t.value("distance_m").toDouble() - 240.0) < 1.0, json.constData());
        QVERIFY2(qAbs(t.value("average_kmh").toDouble() - 72.0) < 0.5, json.constData());
        QVERIFY2(qAbs(t.value("top_kmh").toDouble() - 90.0) < 0.1, json.constData());
        QCOMPARE(t.value("event_marks").toInt(), 1);

        const QString text = QString::fromUtf8(exportTool({"--stats", "--trip", knownMiddle}));
        for (const QString& want : {QStringLiteral("distance: 0.240 km"), QStringLiteral("moving time: 0:12"),
                                    QStringLiteral("top speed: 90.0 km/h"), QStringLiteral("start: 2013-03-25 14:05:00")})
            QVERIFY2(text.contains(want), qPrintable(text));

        // Clips of two trips named together, the event clip first as a
        // shell's * gives them: one figure block each, in recording order.
        const QStringList all = QDir(known.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
        QStringList paths;
        for (const QString& name : all)
            paths << QDir(known.path()).filePath(name);
        const QJsonArray two = QJsonDocument::fromJson(exportTool(QStringList{"--stats", "--format", "json"} + paths))
                                   .object().value("trips").toArray();
        QCOMPARE(two.size(), 2);
        QCOMPARE(two.at(1).toObject().value("moving_s").toDouble(), 0.0);
    }

    // The GPX's and KML's metadata carry the same figures.
    void figuresInTheTrackFiles()
    {
        const QByteArray gpx = exportTool({"--trip", "--format", "gpx", knownMiddle});
        const qsizetype meta = gpx.indexOf("<metadata>");
        const QByteArray metadata = gpx.mid(meta, gpx.indexOf("</metadata>") - meta);
        QVERIFY2(metadata.contains("Trip of 3 clip(s): from 2013-03-25 14:05:00 to 2013-03-25 14:05:15 (camera clock)"),
                 metadata.constData());
        QVERIFY2(metadata.contains("0.240 km, average 72.0 km/h, top 90.0 km/h, 1 event mark(s)"), metadata.constData());

        const QByteArray kml = exportTool({"--trip", "--format", "kml", knownMiddle});
        const QByteArray data = QByteArray(kml).replace(' ', "").replace('\n', "");
        QVERIFY2(data.contains("<Dataname=\"distance_m\"><value>240.0</value>"), kml.constData());
        QVERIFY(data.contains("<Dataname=\"moving_s\"><value>12.000</value>"));
    }

    // GPSBabel's track length of our GPX (over its segments, as the car
    // drove on over the cuts) is our distance within 0.5 %.
    void distanceAgreesWithGpsBabel()
    {
        QTemporaryDir out;
        const QString gpx = out.filePath(QStringLiteral("trip.gpx"));
        QVERIFY(!exportTool({"--trip", "-o", gpx, curvedFirst}).isNull());
        const QByteArray babel = runTool(QStringLiteral("gpsbabel"),
                                         {"-t", "-i", "gpx", "-f", gpx, "-o", "garmin_txt,dist=m", "-F", "-"});
        const QRegularExpression trackLine(QStringLiteral("^Track\\t[^\\t]*\\t[^\\t]*\\t[^\\t]*\\t([0-9.]+) (m|km)\\t"),
                                           QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = trackLine.match(QString::fromUtf8(babel));
        QVERIFY2(m.hasMatch(), babel.constData());
        const double theirs = m.captured(1).toDouble() * (m.captured(2) == QLatin1String("km") ? 1000 : 1);

        const QJsonObject t = QJsonDocument::fromJson(exportTool({"--stats", "--format", "json", "--trip", curvedFirst}))
                                  .object().value("trips").toArray().first().toObject();
        const double ours = t.value("distance_m").toDouble();
        QVERIFY2(qAbs(ours - 350.0) < 2.0, qPrintable(QString::number(ours))); // 14 steps of 25 m
        QVERIFY2(qAbs(ours - theirs) <= 0.005 * theirs, qPrintable(QStringLiteral("%1 vs %2").arg(ours).arg(theirs)));
    }
};

QTEST_GUILESS_MAIN(TestTripFigures)
#include "test_trip_figures.moc"
