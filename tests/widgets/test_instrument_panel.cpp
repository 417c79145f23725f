// The instrument panel, the G-sensor graph and the volume control, under the
// offscreen platform: painted pixels, placed pictures and state.
#include "fixtures/drives/fake_drives.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "gfx/art_tables.h"
#include "player/sound_volume.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

namespace W = TelemetryWriter;

namespace {

// The grab paints the widget at once, which also renews the panel's lastPainted(). Several tests
// call it for that effect and drop the image. RGB32 gives the pixel checks one known format.
QImage grabbed(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Delivered straight to the widget before the call returns. As in Qt's own events, button is the
// one that changed (none for a move) and held is what stays down afterwards, so a release passes
// no held button.
void send(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// Names come in the order lastPainted() holds them, and an empty prefix matches all of them. The
// result describes the latest paint, so grab the panel first.
QStringList placedNames(const WidgetProgressA& panel, const QString& prefix = QString())
{
    QStringList names;
    for (const auto& p : panel.lastPainted())
        if (p.name.startsWith(prefix))
            names << p.name;
    return names;
}

// A null rect accepts the picture at any position.
bool hasPlaced(const WidgetProgressA& panel, const QString& name, const QRect& rect = QRect())
{
    for (const auto& p : panel.lastPainted())
        if (p.name == name && (rect.isNull() || p.rect == rect))
            return true;
    return false;
}

// QRect's bottom() and right() are the last row and column inside the area, hence the <= in both
// loops. The masks drop the alpha byte. The area must lie within the image.
bool hasColour(const QImage& img, const QRect& area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

} // namespace

// Each test builds its own panel, so no widget state passes from one to the next. The usual path
// is to set state or load a written clip, grab the panel to make it paint, then check
// lastPainted() or single pixels.
class TestInstrumentPanel : public QObject {
    Q_OBJECT
private:
    // Holds the clips the tests write; the directory is removed together with the test object.
    QTemporaryDir dir;
    // The size comes from the art tables because the tests check fixed pixel positions, which hold
    // at that size alone.
    std::unique_ptr<WidgetProgressA> makePanel()
    {
        auto panel = std::make_unique<WidgetProgressA>();
        panel->resize(art::PanelSize.w, art::PanelSize.h);
        return panel;
    }
    // An AVI clip whose trailer holds these (lat, lon, x, y, z) records.
    QString aviClip(const QString& name, const QVector<W::TrailerRecord>& records)
    {
        // In a record the last three values are the x, y and z counts; latitude and longitude come
        // first.
        const QString path = dir.filePath(name);
        W::writeFile(path, W::fakeAvi(40000) + W::aviTrailer(records));
        return path;
    }

private slots:
    // Qt Test runs this once, before the first test function, so the variable is in place for the
    // whole class.
    void initTestCase()
    {
        // No card for the model by default: an empty drive list.
        const QString none = dir.filePath(QStringLiteral("no-mountinfo"));
        W::writeFile(none, QByteArray());
        qputenv("QB731_MOUNTINFO", QFile::encodeName(none));
    }

    void speedDial_data()
    {
        QTest::addColumn<int>("kmh");
        QTest::addColumn<bool>("unitKmh");
        // One segment stands for ten units of the shown speed, rounded down and held at 24. The
        // unit shown counts, not km/h: 241 km/h is 149.7 mph, which gives 14 segments and the
        // digits 149, cut off rather than rounded.
        QTest::addColumn<int>("segments");
        QTest::addColumn<QStringList>("digits"); // hundreds, tens, ones; "" = not drawn

        // Leading zeros are left out, but the ones digit is drawn even for 0, and zeros after a
        // drawn digit stay, as in 100.
        QTest::newRow("0 km/h") << 0 << true << 0 << QStringList{"", "", "0"};
        QTest::newRow("7 km/h") << 7 << true << 0 << QStringList{"", "", "7"};
        QTest::newRow("100 km/h") << 100 << true << 10 << QStringList{"1", "0", "0"};
        QTest::newRow("241 km/h") << 241 << true << 24 << QStringList{"2", "4", "1"};
        QTest::newRow("241 km/h in mph") << 241 << false << 14 << QStringList{"1", "4", "9"};
        QTest::newRow("305 km/h: all segments") << 305 << true << 24 << QStringList{"3", "0", "5"};
        QTest::newRow("60 km/h") << 60 << true << 6 << QStringList{"", "6", "0"};
    }
    void speedDial()
    {
        QFETCH(int, kmh);
        QFETCH(bool, unitKmh);
        QFETCH(int, segments);
        QFETCH(QStringList, digits);

        auto panel = makePanel();
        panel->setShownSpeed(SpeedKmh(kmh));
        panel->setSpeedUnit(unitKmh ? SpeedUnit::Kmh : SpeedUnit::Mph);
        // Painted for lastPainted(); the image itself is not needed.
        grabbed(*panel);

        QStringList lit;
        // Segments light up from the first one on, each in its own box of the art table.
        for (int i = 0; i < segments; ++i) {
            lit << QStringLiteral("s%1.png").arg(i + 1);
            const art::Box b = art::PanelSpeedSegments[i];
            QVERIFY(hasPlaced(*panel, lit.back(), QRect(b.x, b.y, b.w, b.h)));
        }
        QStringList placedSegments;
        // The prefix "s" also catches two pictures that are not segments, so they are taken out by
        // name.
        for (const QString& n : placedNames(*panel, QStringLiteral("s")))
            if (n != QLatin1String("shock_gage2.png") && n != QLatin1String("speed_meter1.png"))
                placedSegments << n;
        // Comparing whole lists also catches a segment lit beyond the expected count, which the
        // loop above would miss.
        QCOMPARE(placedSegments, lit);
        for (int slot = 0; slot < 3; ++slot) {
            const art::Box b = art::PanelSpeedDigits[slot];
            const QRect r(b.x, b.y, b.w, b.h);
            bool drawnHere = false;
            // Digits are looked up by place, not by name, because one picture can fill two slots:
            // 100 draws 0.png twice.
            for (const auto& p : panel->lastPainted())
                if (p.rect == r) {
                    // For an empty slot the expected name is just ".png", so a digit picture drawn
                    // there fails here already.
                    QCOMPARE(p.name, digits.at(slot) + QStringLiteral(".png"));
                    drawnHere = true;
                }
            // Catches the opposite case, a digit that should be there and was not drawn.
            QCOMPARE(drawnHere, !digits.at(slot).isEmpty());
        }
        // Both checks are needed: the right unit must be drawn and the other one must be gone.
        QVERIFY(hasPlaced(*panel, unitKmh ? QStringLiteral("km.png") : QStringLiteral("mph.png")));
        QVERIFY(!hasPlaced(*panel, unitKmh ? QStringLiteral("mph.png") : QStringLiteral("km.png")));
    }

    void marker_data()
    {
        QTest::addColumn<int>("rangeMax");
        QTest::addColumn<int>("value");
        // The expected x fits 2 + 637 * value / maximum, rounded: 50000 of 180000 gives 176.9, so
        // 179, and the end gives 639.
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("text");

        QTest::newRow("middle") << 180000 << 50000 << 179 << "00:50/03:00";
        QTest::newRow("end") << 180000 << 180000 << 639 << "03:00/03:00";
        QTest::newRow("start") << 180000 << 0 << 2 << "00:00/03:00";
        // With maximum 0 there is nothing to divide by, and the marker rests at the left end.
        QTest::newRow("empty range") << 0 << 0 << 2 << "00:00/00:00";
        // Minutes run on past 59 with no hours field: 3725 s is 62 * 60 + 5, shown as 62:05.
        QTest::newRow("over an hour") << 3725000 << 65000 << 13 << "01:05/62:05";
    }
    void marker()
    {
        QFETCH(int, rangeMax);
        QFETCH(int, value);
        QFETCH(int, x);
        auto panel = makePanel();
        panel->setRange(0, rangeMax);
        panel->setValue(value);
        // The text follows setValue() directly, with no paint in between.
        QTEST(panel->timeTextShown(), "text");
        const QImage img = grabbed(*panel);
        // The white line of the marker, 33 pixels tall from y = 2.
        for (int y = 2; y < 35; ++y)
            QCOMPARE(img.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu);
        // The pixel to the left must differ, which pins the line's left edge to x.
        QVERIFY((img.pixel(x - 1, 20) & 0xFFFFFF) != 0xFFFFFFu);
        QVERIFY(hasPlaced(*panel, QStringLiteral("progress_bar.png"), QRect(x, 2, 10, 33)));
    }

    // The order of calls matters here: a value outside the range is accepted between setRange()
    // and the next paint, and refused after that paint.
    void valueRules()
    {
        auto panel = makePanel();
        panel->setRange(0, 10000);
        panel->setValue(20000); // outside, but the range has just changed: applied
        QCOMPARE(panel->currentValue(), 20000);
        grabbed(*panel);        // painting clears the range-changed state
        // Refused now, so the earlier 20000 stays although it is itself outside the range.
        panel->setValue(30000);
        QCOMPARE(panel->currentValue(), 20000);
        panel->setValue(5000);
        QCOMPARE(panel->currentValue(), 5000);
        panel->setRange(9000, 100); // inverted: ignored
        QCOMPARE(panel->rangeMaximum(), 10000);
        // Checks the lower bound, and also that the ignored setRange() did not open the way for
        // outside values again.
        panel->setValue(-5);
        QCOMPARE(panel->currentValue(), 5000);
    }

    // The marker and the time text part company here: the marker goes back to x 2 while the text
    // keeps the last value.
    void clearTelemetryMovesMarkerKeepsText()
    {
        auto panel = makePanel();
        panel->setRange(0, 180000);
        panel->setValue(90000);
        panel->clearTelemetry();
        QCOMPARE(panel->timeTextShown(), QStringLiteral("01:30/03:00"));
        const QImage img = grabbed(*panel);
        QCOMPARE(img.pixel(2, 20) & 0xFFFFFF, 0xFFFFFFu);
        // Half of the range had put the marker at 2 + 318.5, rounded to 321, so that column must
        // no longer be white.
        QVERIFY((img.pixel(321, 20) & 0xFFFFFF) != 0xFFFFFFu);
    }

    void progressBarInput_data()
    {
        // Events as "p|m|r x y [right]": press, move (left held), release.
        QTest::addColumn<QStringList>("events");
        // The values of the clicked signals in order; an empty list means that none was sent.
        QTest::addColumn<QList<int>>("emitted");

        // The bar starts at x 2 and the seek divides by 628: (316 - 2) * 180000 / 628 = 90000.
        QTest::newRow("click in the middle") << QStringList{"p 316 20", "r 316 20"} << QList<int>{90000};
        QTest::newRow("click at the left end") << QStringList{"p 2 20", "r 2 20"} << QList<int>{0};
        // A release past the right end sends nothing, even after a good press.
        QTest::newRow("release outside the bar") << QStringList{"p 316 20", "r 640 20"} << QList<int>{};
        QTest::newRow("right button") << QStringList{"p 316 20 right", "r 316 20 right"} << QList<int>{};
        // The drag has to begin with the left button; a left release alone does not seek.
        QTest::newRow("right press, left release") << QStringList{"p 316 20 right", "r 316 20"} << QList<int>{};
        // Presses count from x 2 and from y 1 to 40. This row and the next lie one pixel outside,
        // and the last two rows test the edges in y.
        QTest::newRow("press below the bar") << QStringList{"p 316 41", "r 316 20"} << QList<int>{};
        QTest::newRow("press left of the bar") << QStringList{"p 1 20", "r 316 20"} << QList<int>{};
        // The release at y 100 sends nothing and leaves the drag open, so the second release still
        // seeks.
        QTest::newRow("release low keeps the drag")
            << QStringList{"p 316 20", "r 316 100", "r 316 20"} << QList<int>{90000};
        // Moves send nothing, even far below the bar; the release position decides: 627 * 180000 /
        // 628 = 179713.4, cut to 179713.
        QTest::newRow("drag then release") << QStringList{"p 100 20", "m 200 30", "m 316 100", "r 629 40"}
                                           << QList<int>{179713};
        QTest::newRow("top and bottom rows of the bar") << QStringList{"p 316 1", "r 316 40"} << QList<int>{90000};
        QTest::newRow("y 0 is outside") << QStringList{"p 316 0", "r 316 20"} << QList<int>{};
    }
    void progressBarInput()
    {
        QFETCH(QStringList, events);
        QFETCH(QList<int>, emitted);
        auto panel = makePanel();
        panel->setRange(0, 180000);
        QSignalSpy spy(panel.get(), &WidgetProgressA::clicked);
        for (const QString& e : events) {
            const QStringList f = e.split(' ');
            const QPoint pos(f.at(1).toInt(), f.at(2).toInt());
            // A fourth field of any content selects the right button.
            const Qt::MouseButton b = f.size() > 3 ? Qt::RightButton : Qt::LeftButton;
            if (f.at(0) == QLatin1String("p"))
                send(*panel, QEvent::MouseButtonPress, pos, b, b);
            else if (f.at(0) == QLatin1String("m"))
                send(*panel, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
            else
                send(*panel, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
        }
        // Comparing the full list checks the number of signals as well as their values.
        QList<int> actual;
        for (const auto& args : spy)
            actual << args.at(0).toInt();
        QCOMPARE(actual, emitted);
    }

    // The arguments are x, range minimum, range maximum and panel width. 627 * 36000000 is
    // 22572000000, and divided by 628 that gives 35942675.2, cut to 35942675.
    void seekTargetNoOverflow()
    {
        // A 10-hour range: the product passes 32 bits.
        QCOMPARE(WidgetProgressA::seekTarget(629, 0, 36000000, 642), 35942675);
    }

    void gpsPicture_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // The picture needs both coordinates to be non-zero; one alone is not a position.
        QTest::addColumn<bool>("gps");

        QTest::newRow("both") << 37.5 << 127.0 << true;
        QTest::newRow("latitude only") << 37.5 << 0.0 << false;
        QTest::newRow("longitude only") << 0.0 << -122.25 << false;
        QTest::newRow("none") << 0.0 << 0.0 << false;
    }
    void gpsPicture()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, gps);
        auto panel = makePanel();
        panel->setFileName(aviClip(QStringLiteral("REC_gps.avi"), {{latitude, longitude, 50, 128, -100, 0}}));
        panel->loadTelemetry(5000);
        // Called for its effect too: the sample found becomes what the panel shows, and the checks
        // below rely on that.
        const TelemetrySample s = panel->sampleAt(1000);
        QCOMPARE(s.latitude, latitude);
        QCOMPARE(panel->positionShown(), gps);
        const QImage img = grabbed(*panel);
        QCOMPARE(hasPlaced(*panel, QStringLiteral("gps_on.png"), QRect(347, 191, 43, 43)), gps);
        // Text only for a coordinate that is not 0.
        const QRgb text = qRgb(96, 96, 96);
        QCOMPARE(hasColour(img, QRect(560, 188, 82, 16), text), latitude != 0.0);
        QCOMPARE(hasColour(img, QRect(560, 216, 82, 16), text), longitude != 0.0);
        // The x axis reads 128 counts in each row, so its text must be found even when both
        // coordinates are blank. This shows that the colour search works.
        QVERIFY(hasColour(img, QRect(36, 174, 82, 16), text));
    }

    // Altitude and satellites from another camera's GGA sentences show as
    // the tooltip of the position readout, through a real tooltip event.
    void positionTooltip()
    {
        auto panel = makePanel();
        panel->show();
        W::Mp4Telemetry t = W::steadyDrive(1364220309000ll, 3);
        QVector<W::GpsFix> fixes;
        for (int s = 0; s < 3; ++s) {
            W::GpsFix f = W::steadyFix(1364220309000ll, s);
            f.talker = "GN";
            // The altitude differs from second to second, so the text tells which fix was used.
            f.altitude = 50.5 + s;
            f.satellites = 7;
            f.course = 90.0;
            fixes.append(f);
        }
        // The fixes must be in place before telemetryBox() turns t into bytes.
        t.gpsText = W::gpsText(fixes);
        const QString path = dir.filePath(QStringLiteral("REC_gga.mp4"));
        W::writeFile(path, W::skeletonMp4(1000) + W::telemetryBox(t));
        panel->setFileName(path);
        panel->loadTelemetry(3000);
        // 1200 ms falls in second 1, whose altitude is 50.5 + 1 = 51.5.
        panel->sampleAt(1200);
        const QString details = panel->positionDetails();
        QVERIFY2(details.contains(QStringLiteral("51.5 m")), qPrintable(details));
        QVERIFY(details.contains(QStringLiteral(": 7")));
        QVERIFY(details.contains(QStringLiteral("90")));

        // Inside the latitude text, which covers y 188 to 203 from x 560.
        const QPoint onLatitude(580, 195);
        QHelpEvent help(QEvent::ToolTip, onLatitude, panel->mapToGlobal(onLatitude));
        QApplication::sendEvent(panel.get(), &help);
        QTRY_COMPARE(QToolTip::text(), details);
        QHelpEvent elsewhere(QEvent::ToolTip, QPoint(10, 10), panel->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(panel.get(), &elsewhere);
        // Qt hides a tooltip after a short delay, so the check has to wait for it.
        QTRY_VERIFY(QToolTip::text().isEmpty());

        // The camera's own AVI trailer knows none of it: no tooltip.
        panel->clearTelemetry();
        // The old telemetry is cleared first, so nothing read from the MP4 can fill in for what
        // the AVI lacks.
        panel->setFileName(aviClip(QStringLiteral("REC_plain.avi"), {{37.5, 127.0, 50, 0, 0, 0}}));
        panel->loadTelemetry(1000);
        panel->sampleAt(500);
        QCOMPARE(panel->positionDetails(), QString());
    }

    void axisText()
    {
        // 128 counts read "1", -100 read "-0.781": compare with the same text drawn alone.
        auto panel = makePanel();
        panel->setFileName(aviClip(QStringLiteral("REC_axes.avi"), {{0, 0, 0, 128, -100, 0}}));
        panel->loadTelemetry(1000);
        panel->sampleAt(0);
        // A panel without telemetry, whose axes read 0, serves as the background to compare with.
        auto reference = makePanel();
        const QImage img = grabbed(*panel);
        const QImage plain = grabbed(*reference);
        QVERIFY(img.copy(36, 174, 82, 16) != plain.copy(36, 174, 82, 16));
        QVERIFY(img.copy(36, 193, 82, 16) != plain.copy(36, 193, 82, 16));
        QCOMPARE(img.copy(36, 212, 82, 16), plain.copy(36, 212, 82, 16)); // 0 both times
        // Checks the number format apart from the drawing: -100 / 128 = -0.78125, which three
        // significant digits turn into -0.781.
        QCOMPARE(QStringLiteral("%1").arg(AccCounts(-100).toG(), 0, 'g', 3), QStringLiteral("-0.781"));
        QCOMPARE(QStringLiteral("%1").arg(AccCounts(128).toG(), 0, 'g', 3), QStringLiteral("1"));
    }

    // A panel that was given no date shows today's, so it must match one given today's date as
    // text.
    void dateText()
    {
        auto today = makePanel();
        auto written = makePanel();
        written->setDate(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")));
        auto other = makePanel();
        other->setDate(QStringLiteral("2013.03.25"));
        const QRect r(556, 102, 82, 16);
        const QImage a = grabbed(*today).copy(r);
        QCOMPARE(a, grabbed(*written).copy(r));
        // On that one day the two texts are the same and the pictures could not differ.
        if (QDate::currentDate() != QDate(2013, 3, 25))
            QVERIFY(a != grabbed(*other).copy(r));
    }

    // Stopping and clearing are separate steps: setPlaying(false) ends the animation and removes
    // the speed meter picture, while the readings stay until clearReadings().
    void playingState()
    {
        auto panel = makePanel();
        panel->setFileName(aviClip(QStringLiteral("REC_play.avi"), {{37.5, 127.0, 50, 10, 10, 10}}));
        panel->loadTelemetry(1000);
        panel->sampleAt(0);
        panel->setShownSpeed(SpeedKmh(50));
        panel->setPlaying(true);
        QVERIFY(panel->isEnabled());
        QVERIFY(panel->isAnimating());
        grabbed(*panel);
        QVERIFY(hasPlaced(*panel, QStringLiteral("speed_meter1.png")));
        panel->setPlaying(false);
        QVERIFY(!panel->isAnimating());
        // lastPainted() still describes the playing state until the panel is painted again.
        grabbed(*panel);
        QVERIFY(!hasPlaced(*panel, QStringLiteral("speed_meter1.png")));
        QVERIFY(hasPlaced(*panel, QStringLiteral("gps_on.png"))); // kept until clearReadings
        panel->clearReadings();
        grabbed(*panel);
        QVERIFY(!hasPlaced(*panel, QStringLiteral("gps_on.png")));
        QCOMPARE(panel->speedShown().value, 0);
    }

    void graphLines_data()
    {
        QTest::addColumn<QVector<TelemetrySample>>("samples");
        // Three lines per sample in the order x, y, z. Each starts where its axis ended before,
        // and the first ones start on the baseline, y 18.
        QTest::addColumn<QVector<QLine>>("lines");

        // Sets the three axes alone; the other fields keep their defaults.
        auto sample = [](qint16 x, qint16 y, qint16 z) {
            TelemetrySample s;
            s.accX = x;
            s.accY = y;
            s.accZ = z;
            return s;
        };
        // The sign is dropped: 128 and -128 both end at y 30, below the baseline. One sample spans
        // the full width, from 0 to 640.
        QTest::newRow("one sample") << QVector<TelemetrySample>{sample(128, -128, 0)}
                                    << QVector<QLine>{{0, 18, 640, 30}, {0, 18, 640, 30}, {0, 18, 640, 18}};
        // The samples end at thirds of 640, rounded: 213, 427 and 640. 211 counts reach y 37, 212
        // reach y 38, and larger values stay at 38, up to the 16-bit limit.
        QTest::newRow("three samples")
            << QVector<TelemetrySample>{sample(211, 212, -212), sample(0, -211, 1000), sample(38, -38, 32767)}
            << QVector<QLine>{{0, 18, 213, 37},   {0, 18, 213, 38},   {0, 18, 213, 38},
                              {213, 37, 427, 18}, {213, 38, 427, 37}, {213, 38, 427, 38},
                              {427, 18, 640, 21}, {427, 37, 640, 21}, {427, 38, 640, 38}};
        QTest::newRow("no samples") << QVector<TelemetrySample>{} << QVector<QLine>{};
    }
    void graphLines()
    {
        QFETCH(QVector<TelemetrySample>, samples);
        QTEST(WidgetProgressA::graphLines(samples, 642), "lines");
    }

    // The single sample has x 128 and y -128, which give the same line, and z 0, which stays on
    // the baseline.
    void graphPixels()
    {
        auto panel = makePanel();
        panel->setFileName(aviClip(QStringLiteral("REC_graph.avi"), {{0, 0, 0, 128, -128, 0}}));
        panel->loadTelemetry(1000);
        panel->setPlaying(false); // drawn also when disabled
        QImage img = grabbed(*panel);
        // X (red) lies under Y (yellow) on the same line; Z (blue) on the baseline.
        QCOMPARE(img.pixel(640, 30) & 0xFFFFFF, 0xFFFF00u);
        // Halfway along the line from y 18 to y 30, so y 24.
        QCOMPARE(img.pixel(320, 24) & 0xFFFFFF, 0xFFFF00u);
        QCOMPARE(img.pixel(640, 18) & 0xFFFFFF, 0x0000FFu);
        QCOMPARE(img.pixel(100, 18) & 0xFFFFFF, 0x0000FFu);

        // Samples kept while the loaded flag went clear: still drawn.
        panel->setFileName(dir.filePath(QStringLiteral("missing.mp4")));
        // The file was not written, so the load fails; the samples of the clip before it stay in
        // the series.
        panel->loadTelemetry(1000);
        QVERIFY(!panel->series().loaded);
        QCOMPARE(panel->series().samples.size(), 1);
        img = grabbed(*panel);
        QCOMPARE(img.pixel(100, 18) & 0xFFFFFF, 0x0000FFu);

        // Unlike the failed load, this drops the samples, and the graph becomes empty.
        panel->clearTelemetry();
        img = grabbed(*panel);
        QVERIFY(!hasColour(img, QRect(3, 3, 630, 37), qRgb(0, 0, 255)));
        QVERIFY(!hasColour(img, QRect(3, 3, 630, 37), qRgb(255, 255, 0)));
    }

    void cameraModel()
    {
        // The panel reads no card itself: it shows what the main window hands it.
        auto panel = makePanel();
        QCOMPARE(panel->modelTextShown(), QStringLiteral("unknown"));
        panel->setModelText(QStringLiteral("QB7X2"));
        QCOMPARE(panel->modelTextShown(), QStringLiteral("QB7X2"));
    }
};

// The tests share the one SoundVolume instance, so each sets its value before it builds a widget,
// which takes its start level from there.
class TestVolume : public QObject {
    Q_OBJECT
private slots:
    void startLevel_data()
    {
        QTest::addColumn<quint32>("volume");
        // The level is the low 16 bits divided by 6553, rounded down: 32768 gives 5, 6552 gives 0
        // and 65535 gives 10. The high 16 bits play no part.
        QTest::addColumn<int>("level");
        QTest::newRow("half") << 0x00008000u << 5;
        QTest::newRow("below one step") << 6552u << 0;
        QTest::newRow("full") << 0xFFFFFFFFu << 10;
        QTest::newRow("right channel ignored") << 0xFFFF0000u << 0;
    }
    void startLevel()
    {
        QFETCH(quint32, volume);
        SoundVolume::instance().setValue(volume);
        WidgetVolume w;
        QTEST(w.level(), "level");
        QCOMPARE(SoundVolume::instance().value(), volume); // not changed at start
        // Turning the sound on must not leave it silent, so the rows that start at level 0 move up
        // to 1 at least.
        w.setSound(true);
        QVERIFY(w.level() >= 1);
    }

    void drag_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("level");
        QTest::newRow("x 24") << 24 << 5;
        QTest::newRow("x 8") << 8 << 1;
        // A drag stops at level 1, not 0, however far left it goes.
        QTest::newRow("left of the bar") << -20 << 1;
        QTest::newRow("x 49") << 49 << 10;
        QTest::newRow("right of the bar") << 100 << 10;
    }
    void drag()
    {
        QFETCH(int, x);
        QFETCH(int, level);
        // Full volume differs from what a drag to level 10 writes, 65530 in each half, so those
        // rows too prove that a write took place.
        SoundVolume::instance().setValue(0xFFFFFFFFu);
        WidgetVolume w;
        w.resize(art::VolumeBarSize.w, art::VolumeBarSize.h);
        send(w, QEvent::MouseMove, QPoint(x, 4), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w.level(), level);
        // One level step is 6553, written to both halves: level 5 gives 32765 twice.
        const quint32 v = quint32(level * 6553);
        QCOMPARE(SoundVolume::instance().value(), v | v << 16);
    }

    void clickAloneChangesNothing()
    {
        SoundVolume::instance().setValue(0xFFFFFFFFu);
        WidgetVolume w;
        w.resize(52, 9);
        send(w, QEvent::MouseButtonPress, QPoint(10, 4), Qt::LeftButton, Qt::LeftButton);
        send(w, QEvent::MouseButtonRelease, QPoint(10, 4), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w.level(), 10);
        // Stricter than the level check: writing level 10 again would leave 65530 in each half
        // instead of 65535.
        QCOMPARE(SoundVolume::instance().value(), 0xFFFFFFFFu);
    }

    // Muting sets the shared volume to 0, but the widget keeps its level, and unmuting brings the
    // volume back from it.
    void muteAndUnmute()
    {
        SoundVolume::instance().setValue(WidgetVolume::volumeForLevel(7));
        WidgetVolume w;
        QCOMPARE(w.level(), 7);
        QSignalSpy changes(&SoundVolume::instance(), &SoundVolume::changed);
        // The main window's volume button: setSound(!enabled), then flip enabled.
        w.setSound(!w.isEnabled());
        // The flip comes second because setSound() takes its argument from the state before it.
        w.setEnabled(!w.isEnabled());
        QCOMPARE(SoundVolume::instance().value(), 0u);
        QCOMPARE(w.level(), 7);
        w.setSound(!w.isEnabled());
        w.setEnabled(!w.isEnabled());
        // Level 7 is 7 * 6553 = 45871 in each half.
        QCOMPARE(SoundVolume::instance().value(), 45871u | 45871u << 16);
        // One signal per press: the mute and the unmute, with none added by setEnabled().
        QCOMPARE(changes.size(), 2);
    }
};

// Written out because two test classes share this program and its one QApplication. The results
// are joined with |=, so the exit code is 0 only if both pass. The inner blocks destroy the first
// object before the second is made.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestInstrumentPanel t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestVolume t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "test_instrument_panel.moc"
