// The library room: a card that comes is imported through its note's Import
// button on a thread of its own while a clip plays on, with the progress over
// the clip list; the library window shows the trips by day, a place search
// picked by a click on the map (and the map's visible area) finds the known
// clip, and the results become the clip list.

#include "room_parts.h"

#include "app/extra_text.h"

#include "../../library/library_card.h"
#include "clips/my_list_widget.h"
#include "fixtures/drives/fake_drives.h"
#include "library/library_index.h"
#include "map/map_view.h"
#include "viewer/card_notes.h"
#include "viewer/library_room.h"
#include "viewer/library_view.h"
#include "widgets/widget_progress_a.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

namespace {

// The temporary folder holds both the card and the library. It is declared before the rooms, so it
// is removed only after they are destroyed. Each test makes a new one and so starts with an empty
// library.
struct LibraryOnWindow {
    FakeDrives drives;
    QTemporaryDir tmp;
    OpenedClip open;
    QWidget window;
    MyListWidget* list = new MyListWidget(&window);
    WidgetProgressA* panel = new WidgetProgressA(&window);
    MapView* map = new MapView(&window);
    std::unique_ptr<CardNotes> cards;
    std::unique_ptr<LibraryRoom> library;

    LibraryOnWindow()
    {
        drives.install();
        window.resize(1024, 645);
        window.show();
        cards = std::make_unique<CardNotes>(&window, &open.session, list, panel);
        library = std::make_unique<LibraryRoom>(&window, &open.session, list, map, tmp.filePath(QStringLiteral("library")),
                                                QString());
        // The card notes only signal that an import is wanted; the library room carries it out.
        // Without this connection a click on the note's Import button would start nothing.
        QObject::connect(cards.get(), &CardNotes::importRequested, library.get(), &LibraryRoom::importFrom);
    }
};

} // namespace

class TestLibraryRoom : public QObject {
    Q_OBJECT
private slots:
    // Follows the whole path from a mounted card to the index: the drive brings up the note, its
    // button asks for the import, the library room copies, and a clip keeps playing throughout.
    void importFromTheCardNoteWhilePlaying()
    {
        LibraryOnWindow w;
        const QString card = w.tmp.filePath(QStringLiteral("card"));
        LibraryCard::makeCard(card);
        QVERIFY(w.open.open(QStringLiteral("one_track.mp4")));
        QVERIFY(w.open.session.player()->run());

        // Unlike the card notes tests, this one does not call onDrivesChanged itself. The card has
        // to reach the room through the fake drives, so the note is given up to five seconds to
        // appear.
        QVERIFY(w.drives.mount(card, QStringLiteral("QB731")));
        w.drives.install();
        QVERIFY(QTest::qWaitFor([&] { return w.cards->frame() && w.cards->frame()->isVisible(); }, 5000));
        auto* import = w.cards->frame()->findChild<QPushButton*>(QStringLiteral("cardNoteImport"));
        QVERIFY(import && import->isVisible());
        QCOMPARE(import->text(), extraText(ExtraText::LibraryImportButton));

        // The spy must be in place before the click, or a quick import could finish unseen.
        QSignalSpy finished(w.library.get(), &LibraryRoom::importFinished);
        // Taken before the import starts, so that any later position shows that playback went on.
        const qint64 before = w.open.session.player()->positionMs();
        QTest::mouseClick(import, Qt::LeftButton);
        // A small card may be done by the time the click returns, so an import that is still
        // running and one already reported are both accepted.
        QVERIFY(w.library->isImporting() || !finished.isEmpty());
        QVERIFY(w.library->progressFrame() && w.library->progressFrame()->isVisible());
        QVERIFY(finished.wait(60000));
        // The clip played on meanwhile.
        QTest::qWait(300);
        QVERIFY(w.open.session.player()->positionMs() > before);
        QCOMPARE(w.library->lastResult().stop, ImportStop::Completed);
        QCOMPARE(w.library->lastResult().copied, int(LibraryCard::clips().size()));
        QCOMPARE(w.library->progressText(), extraText(ExtraText::LibraryImportDone).arg(8).arg(0));
        // A separate index opened on the same folder checks what the import left there, apart from
        // the figures the room reports.
        LibraryIndex index(w.tmp.filePath(QStringLiteral("library")));
        QCOMPARE(index.clipCount(), qint64(LibraryCard::clips().size()));
    }

