// Both windows on a screen with a device pixel ratio of 2 (QT_SCALE_FACTOR=2):
// geometry stays in logical pixels, and what the windows show of the picture
// set is the set's twice-as-large drawings, pixel for pixel, not the small
// pictures enlarged.

#include <QtTest>

#include "gfx/art_tables.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "app/preferences.h"
#include "app/ui_text.h"
#include "settings/config_window.h"
#include "viewer/main_window.h"
#include "widgets/clear_button.h"
#include "widgets/icon_button.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace {

QImage picture(const QString& name)
{
    return QImage(QStringLiteral(":/gfx_r/2012/") + name).convertToFormat(QImage::Format_ARGB32);
}

// The device pixels of a logical rectangle of a widget as shown.
QImage shown(QWidget& widget, const QRect& logical)
{
    const QImage all = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return all.copy(QRect(logical.topLeft() * 2, logical.size() * 2));
}

QImage part(const QImage& image, const QRect& logical)
{
    return image.copy(QRect(logical.topLeft() * 2, logical.size() * 2));
}

// A picture as the window shows it at `place`: over the window's ground,
// drawn from the large picture ("name@2x.png") or the small one enlarged.
QImage overGround(const QString& stem, const QRect& place, bool large)
{
    QImage composed = part(picture("main_viewer_bg@2x.png"), place);
    const QImage drawn = large ? picture(stem + "@2x.png")
                               : picture(stem + ".png").scaled(place.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter(&composed).drawImage(0, 0, drawn);
    return composed;
}

// The largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The place shows the large drawing (but for rounding in the blending), and
// clearly not the small picture enlarged.
void showsLargeDrawing(QWidget& window, const QString& stem, const QRect& place)
{
    const QImage seen = shown(window, place);
    QVERIFY2(largestDifference(seen, overGround(stem, place, true)) <= 2, qPrintable(stem));
    QVERIFY2(largestDifference(seen, overGround(stem, place, false)) > 40, qPrintable(stem));
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void viewerShowsTheLargeDrawings();
    void settingsEditorShowsTheLargeDrawings();
};

void TestHiDpi::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    setCurrentLanguage(QStringLiteral("en"));
}

void TestHiDpi::viewerShowsTheLargeDrawings()
{
    MainWindow w(nullptr, Qt::FramelessWindowHint);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(1024, 645));
    QCOMPARE(w.devicePixelRatio(), 2.0);
    // A stretch of the title band with nothing on it, the play button and the logo.
    const QRect band(300, 4, 300, 22);
    QCOMPARE(shown(w, band), part(picture("main_viewer_bg@2x.png"), band));
    ClearButton* play = w.button(MainWindow::Play);
    QCOMPARE(play->size(), QSize(36, 36));
    showsLargeDrawing(w, "play_1", play->geometry());
    QCOMPARE(w.logo()->geometry(), QRect(21, 7, 196, 22));
    showsLargeDrawing(w, "qb731_logo", w.logo()->geometry());
}

void TestHiDpi::settingsEditorShowsTheLargeDrawings()
{
    ConfigWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(art::SettingsWindowSize.w, art::SettingsWindowSize.h));
    // The symbol tile of the header band.
    const QRect tile(10, 2, 30, 30);
    QCOMPARE(shown(window, tile), part(picture("setting_bg@2x.png"), tile));
}

int main(int argc, char** argv)
{
    // Before the application object: the screens then report a device pixel ratio of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hidpi.moc"
