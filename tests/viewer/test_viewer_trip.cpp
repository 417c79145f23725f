// The trip on the viewer's map, driven as a user drives it: a folder of real
// clips with telemetry, the real window, the real page against a local tile
// server, clicks on the map's pixels and keys at the focused widget.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/my_list_widget.h"
#include "gfx/art_tables.h"
#include "map/map_route.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/web_engine_environment.h"
#include "map/map_page_eval.h"
#include "map/tile_server.h"
#include "player/player.h"
#include "settings/config_window.h"
#include "widgets/widget_progress_a.h"
#include "viewer/main_window.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QJsonArray>
#include <QToolTip>
#include <QWebEngineView>

#include <gst/gst.h>

#include <memory>

using namespace TelemetryWriter;

namespace {

constexpr double kStep = 0.0004; // degrees north a second, 11 pixels at zoom 15
// Where each clip of the folder starts, in list order.
constexpr double kFirstLatitudes[] = { 37.5000, 37.5020, 37.5040, 37.6000 };

// A 5 s test clip under a camera name with one fix a second going north from
// lat0 at the given km/h (-1: a void fix), and a G-sensor jolt at joltMs.
QString addClip(const QTemporaryDir& dir, const QString& name, double lat0, const QVector<int>& kmh, int joltMs = -1)
{
    const QString path = dir.filePath(name);
    QFile::copy(clipPath(QStringLiteral("one_track.mp4")), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const qint64 start = 1364220000000;
    Mp4Telemetry t;
    t.startWallMs = start;
    QVector<GpsFix> fixes;
    for (int i = 0; i < kmh.size(); ++i)
        fixes.append(GpsFix{ start + i * 1000, lat0 + i * kStep, 127.0, qMax(0, kmh[i]) / 1.852, kmh[i] >= 0 });
    t.gpsText = gpsText(fixes);
    for (int i = 0; i < 50; ++i)
        t.acc.append(AccRecord{ quint32(i * 100), qint16(i * 100 == joltMs ? 90 : 0), 0, 128 });
    appendToFile(path, telemetryBox(t));
    return path;
}

QPoint pixelOf(const QJsonArray& point) { return QPoint(qRound(point[2].toDouble()), qRound(point[3].toDouble())); }

QRect boxRect(const art::Box& b) { return QRect(b.x, b.y, b.w, b.h); }

} // namespace

class TestViewerTrip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void routeOfTheTripWithKnownSpeeds();
    void marksOnRouteAndProgressBar();
    void anotherDrivesRouteGoesAtOnce();
    void clickOnTheRouteGoesThere_data();
    void clickOnTheRouteGoesThere();
    void dragThenKeyCFollowsAgain();
    void panelRepaintsOnlyWhatChanged();
    void languageChosenInTheSettingsReachesTheMap();
    void tripFiguresInTheRowsTooltip();

private:
    // Selects a row and waits until its route is on the map.
    bool showRow(int row);
    QJsonObject route() { return evalJson(w->map()->webEngineView()->page(), QStringLiteral("ORBITMAP.routeLayers()")); }
    // Pixel of a sample of a clip's first line, in the map's page.
    QPoint pointOf(int clipRow, int index);

    TileServer tiles{ QColor(235, 235, 235) };
    QTemporaryDir dir;
    DialogAnswers answers;
    std::unique_ptr<MainWindow> w;
};

void TestViewerTrip::initTestCase()
{
    QVERIFY(tiles.start(180000, 20000));
    writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate());
    setCurrentLanguage(QStringLiteral("en"));
    // A trip of three clips, the event clip first (list order), then a clip
    // of another drive an hour later.
    addClip(dir, QStringLiteral("EVS_2013_03_25_14_04_55.mp4"), kFirstLatitudes[0], { 20, 20, 20, 20, 20 });
    addClip(dir, QStringLiteral("REC_2013_03_25_14_05_00.mp4"), kFirstLatitudes[1], { 10, 10, 40, -1, 100 }, 3000);
    addClip(dir, QStringLiteral("REC_2013_03_25_14_05_05.mp4"), kFirstLatitudes[2], { 60, 60, 60, 60, 60 });
    addClip(dir, QStringLiteral("REC_2013_03_25_15_10_00.mp4"), kFirstLatitudes[3], { 30, 30, 30, 30, 30 });
}

