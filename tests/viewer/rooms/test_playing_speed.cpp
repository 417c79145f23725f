// The playing speed room: the steps through the list of speeds, their ends,
// the way back to normal, and the speed given to the clip that opens next.

#include "room_parts.h"

#include "app/extra_text.h"
#include "viewer/on_screen_note.h"
#include "viewer/playing_speed.h"

#include <QWidget>

class TestPlayingSpeed : public QObject {
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void holdsForTheNextClip();
};

void TestPlayingSpeed::steps_data()
{
    // Keys as the table binds them: ] faster, [ slower, Backspace normal.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("rate");
    QTest::newRow("none") << QString() << 1.0;
    QTest::newRow("one faster") << "]" << 1.5;
    QTest::newRow("up the list") << "]]]]" << 8.0;
    QTest::newRow("stops at the top") << "]]]]]]]" << 8.0;
    QTest::newRow("one slower") << "[" << 0.5;
    QTest::newRow("stops at the bottom") << "[[[[" << 0.25;
    QTest::newRow("up then down") << "]]][" << 2.0;
    QTest::newRow("back to normal") << "]]]b" << 1.0;
    QTest::newRow("normal, then slower") << "[[b[" << 0.5;
}

void TestPlayingSpeed::steps()
{
    QFETCH(QString, keys);
    QFETCH(double, rate);
    OpenedClip open;
    QVERIFY(open.open(QStringLiteral("one_track.mp4")));
    QWidget window;
    OnScreenNote note(&window);
    PlayingSpeed speed(&open.session, &note);
    for (const QChar key : keys) {
        if (key == QLatin1Char(']'))
            speed.step(1);
        else if (key == QLatin1Char('['))
            speed.step(-1);
        else
            speed.reset();
    }
    QCOMPARE(speed.rate(), rate);
    // The open clip plays at it, and the note says it.
    QCOMPARE(open.session.player()->currentRate(), rate);
    if (!keys.isEmpty())
        QCOMPARE(note.text(), extraText(ExtraText::SpeedNote).arg(rate));
}

void TestPlayingSpeed::holdsForTheNextClip()
{
    OpenedClip open;
    QWidget window;
    OnScreenNote note(&window);
    PlayingSpeed speed(&open.session, &note);
    // Chosen with no clip open: nothing plays yet, the choice is kept.
    speed.step(2);
    QVERIFY(open.open(QStringLiteral("two_tracks.mp4")));
    speed.applyToOpenClip();
    QCOMPARE(open.session.player()->currentRate(), 2.0);
    QVERIFY(open.open(QStringLiteral("one_track.mp4")));
    QCOMPARE(open.session.player()->currentRate(), 1.0);
    speed.applyToOpenClip();
    QCOMPARE(open.session.player()->currentRate(), 2.0);
}

QB731_ROOM_TEST_MAIN(TestPlayingSpeed)
#include "test_playing_speed.moc"
