// The card notes room: which card that comes gets a note offering its clips,
// the note's Open button, and what goes with a card that is taken out.

#include "room_parts.h"

#include "app/extra_text.h"
#include "clips/my_list_widget.h"
#include "fixtures/drives/fake_drives.h"
#include "widgets/widget_progress_a.h"
#include "viewer/card_notes.h"

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Creates the missing parent folders first, because QFile::open does not make them. True only if
// the file opened and the whole of the bytes went in; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A card at <dir>/<name>: with the camera's version file or not, and its
// clips in `clipFolder` (none: no clips).
QString makeCard(const QTemporaryDir& dir, const QString& name, bool camera, const QString& clipFolder)
{
    const QString root = dir.filePath(name);
    QDir().mkpath(root);
    if (camera)
        writeFile(root + "/update/version.txt", "QB7X2E 1.0 0.1 12V");
    // The folder is appended to the root as it stands, so it must begin with a slash. "/video"
    // gives <root>/video, and "/" puts the clip in the root itself, with a doubled slash in the
    // path.
    if (!clipFolder.isEmpty()) {
        QDir().mkpath(root + clipFolder);
        QFile::copy(clipPath(QStringLiteral("one_track.mp4")), root + clipFolder + "/REC_2013_03_25_14_05_00.mp4");
    }
    return root;
}

// The room on a window's parts, with no removable drive around.
struct CardsOnWindow {
    // The room is declared last and so destroyed first, while the session, window, list and panel
    // it was given pointers to still exist. The list and the panel are children of the window,
    // which deletes them.
    FakeDrives drives;
    OpenedClip open;
    QWidget window;
    MyListWidget* list = new MyListWidget(&window);
    WidgetProgressA* panel = new WidgetProgressA(&window);
    std::unique_ptr<CardNotes> cards;

    CardsOnWindow()
    {
        // The fake drives go in before the room is made, so they are in place from its first
        // moment.
        drives.install();
        window.show();
        cards = std::make_unique<CardNotes>(&window, &open.session, list, panel);
    }
    QString noteText() const
    {
        // Empty while the room has no frame. A frame that exists must hold a label named
        // cardNoteText, since the result of the lookup is used directly.
        return cards->frame() ? cards->frame()->findChild<QLabel*>(QStringLiteral("cardNoteText"))->text() : QString();
    }
};

} // namespace

// Each test function, and each data row of cardComes, makes its own temporary card and its own
// room, so no list, note or offer carries over from one to the next.
class TestCardNotes : public QObject {
    Q_OBJECT
private slots:
    void cardComes_data();
    void cardComes();
    void openButtonAsksForTheFolder();
    void cardGoes();
};

void TestCardNotes::cardComes_data()
{
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("clipFolder"); // in the card; empty: no clips
    QTest::addColumn<bool>("noted");
    QTest::newRow("camera card") << true << "/video" << true;
    QTest::newRow("camera card, clips at the root") << true << "/" << true;
    // The empty folder makes makeCard skip the copy: the version file alone must not bring up a
    // note.
    QTest::newRow("camera card without clips") << true << "" << false;
    QTest::newRow("a stick with clips") << false << "/video" << false;
}

void TestCardNotes::cardComes()
{
    QFETCH(bool, camera);
    QFETCH(QString, clipFolder);
    QFETCH(bool, noted);
    QTemporaryDir dir;
    const QString root = makeCard(dir, QStringLiteral("CARD"), camera, clipFolder);
    CardsOnWindow w;
    // Drives that came are the first argument, drives that went the second. Calling the slot
    // directly spares the test from waiting for a drive to be noticed.
    w.cards->onDrivesChanged({{root, QStringLiteral("QB731")}}, {});
    // The frame may not exist when there was nothing to note, so it is checked before its
    // visibility; a missing frame and a hidden one both count as not noted.
    QCOMPARE(w.cards->frame() && w.cards->frame()->isVisible(), noted);
    // For the row with clips at the root, root + "/" is cleaned to the root without its trailing
    // slash, which is the form the offer must have.
    QCOMPARE(w.cards->offeredFolder(), noted ? QDir::cleanPath(root + clipFolder) : QString());
    if (noted)
        QVERIFY(w.noteText().contains(QStringLiteral("QB731")));
}

