// The clip list and the folders and files the viewer opens: recording order,
// a card's root, the open-file and snapshot dialogs, the DATE field.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "app/startup.h"
#include "app/ui_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "fixtures/drives/fake_drives.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "widgets/widget_progress_a.h"
#include "viewer/folder_chooser.h"
#include "viewer/folder_fill.h"
#include "viewer/main_window.h"
#include "viewer/on_screen_note.h"
#include "viewer/open_plan.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>

#include <gst/gst.h>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

// Builds and shows a viewer window whose dialogs are answered by `answers` instead of a person.
// The runner holds `answers` by reference, so the caller must keep it alive longer than the
// window; the tests declare it first, and locals are destroyed in reverse order.
std::unique_ptr<MainWindow> makeWindow(DialogAnswers& answers)
{
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    w->setDialogRunner([&answers](QDialog& d) { return answers(d); });
    w->show();
    return w;
}

// Copies a test clip to `folder`/`name`, making the folders on the way.
QString put(const QString& folder, const QString& name, const QString& source = QStringLiteral("one_track.mp4"))
{
    const QString target = QDir(folder).filePath(name);
    // `name` may itself hold folders, as in "Normal/REC_2013_03_25_14_05_10.mp4", so the path is
    // made from the finished target and not from `folder`.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy does not overwrite, so a name can be used once per folder.
    QFile::copy(clipPath(source), target);
    // The copy takes over the permissions of the source, which may be read-only. Owner write
    // access is needed where a test changes the clip afterwards, as dateField() does when it
    // inserts telemetry.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// The list's row texts from top to bottom, so that one comparison checks both which rows are there
// and their order.
QStringList rowTexts(MainWindow& w)
{
    QStringList texts;
    for (int i = 0; i < w.clipListWidget()->count(); ++i)
        texts << w.clipListWidget()->item(i)->text();
    return texts;
}

} // namespace

// QtTest runs init() and cleanup() around every test function and every data row, so each row
// starts from fresh drives and an empty last folder. A test then lays out its files in temporary
// folders, fills in the answers for the dialogs, builds a window, and compares the rows, the
// player's clip and the messages shown. An empty message list at the end means that no unexpected
// message came up.
class TestViewerFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listInRecordingOrder();
    void longFolderFillsInParts_data();
    void longFolderFillsInParts();
    void pathArguments_data();
    void pathArguments();
    void cardRootOpensItsSubfolders();
    void folderDialogSaysWhy();
    void openFileDialog();
    void snapshotFolderAndExtension();
    void dateField_data();
    void dateField();

private:
    // Made anew by init() and held until cleanup(), so the fake drives last for the whole of a
    // test.
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerFiles::initTestCase()
{
    keepMapOffline();
}

void TestViewerFiles::init()
{
    drives = freshViewerState();
    // Several tests rely on there being no stored folder: pathArguments() expects it still empty
    // after clip files alone, and the two dialog tests check where a dialog starts without one.
    writeLastFolder(QString());
}

void TestViewerFiles::cleanup()
{
    // QtTest calls this after a failed test as well. Without the reset, the assignment in init()
    // would build the new state while the old drives still existed.
    drives.reset();
}

