// The volume controls as the clip on screen allows: greyed out for a clip
// recorded without sound, back for one with sound, a mute kept through both,
// and nothing enabled while the window's controls are off.

#include "room_parts.h"

#include "viewer/sound_controls.h"
#include "widgets/clear_button.h"
#include "widgets/widget_volume.h"

#include <QWidget>

class TestSoundControls : public QObject {
    Q_OBJECT
private slots:
    void followsTheClip_data();
    void followsTheClip();
};

void TestSoundControls::followsTheClip_data()
{
    // steps: s a clip with sound opens, n one without, m the user mutes (the
    // window latches the button and disables the bar), o the window's
    // controls go off, O on again. After each: button and bar enabled ("11").
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("states");
    QTest::newRow("with sound") << "s" << QStringList{"11"};
    QTest::newRow("without sound, and back") << "sns" << QStringList{"11", "00", "11"};
    QTest::newRow("a mute holds through a silent clip") << "smns" << QStringList{"11", "10", "00", "10"};
    QTest::newRow("controls off, then on") << "soO" << QStringList{"11", "00", "11"};
    QTest::newRow("silent clip, controls on again") << "noO" << QStringList{"00", "00", "00"};
}

void TestSoundControls::followsTheClip()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, states);
    QWidget window;
    auto* button = new ClearButton(&window, QString(), QString(), QString(), QString());
    auto* level = new WidgetVolume(&window);
    SoundControls controls(button, level);
    OpenedClip open;
    QStringList seen;
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 's':
        case 'n':
            QVERIFY(open.open(step == QLatin1Char('s') ? QStringLiteral("one_track.mp4") : QStringLiteral("no_audio.mp4")));
            controls.followClip(open.session.player()->hasSound());
            break;
        case 'm':
            button->latched = true;
            level->setEnabled(false);
            break;
        case 'o':
        case 'O':
            controls.setEnabled(step == QLatin1Char('O'));
            break;
        }
        seen << QStringLiteral("%1%2").arg(int(button->isEnabled())).arg(int(level->isEnabled()));
    }
    QCOMPARE(seen, states);
}

QB731_ROOM_TEST_MAIN(TestSoundControls)
#include "test_sound_controls.moc"
