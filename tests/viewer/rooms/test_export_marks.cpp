// The export marks room: in and out marks on the clip on screen as the keys
// set them, shown on the progress bar, and the export dialog that takes them.

#include "room_parts.h"

#include "app/preferences.h"
#include "export/export_dialog.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "widgets/widget_progress_a.h"
#include "viewer/export_marks.h"

#include <QDialog>
#include <QWidget>

namespace {

// The room on a window's parts: a panel, a map and the dialog owner.
struct MarksOnWindow {
    QWidget window;
    WidgetProgressA* panel = new WidgetProgressA(&window);
    MapView* map = new MapView(&window);
    MarksOnWindow() { window.show(); }
};

} // namespace

class TestExportMarks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void marks_data();
    void marks();
    void nothingWithoutAClip();
    void dialogTakesTheMarks();
};

void TestExportMarks::initTestCase()
{
    // The map asks a closed local port: no tile traffic leaves the machine.
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
}

void TestExportMarks::marks_data()
{
    // Steps: "i<ms>" in mark at that moment, "o<ms>" out mark, "c" clear.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("in");  // -1: none
    QTest::addColumn<int>("out"); // -1: none
    QTest::addColumn<bool>("lastDidSomething");
    QTest::newRow("in") << QStringList{"i1000"} << 1000 << -1 << true;
    QTest::newRow("in and out") << QStringList{"i1000", "o3000"} << 1000 << 3000 << true;
    QTest::newRow("out before in") << QStringList{"o3000", "i1000"} << 1000 << 3000 << true;
    QTest::newRow("in past the out drops it") << QStringList{"i1000", "o3000", "i4000"} << 4000 << -1 << true;
    QTest::newRow("out before the in drops it") << QStringList{"i2000", "o1000"} << -1 << 1000 << true;
    QTest::newRow("cleared") << QStringList{"i1000", "o3000", "c"} << -1 << -1 << true;
    QTest::newRow("nothing to clear") << QStringList{"c"} << -1 << -1 << false;
}

void TestExportMarks::marks()
{
    QFETCH(QStringList, steps);
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(bool, lastDidSomething);
    OpenedClip open;
    QVERIFY(open.open(QStringLiteral("one_track.mp4")));
    MarksOnWindow w;
    ExportMarks room(&open.session, w.panel, w.map, &w.window, [](QDialog&) { return int(QDialog::Rejected); });
    bool did = false;
    for (const QString& step : steps) {
        if (step.size() > 1)
            QVERIFY(open.session.player()->seekMs(step.mid(1).toInt()));
        did = step[0] == QLatin1Char('i') ? room.setIn() : step[0] == QLatin1Char('o') ? room.setOut() : room.clear();
    }
    QCOMPARE(did, lastDidSomething);
    QCOMPARE(room.marks().inMs.value_or(-1), in);
    QCOMPARE(room.marks().outMs.value_or(-1), out);
    QCOMPARE(w.panel->segmentInMs(), in);
    QCOMPARE(w.panel->segmentOutMs(), out);
}

void TestExportMarks::nothingWithoutAClip()
{
    OpenedClip open;
    MarksOnWindow w;
    ExportMarks room(&open.session, w.panel, w.map, &w.window, [](QDialog&) { return int(QDialog::Rejected); });
    QVERIFY(!room.setIn());
    QVERIFY(!room.setOut());
    QVERIFY(!room.openDialog());
    QVERIFY(!room.dialog());
    QVERIFY(room.marks().isEmpty());
}

void TestExportMarks::dialogTakesTheMarks()
{
    OpenedClip open;
    QVERIFY(open.open(QStringLiteral("one_track.mp4")));
    MarksOnWindow w;
    ExportMarks room(&open.session, w.panel, w.map, &w.window, [](QDialog&) { return int(QDialog::Rejected); });
    QVERIFY(open.session.player()->seekMs(1000));
    QVERIFY(room.setIn());
    QVERIFY(open.session.player()->seekMs(2500));
    QVERIFY(room.setOut());
    QVERIFY(room.openDialog());
    QPointer<ExportDialog> first = room.dialog();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->parentWidget(), &w.window);
    // Marks make it a segment export of the marked piece.
    QCOMPARE(first->kind(), ExportDialog::Segment);
    QVERIFY2(first->fileName().endsWith(QLatin1String("0m01s-0m02s.mp4")), qPrintable(first->fileName()));
    // A second Ctrl+E raises the open dialog instead of a new one.
    QVERIFY(room.openDialog());
    QCOMPARE(room.dialog(), first.data());
    first->close();
    QTRY_VERIFY(!room.dialog());
}

QB731_ROOM_TEST_MAIN(TestExportMarks)
#include "test_export_marks.moc"