void TestViewerFiles::listInRecordingOrder()
{
    // Forward in time across kinds, name forms and containers; equal times
    // keep the name order; a name without a time by its header's; names
    // without any time last, by name.
    QTemporaryDir dir;
    // Written in scrambled order, so neither the order of creation nor plain name order gives the
    // expected rows. REC and EVS at 14:05:10 are the equal times; one name has a lower-case prefix
    // and an upper-case extension.
    for (const char* name : {"REC_2013_03_25_14_05_10.mp4", "EVS_2013_03_25_14_05_05.mp4", "movie.mp4",
                             "EVS_2013_03_25_14_05_10.mp4", "abc.mp4", "rec_2013_03_25_14_04_59.MP4",
                             "EVT_2013_03_25_14_05_07.mp4", "20130325_140508_NF.mp4"})
        put(dir.path(), QLatin1String(name));
    put(dir.path(), QStringLiteral("REC_2013_03_25_14_05_00.avi"), QStringLiteral("mjpeg_pcm.avi"));
    put(dir.path(), QStringLiteral("a header.mp4"), QStringLiteral("created.mp4")); // 2019-05-23
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, dir.path());
    // The tie at 14:05:10 puts EVS before REC by name. "a header.mp4" counts as 2019 by its
    // header, so it follows all the clips of 2013 but comes before "abc.mp4" and "movie.mp4",
    // which have no time.
    const QStringList expected = {"rec_2013_03_25_14_04_59.MP4", "REC_2013_03_25_14_05_00.avi",
                                  "EVS_2013_03_25_14_05_05.mp4", "EVT_2013_03_25_14_05_07.mp4",
                                  "20130325_140508_NF.mp4", "EVS_2013_03_25_14_05_10.mp4",
                                  "REC_2013_03_25_14_05_10.mp4", "a header.mp4", "abc.mp4", "movie.mp4"};
    QCOMPARE(rowTexts(*w), expected);
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    // Opening a folder selects the first row and loads its clip. The player must hold the very
    // clip of that row, not merely an equal one.
    QCOMPARE(w->currentPlayer()->clip(), w->clipListWidget()->clipAt(0));
    // The button follows the list's order: from 14:04:59 it goes to the AVI of 14:05:00.
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(w->currentPlayer()->clip()->fileInfo().fileName(), expected[1]);
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerFiles::longFolderFillsInParts_data()
{
    // What the user does while the rows still come.
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("chooses a row") << "choose";
    QTest::newRow("opens a clip file") << "open file";
    // Its last clip, not yet listed: it is listed once.
    QTest::newRow("opens a clip file of the folder") << "open own file";
}

