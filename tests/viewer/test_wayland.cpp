// Both frameless windows under a Wayland compositor (a headless Weston, see
// run_under_weston.sh): they start, and a drag on the title area asks the
// compositor to move the window instead of placing it from the client.

#include <QtTest>

#include "app/preferences.h"
#include "app/ui_text.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "settings/config_window.h"
#include "viewer/main_window.h"
#include "widgets/fl_hlp.h"

#include <QApplication>

#include <gst/gst.h>

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsStartAndDragsGoToTheCompositor_data();
    void windowsStartAndDragsGoToTheCompositor();
};

void TestWayland::initTestCase()
{
    QVERIFY2(FlHlp::compositorPlacesWindows(), qPrintable(QGuiApplication::platformName()));
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    setCurrentLanguage(QStringLiteral("en"));
}

void TestWayland::windowsStartAndDragsGoToTheCompositor_data()
{
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<QPoint>("title");
    QTest::newRow("viewer") << true << QPoint(500, 15);
    QTest::newRow("settings editor") << false << QPoint(300, 15);
}

void TestWayland::windowsStartAndDragsGoToTheCompositor()
{
    QFETCH(bool, viewer);
    QFETCH(QPoint, title);
    std::unique_ptr<QWidget> window;
    if (viewer)
        window = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    else
        window = std::make_unique<ConfigWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* helper = window->findChild<FlHlp*>();
    QVERIFY(helper);

    const QPoint before = window->pos();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, title);
    QTest::mouseMove(window.get(), title + QPoint(60, 40));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, title + QPoint(60, 40));
    QCOMPARE(helper->compositorMoveRequests(), 1);
    QCOMPARE(helper->compositorResizeRequests(), 0);
    // A client cannot place its window; the helper did not try to.
    QCOMPARE(window->pos(), before);
    QVERIFY(window->isVisible());
    // Whether the compositor took it on depends on its having seen the
    // pointer press (a headless one has no pointer): the note says which.
    qInfo("compositor took %d of %d move requests", helper->compositorRequestsTaken(), helper->compositorMoveRequests());
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland.moc"
