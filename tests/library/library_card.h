#pragma once

#include "fixtures/telemetry/telemetry_writer.h"
#include "library/content_hash.h"
#include "library/library_index.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>
#include <QVector>

// A camera card made of real clips (the ffmpeg fixtures) with the camera's
// telemetry at known places and speeds, for the library's tests. Its trips,
// places and events are the answers the searches must give.
namespace LibraryCard {

struct CardClip {
    const char* folder;   // on the card
    const char* name;
    const char* fixture;  // one of tests/fixtures/clips
    double latitude;      // of the first fix; none when 0
    double longitude;
    double lonPerSecond;  // eastwards drive
    int speedKmh;         // rising by 1 each second
    bool jolt;            // a hard brake at 2.5 s
    bool gpxSidecar;      // the track in a .gpx beside the clip instead of the box
};

// Trips: 05-17 08:00 (three clips, the event clip in the middle), 05-18
// 18:00 (two fast clips in Busan), 06-01 12:00 (one without telemetry, one
// with a sidecar); DRIVE.avi has no time in its name.
inline const QVector<CardClip>& clips()
{
    static const QVector<CardClip> list = {
        { "DCIM/Movie", "REC_2024_05_17_08_00_00.mp4", "one_track.mp4", 37.5, 127.0, 0.0002, 60, false, false },
        { "DCIM/Event", "EVS_2024_05_17_08_00_40.mp4", "two_tracks.mp4", 37.5, 127.005, 0.0002, 50, true, false },
        { "DCIM/Movie", "REC_2024_05_17_08_01_30.mp4", "one_track.mp4", 37.5, 127.01, 0.0002, 70, false, false },
        { "DCIM/Movie", "REC_2024_05_18_18_00_00.mp4", "one_track.mp4", 35.1, 129.04, 0.0002, 125, false, false },
        { "DCIM/Movie", "REC_2024_05_18_18_01_00.mp4", "one_track.mp4", 35.1, 129.05, 0.0002, 131, true, false },
        { "DCIM/Movie", "REC_2024_06_01_12_00_00.mp4", "no_audio.mp4", 0, 0, 0, 0, false, false },
        { "DCIM/Movie", "REC_2024_06_01_12_00_30.mp4", "one_track.mp4", 36.35, 127.38, 0.0002, 40, false, true },
        { "DCIM/Other", "DRIVE.avi", "mjpeg_pcm.avi", 0, 0, 0, 0, false, false },
    };
    return list;
}

inline QString fixtureClip(const QString& name)
{
    return QDir(qEnvironmentVariable("QB731_FIXTURES")).filePath(QStringLiteral("clips/") + name);
}

inline qint64 wallMsOfName(const QString& name)
{
    const QDateTime t = QDateTime::fromString(name.mid(4, 19), QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
    return QDateTime(t.date(), t.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

inline QVector<TelemetryWriter::GpsFix> fixesOf(const CardClip& c)
{
    QVector<TelemetryWriter::GpsFix> fixes;
    if (c.latitude == 0)
        return fixes;
    for (int s = 0; s < 5; ++s) {
        TelemetryWriter::GpsFix f;
        f.wallMs = wallMsOfName(QLatin1String(c.name)) + s * 1000;
        f.latitude = c.latitude;
        f.longitude = c.longitude + s * c.lonPerSecond;
        f.knots = (c.speedKmh + s) / 1.852;
        fixes.append(f);
    }
    return fixes;
}

// The card: the clips, their sidecars, and the camera's own folders.
inline QStringList makeCard(const QString& root, const QVector<CardClip>& list = clips())
{
    QStringList made;
    QDir(root).mkpath(QStringLiteral("setting"));
    QDir(root).mkpath(QStringLiteral("update"));
    TelemetryWriter::writeFile(QDir(root).filePath(QStringLiteral("update/version.txt")), "QB731 1.0\n");
    for (const CardClip& c : list) {
        QDir(root).mkpath(QLatin1String(c.folder));
        const QString to = QDir(root).filePath(QLatin1String(c.folder) + QLatin1Char('/') + QLatin1String(c.name));
        QFile::remove(to);
        if (!QFile::copy(fixtureClip(QLatin1String(c.fixture)), to))
            qFatal("missing fixture clip %s", c.fixture);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const QVector<TelemetryWriter::GpsFix> fixes = fixesOf(c);
        if (!fixes.isEmpty() && c.gpxSidecar) {
            TelemetryWriter::writeFile(to.chopped(4) + QStringLiteral(".gpx"), TelemetryWriter::gpxTrack(fixes, false));
        } else if (!fixes.isEmpty()) {
            TelemetryWriter::Mp4Telemetry t;
            t.startWallMs = wallMsOfName(QLatin1String(c.name));
            t.gpsText = TelemetryWriter::gpsText(fixes);
            for (int i = 0; i < 50; ++i) {
                TelemetryWriter::AccRecord a;
                a.ms = quint32(i * 100);
                a.z = 128;
                a.x = c.jolt && i == 25 ? 100 : 0;
                t.acc.append(a);
            }
            TelemetryWriter::appendToFile(to, TelemetryWriter::telemetryBox(t));
        }
        made << to;
    }
    return made;
}

// Where a card clip lands in the library.
inline QString libraryPathOf(const CardClip& c)
{
    const QString name = QLatin1String(c.name);
    if (!name.startsWith(QLatin1String("REC_")) && !name.startsWith(QLatin1String("EVS_")))
        return QStringLiteral("undated/") + name;
    return QStringLiteral("%1/%1-%2-%3/%4").arg(name.mid(4, 4), name.mid(9, 2), name.mid(12, 2), name);
}

// Every file under a folder with its content hash, hidden ones included.
inline QMap<QString, QString> treeHashes(const QString& root)
{
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(QDir(root).relativeFilePath(p), ContentHash::ofFile(p));
    }
    return out;
}

// The database the tests run on: QB731_TEST_DATABASE (a PostgreSQL server
// the test's wrapper started), else SQLite in the library folder.
// "skip:REASON" when the wrapper could not start one.
inline QString testDatabase()
{
    return qEnvironmentVariable("QB731_TEST_DATABASE");
}

// A PostgreSQL database emptied for the next case; SQLite needs nothing (a new folder).
inline bool resetDatabase(const QString& setting)
{
    if (!setting.startsWith(QLatin1String("postgresql:")))
        return true;
    const DatabaseTarget t = parseDatabaseSetting(setting, QString());
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(t.host);
        if (t.port > 0)
            db.setPort(t.port);
        db.setDatabaseName(t.dbname);
        db.setUserName(t.user);
        ok = db.open() && QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS clips, marks, trips, fixes, library_meta"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace LibraryCard

#define LIBRARY_SKIP_WITHOUT_DATABASE()                                                        \
    do {                                                                                       \
        if (LibraryCard::testDatabase().startsWith(QLatin1String("skip:")))                    \
            QSKIP(qPrintable(LibraryCard::testDatabase().mid(5)));                             \
        QVERIFY(LibraryCard::resetDatabase(LibraryCard::testDatabase()));                      \
    } while (0)
