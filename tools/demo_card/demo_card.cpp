// Makes a demo memory card for trying the viewer and the settings editor
// without a camera: a few short clips with telemetry, the camera's settings
// and version files, and a stand-in system description (mountinfo, sysfs,
// by-label links) that presents the card as a removable drive through the
// drive listing's QB731_MOUNTINFO / QB731_SYSFS / QB731_DEVDISK overrides.
//
//   qb731_demo_card <folder>
//
// Made once: a complete card (its stamp file present) is left as it is.
// The clip folder becomes the viewer's last folder (so the folder dialog
// starts there) unless the last folder stored still exists. Prints the clip
// folder. Needs ffmpeg on the PATH.

#include "app/preferences.h"
#include "fixtures/drives/fake_drives.h"
#include "fixtures/telemetry/telemetry_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <cmath>
#include <cstdio>

using namespace TelemetryWriter;

namespace {

constexpr int kClipSeconds = 12;
// A new name when the clips change, so that an older card is made again.
const char kStamp[] = ".qb731-demo-card-3";

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QStringList sources(int index)
{
    const QString duration = QString::number(kClipSeconds);
    const QString video = index % 2 == 0 ? QStringLiteral("testsrc2=size=1280x720:rate=30:duration=")
                                         : QStringLiteral("smptehdbars=size=1280x720:rate=30:duration=");
    return {"-f", "lavfi", "-i", video + duration, "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(330 + 110 * index).arg(duration)};
}

// The drive, continuing from clip to clip: speed and course are smooth
// functions of the time, and the position is where they lead, so the
// distance between two fixes is what the recorded speed covers and the line
// runs the recorded way.
constexpr double kEarthRadiusM = 6371008.8;
constexpr double kStartLatitude = 37.5665;
constexpr double kStartLongitude = 126.9780;

double knotsAt(double t) { return 32.0 + 14.0 * std::sin(t / 7.0); }  // 33 to 85 km/h
double courseAt(double t) { return 60.0 + 35.0 * std::sin(t / 11.0); } // degrees from north

struct Place {
    double latitude;
    double longitude;
};

// The position at each whole second from the start of the first clip.
const QVector<Place>& drive()
{
    static const QVector<Place> places = [] {
        constexpr int steps = 100; // per second
        QVector<Place> out;
        Place p{kStartLatitude, kStartLongitude};
        for (int second = 0; second <= 3 * kClipSeconds; ++second) {
            out.append(p);
            for (int i = 0; i < steps; ++i) {
                const double t = second + (i + 0.5) / steps; // midpoint rule
                const double metres = knotsAt(t) * 1852.0 / 3600.0 / steps;
                const double course = courseAt(t) * M_PI / 180.0;
                p.latitude += metres * std::cos(course) / kEarthRadiusM * 180.0 / M_PI;
                p.longitude += metres * std::sin(course) / (kEarthRadiusM * std::cos(p.latitude * M_PI / 180.0)) * 180.0 / M_PI;
            }
        }
        return out;
    }();
    return places;
}

GpsFix fixAt(qint64 startWallMs, int clip, int second)
{
    const int t = clip * kClipSeconds + second;
    GpsFix f;
    f.wallMs = startWallMs + qint64(second) * 1000;
    f.latitude = drive()[t].latitude;
    f.longitude = drive()[t].longitude;
    f.knots = knotsAt(t);
    f.course = courseAt(t);
    return f;
}

AccRecord accAt(int clip, int index)
{
    const double t = (clip * kClipSeconds * 10 + index) / 10.0;
    AccRecord a;
    a.ms = quint32(index) * 100;
    a.x = qint16(40 * std::sin(t * 1.3));
    a.y = qint16(30 * std::cos(t * 0.7));
    a.z = qint16(128 + 12 * std::sin(t * 2.1));
    // A hard brake in the second clip, for the map's and the bar's marks.
    if (clip == 1 && index >= 60 && index < 64)
        a.x = qint16(-90 + 10 * (index - 60));
    return a;
}

bool makeMp4(const QString& path, int clip, qint64 startWallMs)
{
    // Two cameras, as the QB731 records them: the front, and a smaller rear
    // picture as the second video track.
    const QString rear = QStringLiteral("testsrc=size=640x360:rate=30:duration=%1").arg(kClipSeconds);
    if (!runFfmpeg(sources(clip) + QStringList{"-f", "lavfi", "-i", rear, "-map", "0:v", "-map", "2:v", "-map", "1:a",
                                               "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                               "-g", "30", "-c:a", "aac", "-b:a", "96k", path}))
        return false;
    Mp4Telemetry t;
    t.startWallMs = startWallMs;
    QVector<GpsFix> fixes;
    for (int s = 0; s < kClipSeconds; ++s)
        fixes.append(fixAt(startWallMs, clip, s));
    t.gpsText = gpsText(fixes);
    for (int i = 0; i < kClipSeconds * 10; ++i)
        t.acc.append(accAt(clip, i));
    t.accPaddingBytes = 30;
    return insertBeforeMoov(path, telemetryBox(t));
}

bool makeAvi(const QString& path, int clip)
{
    if (!runFfmpeg(sources(clip) + QStringList{"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj422p", "-c:a",
                                               "pcm_s16le", path}))
        return false;
    QVector<TrailerRecord> records;
    for (int s = 0; s < kClipSeconds; ++s) {
        const GpsFix f = fixAt(0, clip, s);
        const AccRecord a = accAt(clip, s * 10);
        records.append({f.latitude, f.longitude, int(std::lround(f.knots * 1.852)), a.x, a.y, a.z});
    }
    return appendToFile(path, aviTrailer(records));
}

bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFile(path, text);
}

// The card's settings: setting.dat as the camera writes it, the value files
// the settings editor writes, and the version file.
bool makeSettings(const QString& card)
{
    const QByteArray settingDat = "resolutionvalue:3\nqualityvalue:3\nframevalue:3\nsoundvalue:1\n"
                                  "speakervalue:4\nhourvalue:1\nsensitivityvalue:2\nautoparkingvalue:1\n"
                                  "parkingvalue:2\nmotionvalue:2\ntimeoffvalue:8\nbatteryvalue1:121\n"
                                  "batteryvalue2:242\nspeedValue:1\npartitionvalue:1\nsecurityvalue:1\n"
                                  "brightvalue:4\ncontrastvalue:4\nevtoverwritevalue:1\nmanuoverwritevalue:1\n"
                                  "motoverwritevalue:1\nsensitivityvalue1:8\nsensitivityvalue2:7\nmutevalue:0\n";
    return writeText(card + "/setting/setting.dat", settingDat)
        && writeText(card + "/setting/setbrightvalue.dat", QByteArray(1, '\x04'))
        && writeText(card + "/setting/setcontrastvalue.dat", QByteArray(1, '\x04'))
        && writeText(card + "/update/version.txt", "QB731 1.0.4 0.9.2 12V\n");
}

// mountinfo, a sysfs disk that says removable and a by-label link, so the
// card appears as one removable drive labelled QB731.
bool makeSystem(const QString& root, const QString& card)
{
    return FakeDrives(root + "/system").mount(card, QStringLiteral("QB731"));
}

void preselect(const QString& clips)
{
    QString last;
    if (!readLastFolder(last) || last.isEmpty() || !QDir(last).exists())
        writeLastFolder(clips);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fputs("usage: qb731_demo_card <folder>\n", stderr);
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    const QString card = root + "/card";
    const QString clips = card + "/video";
    QTextStream out(stdout);
    if (QFile::exists(root + "/" + kStamp)) {
        // The settings editor writes only to a card on the mount it is listed with.
        FakeDrives::refreshMountIds(root + "/system/mountinfo");
        preselect(clips);
        out << clips << "\n";
        return 0;
    }
    QDir(root).removeRecursively();
    if (!QDir().mkpath(clips)) {
        std::fprintf(stderr, "qb731_demo_card: cannot make %s\n", qPrintable(clips));
        return 1;
    }

    // Camera wall-clock time of the first clip; the file names carry it.
    const QDateTime start(QDate(2026, 5, 14), QTime(8, 30, 0), Qt::UTC);
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        const QDateTime at = start.addSecs(qint64(i) * kClipSeconds);
        const bool event = i == 2;
        const QString name = (event ? QStringLiteral("EVS_") : QStringLiteral("REC_"))
            + at.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) + (event ? ".avi" : ".mp4");
        std::fprintf(stderr, "qb731_demo_card: making %s\n", qPrintable(name));
        ok = event ? makeAvi(clips + "/" + name, i) : makeMp4(clips + "/" + name, i, at.toMSecsSinceEpoch());
    }
    ok = ok && makeSettings(card) && makeSystem(root, card) && writeFile(root + "/" + kStamp, "1\n");
    if (!ok) {
        std::fprintf(stderr, "qb731_demo_card: could not make the demo card in %s\n", qPrintable(root));
        return 1;
    }
    preselect(clips);
    out << clips << "\n";
    return 0;
}