void TestViewerTrip::init()
{
    w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    w->setDialogRunner([this](QDialog& d) { return answers(d); });
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QSignalSpy loaded(w->map()->webEngineView(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    QSignalSpy drawn(w->map(), &MapView::routeDrawn);
    listFolder(*w, dir.path());
    QVERIFY(drawn.wait(10000));
    w->OnSlotspause();
}

void TestViewerTrip::cleanup()
{
    w.reset();
}

bool TestViewerTrip::showRow(int row)
{
    QSignalSpy drawn(w->map(), &MapView::routeDrawn);
    w->clipListWidget()->setCurrentRow(row);
    if (!drawn.wait(10000))
        return false;
    // The clip plays; the map follows the car to it.
    const double lat0 = kFirstLatitudes[row];
    return QTest::qWaitFor([&] { return std::abs(w->map()->currentLatitude() - lat0) < 5 * kStep; }, 5000);
}

QPoint TestViewerTrip::pointOf(int clipRow, int index)
{
    for (const QJsonValue& line : route()["lines"].toArray()) {
        if (line.toObject()["clip"].toInt() == clipRow)
            return pixelOf(line.toObject()["points"].toArray()[index].toArray());
    }
    return QPoint(-100, -100);
}

void TestViewerTrip::routeOfTheTripWithKnownSpeeds()
{
    QVERIFY(showRow(1));
    const QJsonArray lines = route()["lines"].toArray();
    // Rows 0 to 2 are the trip; the clip of the later drive is not drawn.
    QMap<int, QStringList> coloursOf;
    QMap<int, double> opacityOf;
    for (const QJsonValue& v : lines) {
        const QJsonObject line = v.toObject();
        coloursOf[line["clip"].toInt()] << QColor(line["color"].toString()).name();
        opacityOf[line["clip"].toInt()] = line["opacity"].toDouble();
    }
    QCOMPARE(coloursOf.keys(), (QList<int>{ 0, 1, 2 }));
    // Row 1: 10, 10, 40 km/h, a second without a fix, 100 km/h: a slow line
    // (a segment has its start's colour) that ends where the fix is lost,
    // then a lone fast dot.
    QCOMPARE(coloursOf[1], (QStringList{ routeSpeedColour(10).name(), routeSpeedColour(100).name() }));
    QCOMPARE(coloursOf[2], QStringList{ routeSpeedColour(60).name() });
    QVERIFY(opacityOf[1] > opacityOf[0] && opacityOf[1] > opacityOf[2]);
    // The gap: no line of row 1 reaches from second 2 to second 4.
    for (const QJsonValue& v : lines) {
        const QJsonObject line = v.toObject();
        if (line["clip"].toInt() != 1)
            continue;
        const QJsonArray points = line["points"].toArray();
        const double first = points.first().toArray()[0].toDouble(), last = points.last().toArray()[0].toDouble();
        QVERIFY(!(first < 37.5020 + 2.5 * kStep && last > 37.5020 + 2.5 * kStep));
    }
    // The legend speaks the viewer's unit.
    QVERIFY(evalJson(w->map()->webEngineView()->page(),
                     QStringLiteral("{ t: document.querySelector('.orbitmap-legend').textContent }"))["t"]
                .toString()
                .endsWith(w->instrumentPanel()->speedUnit() == SpeedUnit::Kmh ? QStringLiteral("km/h") : QStringLiteral("mph")));
}

void TestViewerTrip::marksOnRouteAndProgressBar()
{
    QVERIFY(showRow(1));
    // On the route: the event clip's mark (row 0, at its start) and row 1's jolt at 3 s.
    const QJsonArray marks = route()["marks"].toArray();
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0].toObject()["clip"].toInt(), 0);
    QCOMPARE(marks[0].toObject()["kind"].toInt(), int(EventKind::EventClip));
    QCOMPARE(marks[1].toObject()["clip"].toInt(), 1);
    QCOMPARE(marks[1].toObject()["t"].toInt(), 3000);
    // The fix at 3 s is void: the jolt stands at the nearest fix in time (2 s).
    QVERIFY(std::abs(marks[1].toObject()["lat"].toDouble() - (37.5020 + 2 * kStep)) < 1e-6);

    // On the progress bar: row 1's jolt, with its tooltip where the tick is.
    WidgetProgressA* panel = w->instrumentPanel();
    QCOMPARE(panel->marks().size(), 1);
    QCOMPARE(panel->marks()[0].timeMs, 3000);
    QTRY_VERIFY(panel->rangeMaximum() > 0);
    const int x = WidgetProgressA::markerX(3000, panel->rangeMaximum(), panel->width());
    QCOMPARE(panel->markAt(x + 2), 0);
    QCOMPARE(panel->markAt(x + 20), -1);
    QHelpEvent help(QEvent::ToolTip, QPoint(x, 4), panel->mapToGlobal(QPoint(x, 4)));
    QApplication::sendEvent(panel, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), panel->marks()[0].text);
    QVERIFY(QToolTip::text().contains(QStringLiteral("00:03")));
    // The tick is drawn in the mark's colour.
    const QImage shot = panel->grab().toImage();
    QCOMPARE(shot.pixelColor(x, 3), panel->marks()[0].colour);

    // The event clip's own mark is on its bar when it is on screen.
    QVERIFY(showRow(0));
    QCOMPARE(panel->marks().size(), 1);
    QCOMPARE(panel->marks()[0].timeMs, 0);
}