    // Imports the card without its note, then runs two searches in the library window and hands
    // the second result to the clip list.
    void placeSearchByAClickOnTheMapBecomesTheClipList()
    {
        LibraryOnWindow w;
        const QString card = w.tmp.filePath(QStringLiteral("card"));
        LibraryCard::makeCard(card);
        QSignalSpy finished(w.library.get(), &LibraryRoom::importFinished);
        QVERIFY(w.library->importFrom(card));
        // The import runs on after importFrom returns. The figures below hold only for a complete
        // library, so the view is opened after the finish.
        QVERIFY(finished.wait(60000));

        w.library->showView();
        LibraryView* view = w.library->view();
        QVERIFY(view && view->isVisible());
        // Three days, one trip each, with their figures.
        QCOMPARE(view->tripTree()->topLevelItemCount(), 3);
        // The second day's only trip, whose line has to show its speed.
        QVERIFY(view->tripTree()->topLevelItem(1)->child(0)->text(0).contains(QLatin1String("135 km/h")));

        // The mode is cast straight to a row, so the entries of the box must stand in the order of
        // the enum.
        view->placeChoice()->setCurrentIndex(int(LibraryView::PlaceMode::AroundPoint));
        view->radiusEdit()->setValue(300);
        emit w.map->placeClicked(37.5, 127.005); // as the page tells a click
        view->findChild<QPushButton*>(QStringLiteral("librarySearch"))->click();
        // A mismatch here ends the test, so the first hit is read only when there is one.
        QCOMPARE(view->hits().size(), 1);
        QCOMPARE(QFileInfo(view->hits()[0].absolutePath).fileName(), QStringLiteral("EVS_2024_05_17_08_00_40.mp4"));

        // The map's visible area over Busan.
        view->placeChoice()->setCurrentIndex(int(LibraryView::PlaceMode::VisibleArea));
        // The bounds are south, west, north and east: latitude 35.0 to 35.2, longitude 129.0 to
        // 129.1. They are set on the view directly, so the map need not have moved there.
        view->setVisibleArea(35.0, 129.0, 35.2, 129.1);
        view->search();
        // A new search replaces the earlier hits; if they were added up, there would be three
        // here.
        QCOMPARE(view->hits().size(), 2);

        // Created after the searches, so it counts only what the play button causes.
        QSignalSpy filled(w.library.get(), &LibraryRoom::listFilled);
        view->playButton()->click();
        QCOMPARE(filled.size(), 1);
        // Both hits of the last search become the list, and the hit of the first search is not
        // among them.
        QCOMPARE(w.list->count(), 2);
        QCOMPARE(w.list->clipAt(0)->fileInfo().fileName(), QStringLiteral("REC_2024_05_18_18_00_00.mp4"));
    }

    // The cancel runs against a working thread, so the test does not fix how far the import gets.
    // It checks that the outcome, the text and the index agree with one another.
    void cancelStopsTheImportCleanly()
    {
        LibraryOnWindow w;
        const QString card = w.tmp.filePath(QStringLiteral("card"));
        LibraryCard::makeCard(card);
        QSignalSpy finished(w.library.get(), &LibraryRoom::importFinished);
        QVERIFY(w.library->importFrom(card));
        // The second call is refused without disturbing the first import, which still reports its
        // finish below.
        QVERIFY(!w.library->importFrom(card)); // one at a time
        w.library->progressFrame()->findChild<QPushButton*>(QStringLiteral("libraryCancel"))->click();
        QVERIFY(finished.wait(60000));
        const ImportResult r = w.library->lastResult();
        // The last clip may be copied before the cancel is noticed, so a completed import passes
        // as well. Any other reason for stopping fails the test.
        QVERIFY(r.stop == ImportStop::Cancelled || r.stop == ImportStop::Completed);
        if (r.stop == ImportStop::Cancelled)
            QCOMPARE(w.library->progressText(), extraText(ExtraText::LibraryImportStopped).arg(extraText(ExtraText::LibraryStopCancelled)));
        LibraryIndex index(w.tmp.filePath(QStringLiteral("library")));
        // However far the import got, the index must hold as many clips as were reported copied: a
        // stop after three copies has to leave three entries, with no clip counted that was not
        // copied.
        QCOMPARE(index.clipCount(), qint64(r.copied));
    }
};

QB731_ROOM_TEST_MAIN(TestLibraryRoom)
#include "test_library_room.moc"
