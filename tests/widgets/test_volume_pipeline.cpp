// The volume control's level reaching the `volume` element of a playing
// pipeline: the sound written by the audio sink is measured at two levels.
#include "clips/clip.h"
#include "player/player.h"
#include "player/sound_volume.h"
#include "widgets/widget_volume.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gst/gst.h>

// Each measurement plays the same clip through a new Player, so the level set on the widget
// beforehand is the one difference between the runs.
class TestVolumePipeline : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

    // Plays about a second of the clip with the sound written to a file as
    // 16-bit samples; their RMS.
    double playedRms(const QString& name)
    {
        const QString out = dir.filePath(name);
        // Set before the player opens the clip, so that the sound goes to the file. The samples
        // are written bare, without a header.
        qputenv("QB731_AUDIO_SINK", QByteArray("audioconvert ! audio/x-raw,format=S16LE ! filesink location=")
                                        + QFile::encodeName(out));
        const QString clipFile = QDir(qEnvironmentVariable("QB731_FIXTURES")).filePath(QStringLiteral("clips/one_track.mp4"));
        Clip clip{QFileInfo(clipFile)};
        {
            // This block ends the player before the file is read back, so that writing is over by
            // then.
            Player player;
            if (!player.open(&clip, nullptr, nullptr) || !player.run())
                return -1.0;
            QTest::qWait(1200);
            player.stop();
            player.close();
        }
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return -1.0;
        const QByteArray bytes = f.readAll();
        const qint16* s = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype n = bytes.size() / 2;
        double sum = 0.0;
        for (qsizetype i = 0; i < n; ++i)
            sum += double(s[i]) * s[i];
        // Too few samples count as a failed run. -1 cannot be an RMS, so callers can tell failure
        // from silence, which gives 0.
        return n > 4800 ? std::sqrt(sum / n) : -1.0;
    }

    // A move with the left button held sets the level; no press has to come first.
    static void dragTo(WidgetVolume& w, int x)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, 4), w.mapToGlobal(QPointF(x, 4)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    }

private slots:
    // GStreamer must be initialised before a pipeline is built.
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
    }

    void levelReachesThePipeline()
    {
        WidgetVolume w;
        w.resize(52, 9);
        dragTo(w, 49);
        QCOMPARE(w.level(), 10);
        const double full = playedRms(QStringLiteral("level10.raw"));
        // Makes sure the clip is loud enough for the ratio below to mean something.
        QVERIFY(full > 100.0);

        dragTo(w, 24);
        QCOMPARE(w.level(), 5);
        const double half = playedRms(QStringLiteral("level5.raw"));
        QVERIFY(half > 0.0);
        // 32765 / 65530 of the sound at level 10.
        QVERIFY2(std::fabs(half / full - 0.5) < 0.02, qPrintable(QString::number(half / full)));

        w.setSound(false); // muted
        // The lower bound rejects a failed run, which returns -1 and would otherwise pass as
        // silence.
        const double muted = playedRms(QStringLiteral("muted.raw"));
        QVERIFY2(muted >= 0.0 && muted < 1.0, qPrintable(QString::number(muted)));
    }
};

// Also creates the QApplication that the volume widget needs.
QTEST_MAIN(TestVolumePipeline)
#include "test_volume_pipeline.moc"