void TestViewerFiles::longFolderFillsInParts()
{
    // A card's folder comes into the list in parts, in recording order (an
    // event clip every seventh minute, so name order is not that order),
    // while the window goes on answering the user.
    QFETCH(QString, meanwhile);
    // More rows than three full parts hold, so the list can be caught while it is still
    // incomplete.
    constexpr int clips = 3 * FolderFill::kMostRowsPerPart + 7;
    QTemporaryDir dir;
    const QString source = put(dir.path(), QStringLiteral("source/clip.mp4"));
    QStringList inOrder;
    const QDateTime start(QDate(2013, 3, 25), QTime(8, 0));
    // One clip a minute from 08:00. With i = 3, 10, 17 and so on the name begins with EVS, so the
    // fourth row must be EVS at 08:03, although by name it would come before every REC. The quoted
    // pieces of the format are literal text.
    for (int i = 0; i < clips; ++i) {
        const QString name = start.addSecs(60 * i).toString(i % 7 == 3 ? QStringLiteral("'EVS_'yyyy_MM_dd_hh_mm_ss'.mp4'")
                                                                       : QStringLiteral("'REC_'yyyy_MM_dd_hh_mm_ss'.mp4'"));
        // Hard links give every name the content of one copy, without copying it each time. They
        // work only within one file system, hence the source in a subfolder of the same temporary
        // folder. Its own clip.mp4 is not among the expected rows.
        QVERIFY(::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.filePath(name)).constData()) == 0);
        inOrder << name;
    }
    QTemporaryDir elsewhere;
    const QString file = put(elsewhere.path(), QStringLiteral("REC_2013_03_26_09_00_00.mp4"));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    MyListWidget* list = w->clipListWidget();

    w->openFolder(dir.path());
    // One round of the event loop at a time, as the user's next click gets.
    QElapsedTimer waited;
    waited.start();
    // Leaves the loop as soon as the first rows are in; a longer wait could let the whole folder
    // arrive and leave nothing to test. The short sleep keeps the loop from spinning, and after 20
    // seconds the check below fails.
    while (list->count() == 0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QVERIFY(list->count() > 0);
    QVERIFY2(list->count() < clips, "the rows came all at once");
    QCOMPARE(list->item(0)->text(), inOrder[0]);
    // Stays -1 when the user picks no row; the final checks then expect row 0.
    int chosen = -1;
    if (meanwhile == QLatin1String("choose")) {
        chosen = 2;
        // The rectangle is in the viewport's coordinates, and the click goes to the viewport
        // because that is the widget which receives an item view's mouse events. The pointer is
        // moved to the same spot so that both agree.
        const QPoint row = list->visualItemRect(list->item(chosen)).center();
        QCursor::setPos(list->viewport()->mapToGlobal(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
        QCOMPARE(list->currentRow(), chosen);
        // Still short of the full count, so the click was answered while rows were outstanding.
        QVERIFY(list->count() < clips);
    } else {
        // The file dialog will answer with this path: either the folder's last clip, whose row is
        // still to come, or a clip from another folder.
        answers.fileNames << (meanwhile == QLatin1String("open own file") ? dir.filePath(inOrder.last()) : file);
        w->button(MainWindow::FileOpen)->click();
        // A finished list holds clips + 1 rows when the file comes from elsewhere, so fewer means
        // that the filling was still under way.
        QVERIFY(list->count() < clips + 1);
    }
    // The rows can be compared as a whole only when the filling has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderFill()->isBusy(), 20000);

    QStringList expected = inOrder;
    if (meanwhile == QLatin1String("open file"))
        expected << QFileInfo(file).fileName(); // after the folder's rows, as opened after it
    QCOMPARE(rowTexts(*w), expected);
    // The row chosen meanwhile stays chosen and plays; else the first plays,
    // as a folder's opening starts it.
    const int current = chosen >= 0 ? chosen : 0;
    // A file opened during the filling does not take over the current row: only the click on row 2
    // moves it, otherwise it is 0.
    QCOMPARE(list->currentRow(), current);
    // The current row and the selection are separate things in a Qt item view, and rows inserted
    // later could disturb either, so both are checked.
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first(), list->item(current));
    QCOMPARE(w->currentPlayer()->clip(), list->clipAt(current));
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerFiles::pathArguments_data()
{
    // Arguments below "@": folders "a" (two clips) and "b" (one clip, older),
    // "empty" (none), the file "b/route.gpx"; "gone*" do not exist.
    // Expected: the rows in order, and the paths the note names (none: no note).
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QString>("lastFolder");
    // Clips of several folders are merged by time: the 14:00:00 clip of "b" comes first although
    // "a" was named first. The last folder is still "a", the first argument.
    QTest::newRow("two folders") << QStringList{"@a", "@b"}
                                 << QStringList{"REC_2013_03_25_14_00_00.mp4", "REC_2013_03_25_14_05_10.mp4",
                                                "REC_2013_03_25_14_05_20.avi"}
                                 << QStringList() << "@a";
    // Rows of folders come before clip files given singly, so the 14:00:00 clip ends up last,
    // although it is the oldest and the first argument.
    QTest::newRow("clip and folder") << QStringList{"@b/REC_2013_03_25_14_00_00.mp4", "@a"}
                                     << QStringList{"REC_2013_03_25_14_05_10.mp4", "REC_2013_03_25_14_05_20.avi",
                                                    "REC_2013_03_25_14_00_00.mp4"}
                                     << QStringList() << "@a";
    QTest::newRow("clip files") << QStringList{"@b/REC_2013_03_25_14_00_00.mp4", "@a/REC_2013_03_25_14_05_10.mp4"}
                                << QStringList{"REC_2013_03_25_14_00_00.mp4", "REC_2013_03_25_14_05_10.mp4"}
                                << QStringList() << "";
    QTest::newRow("misspelt clip") << QStringList{"@gone.mp4"} << QStringList() << QStringList{"@gone.mp4"} << "";
    QTest::newRow("track file beside a folder") << QStringList{"@a", "@b/route.gpx"}
                                                << QStringList{"REC_2013_03_25_14_05_10.mp4", "REC_2013_03_25_14_05_20.avi"}
                                                << QStringList{"@b/route.gpx"} << "@a";
    // "empty" goes into the note and is passed over as last folder in favour of "b", which is
    // stored without the trailing slash of the argument.
    QTest::newRow("folder without clips") << QStringList{"@empty", "@b/"} << QStringList{"REC_2013_03_25_14_00_00.mp4"}
                                          << QStringList{"@empty"} << "@b";
    QStringList many;
    // Two more than the note lists, so its closing line has to speak of 2 further paths.
    for (int i = 1; i <= OpenPlan::maxNoteLines + 2; ++i)
        many << QStringLiteral("@gone%1.mp4").arg(i);
    QTest::newRow("more than a note lists") << many << QStringList() << many.mid(0, OpenPlan::maxNoteLines) << "";
}

void TestViewerFiles::pathArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, named);
    QFETCH(QString, lastFolder);
    QTemporaryDir root;
    put(root.filePath("a"), QStringLiteral("REC_2013_03_25_14_05_10.mp4"));
    put(root.filePath("a"), QStringLiteral("REC_2013_03_25_14_05_20.avi"), QStringLiteral("mjpeg_pcm.avi"));
    put(root.filePath("b"), QStringLiteral("REC_2013_03_25_14_00_00.mp4"));
    QVERIFY(QDir(root.path()).mkpath("empty"));
    // This file exists but is not a clip, unlike the "gone" names, which do not exist at all.
    QVERIFY(TelemetryWriter::writeFile(root.filePath("b/route.gpx"), "<gpx/>"));
    // Turns "@a" into the path of "a" below the temporary root. The list is taken by value, so the
    // fetched test data keep their "@" for the size checks and for later calls.
    const auto place = [&root](QStringList paths) {
        for (QString& p : paths)
            p.replace('@', root.path() + '/');
        return paths;
    };
    // The command line's way into the window.
    const StartRequest request = startRequestFor(place(arguments));
    QCOMPARE(int(request.action), int(StartRequest::Action::Viewer));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listPaths(*w, request.open);

    QCOMPARE(rowTexts(*w), rows);
    const OnScreenNote* note = w->onScreenNote();
    if (named.isEmpty()) {
        // isHidden() asks about the note's own state, while isVisible() below also needs the
        // window around it to be on screen.
        QVERIFY(note->isHidden());
    } else {
        QVERIFY(note->isVisible());
        // The note has a title line, then one line per path in the form "path: reason", so path i
        // stands on line i + 1. value() gives an empty string for a line that is not there, so the
        // check fails instead of reading past the end.
        const QStringList lines = note->text().split('\n');
        QCOMPARE(lines.value(0), extraText(ExtraText::NotOpenedTitle));
        const QStringList paths = place(named);
        for (int i = 0; i < paths.size(); ++i)
            QVERIFY2(lines.value(i + 1).startsWith(paths[i] + QStringLiteral(": ")), qPrintable(note->text()));
        // With two paths too many the last line must give the number 2. Otherwise the title and
        // the paths are all there is, and the line count proves that nothing was added.
        if (arguments.size() > OpenPlan::maxNoteLines)
            QCOMPARE(lines.last(), extraText(ExtraText::NotOpenedMore).arg(arguments.size() - OpenPlan::maxNoteLines));
        else
            QCOMPARE(lines.size(), paths.size() + 1);
    }
    // The first folder with clips plays from its first clip and becomes the
    // last folder; clip files alone are listed, not played.
    QString last;
    readLastFolder(last);
    QCOMPARE(last, lastFolder.isEmpty() ? QString() : place({lastFolder}).first());
    // -1 means that no row is current, which is how clip files given alone are left.
    QCOMPARE(w->clipListWidget()->currentRow(), lastFolder.isEmpty() ? -1 : 0);
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerFiles::cardRootOpensItsSubfolders()
{
    QTemporaryDir card;
    // The clips lie one level down (Normal, Event), two levels down (DCIM/100MEDIA) and four
    // levels down (a/b/c/d). The first three must come out merged by time, so the event clip of
    // 14:05:05 leads.
    put(card.path(), QStringLiteral("Normal/REC_2013_03_25_14_05_10.mp4"));
    put(card.path(), QStringLiteral("Event/EVS_2013_03_25_14_05_05.mp4"));
    put(card.path(), QStringLiteral("DCIM/100MEDIA/REC_2013_03_25_14_05_20.mp4"));
    put(card.path(), QStringLiteral("a/b/c/d/REC_2013_03_25_14_05_30.mp4")); // too deep
    // A subfolder without clips must neither add a row nor cause a message.
    QDir().mkpath(card.filePath("setting"));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, card.path());
    QCOMPARE(rowTexts(*w), (QStringList{"EVS_2013_03_25_14_05_05.mp4", "REC_2013_03_25_14_05_10.mp4",
                                       "REC_2013_03_25_14_05_20.mp4"}));
    // The label names the folder that was opened, not the subfolders the clips came from.
    QCOMPARE(w->folderPathLabel()->text(), card.path());
    QVERIFY(w->button(MainWindow::Play)->isEnabled());
    QCOMPARE(answers.messages, QStringList());

    // A folder whose clips are all more than two levels down is refused as before.
    listFolder(*w, card.filePath("a"));
    // Seen from "a" the clip is three levels down, in b/c/d, and so out of reach. The refusal also
    // leaves the list empty, without the three rows from before.
    QCOMPARE(answers.messages, QStringList{"QB731 Viewer|Please select proper folder"});
    QCOMPARE(w->clipListWidget()->count(), 0);
}