void TestViewerTrip::anotherDrivesRouteGoesAtOnce()
{
    QCOMPARE(w->map()->routeClipIds(), (QVector<int>{ 0, 1, 2 }));
    // The drive an hour later: its trip is not read yet, yet the first
    // drive's route must not stay on the map while it is.
    QSignalSpy drawn(w->map(), &MapView::routeDrawn);
    w->clipListWidget()->setCurrentRow(3);
    QCOMPARE(w->currentPlayer()->clip(), w->clipListWidget()->clipAt(3));
    QCOMPARE(w->map()->routeClipIds(), QVector<int>{ 3 });
    QVERIFY(drawn.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(route()["lines"].toArray().size(), 1, 5000);
    QCOMPARE(route()["lines"].toArray()[0].toObject()["clip"].toInt(), 3);
    // Back into the first drive: its whole trip follows.
    QVERIFY(showRow(1));
    QTRY_COMPARE_WITH_TIMEOUT(w->map()->routeClipIds(), (QVector<int>{ 0, 1, 2 }), 5000);
}

void TestViewerTrip::clickOnTheRouteGoesThere_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("clipRow");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("timeMs");
    QTest::newRow("paused, this clip") << false << 1 << 1 << 1000;
    QTest::newRow("paused, the next clip of the trip") << false << 2 << 1 << 1000;
    QTest::newRow("playing, the clip before") << true << 0 << 2 << 2000;
}

void TestViewerTrip::clickOnTheRouteGoesThere()
{
    QFETCH(bool, playing);
    QFETCH(int, clipRow);
    QFETCH(int, index);
    QFETCH(int, timeMs);
    QVERIFY(showRow(1));
    QWidget* surface = w->map()->webEngineView()->focusProxy();
    if (playing) {
        // The user has dragged the map a little, so it holds still while the car moves.
        dragMap(surface, QPoint(2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!w->map()->isFollowing(), 5000);
        QTest::qWait(300); // the drag's glide is over
    } else {
        w->OnSlotspause();
    }
    const QPoint at = pointOf(clipRow, index);
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), clipRow, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(w->currentPlayer()->clip() == w->clipListWidget()->clipAt(clipRow), 5000);
    QCOMPARE(w->isPlaying(), playing);
    if (playing) {
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(w->currentPlayer()->positionMs() - timeMs) < 400, 5000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(w->currentPlayer()->positionMs() - timeMs) <= 40, 5000);
        QTest::qWait(200);
        QVERIFY(std::abs(w->currentPlayer()->positionMs() - timeMs) <= 40); // still paused there
    }
}

void TestViewerTrip::dragThenKeyCFollowsAgain()
{
    QVERIFY(showRow(1));
    w->OnSlotspause(); // the clip stays on screen however long this takes
    MapView* map = w->map();
    QWidget* surface = map->webEngineView()->focusProxy();
    // The user drags the map: the press puts the focus into the page.
    dragMap(surface, QPoint(-8, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!map->isFollowing(), 5000);

    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, Qt::Key_C);
    QVERIFY(map->isFollowing());
    QTRY_VERIFY(evalJson(map->webEngineView()->page(), QStringLiteral("{ f: ORBITMAP.following() }"))["f"].toBool());

    // The next clip follows by itself.
    dragMap(surface, QPoint(0, 8));
    QTRY_VERIFY_WITH_TIMEOUT(!map->isFollowing(), 5000);
    QVERIFY(showRow(2));
    QVERIFY(map->isFollowing());

    // With the focus on a button, C still works.
    w->OnSlotspause();
    dragMap(surface, QPoint(8, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!map->isFollowing(), 5000);
    w->button(MainWindow::Stop)->setFocus();
    QCOMPARE(QApplication::focusWidget(), w->button(MainWindow::Stop));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C);
    QVERIFY(map->isFollowing());
}