void TestCardNotes::openButtonAsksForTheFolder()
{
    QTemporaryDir dir;
    const QString root = makeCard(dir, QStringLiteral("CARD"), true, QStringLiteral("/video"));
    CardsOnWindow w;
    QSignalSpy asked(w.cards.get(), &CardNotes::openFolderRequested);
    w.cards->onDrivesChanged({{root, QString()}}, {});
    auto* open = w.cards->frame()->findChild<QAbstractButton*>(QStringLiteral("cardNoteOpen"));
    QVERIFY(open);
    open->click();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), root + "/video");
    // Pressing Open uses the note up: it is hidden and its offer is withdrawn.
    QVERIFY(!w.cards->frame()->isVisible());
    QVERIFY(w.cards->offeredFolder().isEmpty());
}

// Two folders play the drives, a camera card and a plain disk, with one clip each in the list.
// Removing them one after the other shows that only the clips under the removed root leave the
// list, and that listEmptied waits for the last one.
void TestCardNotes::cardGoes()
{
    QTemporaryDir dir;
    const QString root = makeCard(dir, QStringLiteral("CARD"), true, QStringLiteral("/video"));
    const QString elsewhere = makeCard(dir, QStringLiteral("DISK"), false, QStringLiteral("/clips"));
    CardsOnWindow w;
    const QString onCard = root + "/video/REC_2013_03_25_14_05_00.mp4";
    w.list->appendClip(ClipStore::make(QFileInfo(onCard)));
    w.list->appendClip(ClipStore::make(QFileInfo(elsewhere + "/clips/REC_2013_03_25_14_05_00.mp4")));
    // The card's clip is open: it is stopped first, then closed.
    QVERIFY(w.open.session.open(w.list->clipAt(0)));
    bool openWhenStopped = false;
    // Records at the moment of the signal whether the player still has its clip. Had the session
    // been closed before stopRequested, the flag would stay false.
    QObject::connect(w.cards.get(), &CardNotes::stopRequested,
                     [&] { openWhenStopped = w.open.session.player()->clip() != nullptr; });
    QSignalSpy emptied(w.cards.get(), &CardNotes::listEmptied);
    // The card has to arrive first, so that there is an offer for its removal to withdraw.
    w.cards->onDrivesChanged({{root, QString()}}, {});
    QVERIFY(w.cards->frame()->isVisible());

    w.cards->onDrivesChanged({}, {{root, QString()}});
    QVERIFY(openWhenStopped);
    QVERIFY(!w.open.session.player()->clip());
    QCOMPARE(w.list->count(), 1);
    // The disk's clip was second in the list and has moved up to index 0.
    QCOMPARE(w.list->clipAt(0)->fileInfo().absolutePath(), elsewhere + "/clips");
    QCOMPARE(emptied.count(), 0);
    // The offer went with the card; the note says the clips stopped.
    QVERIFY(w.cards->offeredFolder().isEmpty());
    QVERIFY(w.cards->frame()->isVisible());
    // Only the first eight characters are compared, so the rest of the wording is left open.
    QVERIFY(w.noteText().startsWith(extraText(ExtraText::CardClipsStopped).left(8)));

    // The other disk goes too: the list is empty.
    w.cards->onDrivesChanged({}, {{elsewhere, QString()}});
    // The disk has no version file, yet its clip goes too: clips leave the list whether or not the
    // drive was a camera card.
    QCOMPARE(w.list->count(), 0);
    QCOMPARE(emptied.count(), 1);
}

QB731_ROOM_TEST_MAIN(TestCardNotes)
#include "test_card_notes.moc"