void TestViewerFiles::folderDialogSaysWhy()
{
    QTemporaryDir card;
    put(card.path(), QStringLiteral("Normal/REC_2013_03_25_14_05_10.mp4"));
    QTemporaryDir empty;
    QDir().mkpath(empty.filePath("setting"));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QStringList starts;
    // The results are kept in variables and checked after the click, because QVERIFY returns
    // without a value and so cannot stand in a lambda that returns an int.
    bool onForCard = false, offForEmpty = false;
    QString note;
    answers.folder = [&](ClipFolderDialog& d) {
        starts << d.directory().absolutePath();
        // The dialog must be on screen, since a child label counts as visible only when its
        // parents are shown.
        d.show();
        d.setDirectory(empty.path());
        // The dialog may judge a folder some time after it is set, so the test waits for the
        // button's state instead of reading it at once.
        offForEmpty = QTest::qWaitFor([&] { return !d.okEnabled(); }, 2000);
        note = d.note();
        // Read before the folder changes, because the note has to be gone again once the card is
        // chosen.
        const bool noteShown = d.findChild<QLabel*>(QStringLiteral("clipNote"))->isVisible();
        d.setDirectory(card.path());
        onForCard = QTest::qWaitFor([&] { return d.okEnabled() && d.note().isEmpty(); }, 2000);
        // Accepting makes the window open the card's folder; if a step failed the dialog is
        // rejected.
        return onForCard && noteShown ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w->button(MainWindow::FolderOpen)->click();
    // Without a stored folder the dialog starts in the user's home.
    QCOMPARE(starts.value(0), QDir::homePath());
    QVERIFY(offForEmpty);
    QCOMPARE(note, extraText(ExtraText::FolderHasNoClips));
    QVERIFY(onForCard);
    // The rows may arrive after the click has returned, hence the repeated check.
    QTRY_COMPARE(w->clipListWidget()->count(), 1);
    QString last;
    QVERIFY(readLastFolder(last));
    QCOMPARE(last, card.path());
}

void TestViewerFiles::openFileDialog()
{
    QTemporaryDir dir;
    const QString mp4 = put(dir.path(), QStringLiteral("REC_2013_03_25_14_05_10.mp4"));
    const QString avi = put(dir.path(), QStringLiteral("REC_2013_03_25_14_05_00.avi"), QStringLiteral("mjpeg_pcm.avi"));
    DialogAnswers answers;
    auto w = makeWindow(answers);

    // No stored folder: the process's own folder. Both kinds offered.
    answers.fileNames << avi;
    w->button(MainWindow::FileOpen)->click();
    // value(0) yields an empty string if no dialog came up, so the comparison fails instead of
    // reading outside the list.
    QCOMPARE(answers.fileDialogFolders.value(0), QDir::currentPath());
    QVERIFY2(answers.fileDialogFilters.value(0).contains(QLatin1String("*.mp4 *.avi")),
             qPrintable(answers.fileDialogFilters.value(0)));
    QCOMPARE(rowTexts(*w), QStringList{"REC_2013_03_25_14_05_00.avi"});
    // A single file is listed without becoming current, unlike the first clip of a folder.
    QCOMPARE(w->clipListWidget()->currentRow(), -1);

    // With a folder open, the dialog starts there; a file already listed is
    // chosen (and plays), not listed twice.
    listFolder(*w, dir.path());
    writeLastFolder(dir.path());
    // The folder's opening made the AVI of 14:05:00 current, so the move to row 1 below can only
    // come from the file dialog.
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    answers.fileNames << mp4;
    w->button(MainWindow::FileOpen)->click();
    QCOMPARE(answers.fileDialogFolders.value(1), dir.path());
    QCOMPARE(rowTexts(*w), (QStringList{"REC_2013_03_25_14_05_00.avi", "REC_2013_03_25_14_05_10.mp4"}));
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QCOMPARE(w->currentPlayer()->clip()->fileInfo().absoluteFilePath(), mp4);
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerFiles::snapshotFolderAndExtension()
{
    QTemporaryDir clips;
    put(clips.path(), QStringLiteral("REC_2013_03_25_14_05_10.mp4"));
    QTemporaryDir out;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder made here is the test's own, never the user's.
    const passwd* user = getpwuid(getuid());
    QVERIFY(user);
    const QString userHome = QDir(QFile::decodeName(user->pw_dir)).absolutePath();
    QVERIFY2(QDir::homePath() != userHome && pictures.startsWith(QDir::homePath() + QLatin1Char('/')),
             qPrintable(pictures));
    QVERIFY(QDir().mkpath(pictures));
    // With no snapshot folder stored, the first dialog has to fall back on the pictures folder.
    writePreference(QStringLiteral("storage/lastsnapshotfolder"), QString());
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    // The clip must have played a little, so that there is a picture to take.
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);

    // The first snapshot offers the pictures folder; a name without an
    // extension takes the chosen filter's.
    answers.fileNames << out.filePath("shot");
    answers.nameFilters << extraText(ExtraText::SnapshotFilterPng);
    w->button(MainWindow::Snapshot)->click();
    QCOMPARE(answers.fileDialogFolders.value(0), pictures);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"shot.png"});
    // Reads the file back, since a .png name alone does not show that PNG data were written.
    QCOMPARE(QImageReader(out.filePath("shot.png")).format(), QByteArray("png"));

    // The next one starts where the last one went, also in a new window.
    w.reset();
    // The first window is gone by now, so the folder offered next can only come from what was
    // stored and not from that window's memory.
    w = makeWindow(answers);
    listFolder(*w, clips.path());
    answers.fileNames << out.filePath("second");
    w->button(MainWindow::Snapshot)->click();
    QCOMPARE(answers.fileDialogFolders.value(1), out.path());
    // No filter is chosen this time, and the name without an extension becomes a .jpg.
    QVERIFY(QFileInfo::exists(out.filePath("second.jpg")));
    QCOMPARE(QImageReader(out.filePath("second.jpg")).format(), QByteArray("jpeg"));
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerFiles::dateField_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("telemetry"); // a start time of 2021-07-04 in the clip's telemetry
    QTest::addColumn<QString>("date");
    // Both sources have a date here, and the one in the name wins: 2013 and not the telemetry's
    // 2021.
    QTest::newRow("camera name") << "REC_2013_03_25_14_05_10.mp4" << true << "2013.03.25";
    QTest::newRow("camera event name") << "EVS_2014_11_02_01_00_00.mp4" << false << "2014.11.02";
    QTest::newRow("other name, telemetry") << u8"사고 2.mp4" << true << "2021.07.04";
    QTest::newRow("other name, none") << u8"사고 2.mp4" << false << "";
    // The name has the camera's form, but month 13 and day 45 make no date. Without telemetry the
    // field stays empty.
    QTest::newRow("not a date") << "REC_2013_13_45_99_99_99.mp4" << false << "";
    QTest::newRow("other name form") << "20190523_101010_NR.mp4" << false << "2019.05.23";
}

void TestViewerFiles::dateField()
{
    QFETCH(QString, name);
    QFETCH(bool, telemetry);
    QFETCH(QString, date);
    QTemporaryDir dir;
    const QString file = put(dir.path(), name);
    if (telemetry) {
        // At 09:30 UTC the calendar day is 4 July in every zone from UTC-9:30 to UTC+14.
        const qint64 start = QDateTime(QDate(2021, 7, 4), QTime(9, 30), Qt::UTC).toMSecsSinceEpoch();
        // Changes the copied file itself, so it has to happen before the window opens the clip.
        QVERIFY(TelemetryWriter::insertBeforeMoov(file, TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(start, 4))));
    }
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, dir.path());
    QCOMPARE(w->currentPlayer()->clip()->fileInfo().fileName(), name);
    QCOMPARE(w->instrumentPanel()->date(), date);
}

int main(int argc, char** argv)
{
    // The order matters: the web engine's environment is set before the application object exists,
    // and GStreamer is initialised before a window can make a player. gst_init() may take its own
    // options out of argv, so QtTest gets what is left.
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, and any drives it holds go while
    // the application still exists.
    TestViewerFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewer_files.moc"
