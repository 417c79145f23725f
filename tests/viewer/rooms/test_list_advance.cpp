// The list's moving on: at a clip's end to the next row, round to the first,
// past clips it cannot open (marked, said, once round the list at most),
// and the user's own choice of a clip that fails told, not skipped.

#include "room_parts.h"

#include "app/extra_text.h"
#include "clips/my_list_widget.h"
#include "viewer/list_advance.h"
#include "viewer/on_screen_note.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// The room on a list whose rows open as the window opens them.
struct ListOnWindow {
    QTemporaryDir dir;
    OpenedClip open;
    QWidget window;
    MyListWidget* list = new MyListWidget(&window);
    OnScreenNote* note = new OnScreenNote(&window);
    ListAdvance advance{&open.session, list, note};
    QSignalSpy played{&advance, &ListAdvance::playRequested};
    QSignalSpy rewound{&advance, &ListAdvance::rewindRequested};
    int told = 0;  // failures the user was told of
    int tries = 0; // clips the list tried to open

    // rows: "ok" a clip that plays, "missing" a file that is not there,
    // "damaged" a file that is no clip, "cut" a clip whose recording broke
    // off (its first half, no index).
    explicit ListOnWindow(const QStringList& rows)
    {
        window.show();
        for (int i = 0; i < rows.size(); ++i) {
            QString path = clipPath(QStringLiteral("one_track.mp4"));
            if (rows[i] != QLatin1String("ok")) {
                path = dir.filePath(QStringLiteral("REC_2013_03_25_14_05_%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
                if (rows[i] == QLatin1String("damaged")) {
                    QFile f(path);
                    if (f.open(QIODevice::WriteOnly))
                        f.write(QByteArray(4096, '\x5a'));
                } else if (rows[i] == QLatin1String("cut")) {
                    QFile whole(clipPath(QStringLiteral("one_track.mp4")));
                    QFile f(path);
                    if (whole.open(QIODevice::ReadOnly) && f.open(QIODevice::WriteOnly))
                        f.write(whole.readAll().chopped(int(whole.size() / 2)));
                }
            }
            list->appendClip(ClipStore::make(QFileInfo(path)));
        }
        QObject::connect(list, &QListWidget::currentItemChanged, [this] {
            open.session.close();
            ++tries;
            const Clip* clip = list->clipAt(list->currentRow());
            if (open.session.open(clip))
                advance.opened(clip);
            else if (!advance.skipUnopened(clip))
                ++told;
        });
    }
    QStringList marks() const
    {
        QStringList m;
        for (int i = 0; i < list->count(); ++i)
            m << list->item(i)->toolTip();
        return m;
    }
};

} // namespace

class TestListAdvance : public QObject {
    Q_OBJECT
private slots:
    void movesOn_data();
    void movesOn();
    void userChoiceIsTold();
};

void TestListAdvance::movesOn_data()
{
    const QString missing = extraText(ExtraText::ReasonMissing);
    const QString notPlayable = extraText(ExtraText::ReasonNotPlayable);
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("rewinds");
    QTest::addColumn<QStringList>("marks");
    QTest::newRow("one clip stops at its start") << QStringList{"ok"} << 0 << 0 << 1 << QStringList{""};
    QTest::newRow("the next row") << QStringList{"ok", "ok", "ok"} << 0 << 1 << 0 << QStringList{"", "", ""};
    QTest::newRow("round to the first") << QStringList{"ok", "ok", "ok"} << 2 << 0 << 0 << QStringList{"", "", ""};
    QTest::newRow("past a missing clip") << QStringList{"ok", "missing", "ok"} << 0 << 2 << 0
                                         << QStringList{"", missing, ""};
    QTest::newRow("past a damaged clip, round") << QStringList{"ok", "ok", "damaged"} << 1 << 0 << 0
                                                << QStringList{"", "", notPlayable};
    QTest::newRow("past a cut clip, not called damaged") << QStringList{"ok", "cut", "ok"} << 0 << 2 << 0
                                                         << QStringList{"", extraText(ExtraText::ReasonCutShort), ""};
    QTest::newRow("none opens: once round") << QStringList{"ok", "missing", "damaged"} << 0 << 0 << 0
                                            << QStringList{"", missing, notPlayable};
}

void TestListAdvance::movesOn()
{
    QFETCH(QStringList, rows);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, rewinds);
    QFETCH(QStringList, marks);
    ListOnWindow w(rows);
    w.list->setCurrentRow(from);
    QVERIFY(w.open.session.player()->isOpen());
    w.advance.clipEnded();
    // Skips go on after the list's change signal has run its course.
    QTRY_COMPARE(w.list->currentRow(), to);
    QTRY_VERIFY(w.open.session.player()->isOpen());
    QCOMPARE(w.rewound.count(), rewinds);
    // A row reached by moving on is played.
    QCOMPARE(w.played.count() > 0, rewinds == 0);
    QCOMPARE(w.marks(), marks);
    QCOMPARE(w.told, 0);
    const bool skipped = marks.join(QString()).size() > 0;
    QCOMPARE(w.note->isVisible(), skipped);
}

void TestListAdvance::userChoiceIsTold()
{
    ListOnWindow w({"missing", "missing"});
    // The user chose the row: told, not marked, no move.
    w.list->setCurrentRow(0);
    QCOMPARE(w.told, 1);
    QCOMPARE(w.marks(), (QStringList{"", ""}));
    // Moving on by itself, nothing opens: each row marked, and it stops after
    // one round instead of trying forever.
    w.advance.clipEnded();
    QTRY_COMPARE(w.marks(), (QStringList{extraText(ExtraText::ReasonMissing), extraText(ExtraText::ReasonMissing)}));
    QTest::qWait(100);
    QVERIFY(!w.open.session.player()->isOpen());
    QCOMPARE(w.told, 1);
    QCOMPARE(w.tries, 3); // the user's row, then each row once
}

QB731_ROOM_TEST_MAIN(TestListAdvance)
#include "test_list_advance.moc"