void TestViewerTrip::panelRepaintsOnlyWhatChanged()
{
    // Row 1 at 10 km/h for its first two seconds, 40 km/h in its third.
    QVERIFY(showRow(1));
    w->OnSlotspause();
    WidgetProgressA* panel = w->instrumentPanel();
    QTRY_VERIFY(panel->rangeMaximum() > 0);
    const int range = panel->rangeMaximum();
    const auto markerColumn = [&](int ms) {
        const int x = WidgetProgressA::markerX(ms, range, panel->width());
        return QRect(x, art::PanelProgressMarkerTop, 1, 33);
    };
    w->OnSlotsProgress(1000);
    QTest::qWait(300);
    QVERIFY(markerColumn(1001) == markerColumn(1000));

    const QRect time = boxRect(art::PanelTimeText);
    const QRect digits = boxRect(art::PanelSpeedDigits[1]); // the tens
    const QRect date = boxRect(art::PanelDateText);
    const QRect shockGauge = QRect(boxRect(art::PanelShockGauge).center(), QSize(20, 20));
    struct Step {
        const char* what;
        int ms;
        QVector<QRect> repainted;
        QVector<QRect> kept;
    };
    const Step steps[] = {
        {"the same moment again", 1000, {}, {markerColumn(1000), time, digits}},
        {"the same pixel and second", 1001, {}, {markerColumn(1000), time, digits}},
        {"the marker moves", 1500, {markerColumn(1001), markerColumn(1500)}, {time, digits, date, shockGauge}},
        {"the next second, faster", 2000, {markerColumn(1500), markerColumn(2000), time, digits}, {date, shockGauge}},
    };
    PaintLog log(panel);
    for (const Step& step : steps) {
        log.areas.clear();
        w->OnSlotsProgress(step.ms);
        if (step.repainted.isEmpty())
            QTest::qWait(300);
        else
            QTRY_VERIFY(!log.areas.isEmpty());
        const QRegion area = log.all();
        for (const QRect& r : step.repainted)
            QVERIFY2((QRegion(r) - area).isEmpty(), step.what);
        for (const QRect& r : step.kept)
            QVERIFY2(!area.intersects(r), step.what);
        // The window on screen, repainted piecemeal, is what a whole repaint draws.
        const QRect onWindow(panel->pos(), panel->size());
        const QImage screen = w->screen()->grabWindow(w->winId()).toImage().copy(onWindow);
        const QImage whole = w->grab(onWindow).toImage();
        QVERIFY2(screen.convertToFormat(QImage::Format_RGB32) == whole.convertToFormat(QImage::Format_RGB32), step.what);
    }
}

void TestViewerTrip::languageChosenInTheSettingsReachesTheMap()
{
    QWebEnginePage* page = w->map()->webEngineView()->page();
    auto offlineText = [&] { return evalJson(page, QStringLiteral("{ text: ORBITMAP.offlineText() }"))["text"].toString(); };
    QCOMPARE(offlineText(), QStringLiteral("No connection to the map server"));
    // The user picks Russian in the settings window and presses OK.
    answers.settings = [](ConfigWindow& c) {
        auto* box = c.findChild<QComboBox*>(QStringLiteral("languageBox"));
        if (!box)
            return int(QDialog::Rejected);
        box->setCurrentIndex(2);
        c.setDialogRunner([](QDialog&) {}); // no card: its note is answered
        c.OnSlotsOK();
        return c.result();
    };
    auto restore = qScopeGuard([] {
        setCurrentLanguage(QStringLiteral("en"));
        writeLanguage(QStringLiteral("en"));
    });
    w->button(MainWindow::Settings)->click();
    QCOMPARE(currentLanguage(), QStringLiteral("ru"));
    QTRY_COMPARE_WITH_TIMEOUT(offlineText(), QString::fromUtf8("Нет связи с сервером карт"), 5000);
}

// Hovering a row shows its trip's figures in the viewer's unit: the trip of
// three clips goes 0.0056 degrees north (622.7 m) in 14 s between its first
// and last fix, the car recorded 100 km/h at most, and it holds the event
// clip and one jolt. The clip an hour later is a trip of its own.
void TestViewerTrip::tripFiguresInTheRowsTooltip()
{
    MyListWidget* list = w->clipListWidget();
    const auto tooltipOf = [list](int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    auto restore = qScopeGuard([] { storeSpeedUnit(SpeedUnit::Kmh); });
    storeSpeedUnit(SpeedUnit::Kmh);
    QCOMPARE(tooltipOf(1), QStringLiteral("Trip of 3 clip(s)\n2013-03-25 14:04:55 to 14:05:10\nDuration 0:15, moving 0:14\n"
                                          "Distance 0.62 km\nAverage speed 160.1 km/h, top speed 100.0 km/h\n"
                                          "Event marks: 2"));
    QCOMPARE(tooltipOf(0), tooltipOf(2));
    storeSpeedUnit(SpeedUnit::Mph);
    QVERIFY2(tooltipOf(2).contains(QStringLiteral("Distance 0.39 mi\nAverage speed 99.5 mph, top speed 62.1 mph")),
             qPrintable(tooltipOf(2)));
    QVERIFY2(tooltipOf(3).startsWith(QStringLiteral("Trip of 1 clip(s)\n2013-03-25 15:10:00 to 15:10:05")),
             qPrintable(tooltipOf(3)));
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerTrip test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewer_trip.moc"
