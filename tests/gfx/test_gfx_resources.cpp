// The compiled-in picture set: every picture the program loads exists with the
// size its widget expects, and the pictures carry what the widgets rely on
// (distinct button states, the dark ground, labels over their hit boxes,
// segments in their slots, marks that hide the dots beneath them).
#include "gfx/art_tables.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QResource>
#include <QtTest>

using namespace art;

namespace {

// The checks that use bare names share this prefix, so "pause1.png" becomes
// ":/gfx_r/2012/pause1.png". The checks that walk the resource tree or look into other folders
// build their paths themselves.
QString picturePath(const QString& name) { return QStringLiteral(":/gfx_r/2012/") + name; }

// One pixel format for every picture lets the helpers below compare colour and alpha values
// whatever format a file is stored in. A picture that cannot be loaded stays null through the
// conversion, so a caller can test the result with isNull().
QImage picture(const QString& name)
{
    return QImage(picturePath(name)).convertToFormat(QImage::Format_ARGB32);
}

struct Expected {
    const char* name;
    // QSize(0, 0) counts as empty, so picturesHaveTheirSizes() then checks only that the picture
    // loads, as for screen.png.
    int w, h;   // 0, 0: any size
};

// Button sets: stem + "1", "2", "3" + ".png".
struct ExpectedSet {
    // The state number follows the stem directly, so the underscore belongs to the stem where the
    // file name has one: "play_" gives play_1.png, "pause" gives pause1.png.
    const char* stem;
    int w, h;
};

// Sizes as the windows use them: a button's pictures have the size of its
// place in the window, since a ClearButton takes the size of its picture.
const ExpectedSet ButtonSets[] = {
    {"play_", 36, 36}, {"pause", 36, 36}, {"stop_", 36, 36}, {"pre_file_", 36, 36},
    {"rw_", 36, 36}, {"fw_", 36, 36}, {"next_file_", 36, 36}, {"zoom_in_", 36, 36},
    {"zoom_out_", 36, 36}, {"original_screen_", 36, 36}, {"pan_", 36, 36},
    {"volume", 19, 17}, {"setting_", 19, 20}, {"snapshot_", 22, 18}, {"print_", 20, 20},
    {"close_", 21, 19}, {"exit_", 21, 19}, {"file_open_", 21, 16}, {"folder_open_", 20, 16},
    {"get_time_", 134, 28}, {"gmt_", 233, 28}, {"video_edit_", 87, 50}, {"shock_", 87, 36},
    {"battery_time_", 134, 28}, {"OK", 61, 28}, {"cancel", 61, 28}};

const Expected Singles[] = {
    {"main_viewer_bg.png", 1024, 645}, {"screen.png", 0, 0}, {"qb731_logo.png", 196, 22},
    {"list_up_1.png", 23, 17}, {"list_down_1.png", 23, 17},
    {"volume_bar.png", 52, 9}, {"volume_level.png", 5, 7},
    {"speed_meter1.png", 184, 184}, {"gps_on.png", 43, 43}, {"km.png", 24, 13}, {"mph.png", 36, 13},
    {"shock_gage2.png", 131, 131}, {"earth2.png", 131, 131}, {"playtime.png", 82, 16},
    {"model.png", 82, 29}, {"date.png", 82, 30}, {"progress_bar.png", 10, 33},
    {"setting_bg.png", 554, 730}, {"check.png", 14, 14}, {"check1.png", 16, 15},
    {"discheck2.png", 14, 14}, {"dst_check.png", 16, 15}, {"dis_saver.png", 233, 28},
    {"video_edit_bg.png", 554, 260}, {"video_over_bg.png", 554, 260}, {"shock_bg.png", 554, 260},
    {"batt_timer_bg.png", 554, 147}, {"batt_12v_bg.png", 554, 147}, {"batt_24v_bg.png", 554, 147},
    {"LED_bg.png", 241, 260}, {"memory_warning_bg.png", 554, 260}};

// Dial segments s1 .. s24 in the rectangles the panel draws them into.
const int SegmentSizes[24][2] = {
    {20, 31}, {25, 31}, {28, 29}, {30, 26}, {30, 21}, {31, 17}, {30, 14}, {31, 15},
    {31, 21}, {30, 25}, {29, 28}, {26, 30}, {22, 32}, {17, 31}, {13, 30}, {16, 31},
    {21, 32}, {25, 31}, {28, 29}, {30, 26}, {31, 22}, {31, 17}, {30, 13}, {31, 16}};

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Share of pixels that differ clearly between two pictures of one size.
double differingShare(const QImage& a, const QImage& b)
{
    // Both pictures must have the same size, since b is read at a's coordinates, and a must not be
    // empty, since its area is the divisor below.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q))
                + qAbs(qAlpha(p) - qAlpha(q));
            // The sum runs over four channels, so 15 in each gives 60 and does not count, while 16
            // in each gives 64 and does. Slight shading differences stay out of the share this
            // way.
            if (d > 60)
                ++differing;
        }
    // The cast comes before the division, which would otherwise be done in integers and give 0 for
    // nearly every pair. 100 differing pixels of a 36 x 36 picture give 100 / 1296, about 0.077.
    return double(differing) / (a.width() * a.height());
}

// Plain integer mean of the three colours, from 0 to 255. Alpha is ignored, so a transparent pixel
// counts with whatever colour it stores.
int brightness(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3; }

// Horizontal centre of the bright ink in the band [x0, x1) x [y0, y1), or -1.
double inkCentreX(const QImage& image, int x0, int x1, int y0, int y1)
{
    // Each bright pixel pulls the centre towards itself by its brightness: 100 at x 10 and 200 at
    // x 12 give (1000 + 2400) / 300, about 11.3.
    double sum = 0, weight = 0;
    // The band is cut to the image, so callers may pass one that reaches past an edge.
    for (int y = qMax(0, y0); y < qMin(image.height(), y1); ++y)
        for (int x = qMax(0, x0); x < qMin(image.width(), x1); ++x) {
            const int b = brightness(image.pixel(x, y));
            // Leaves out the ground, whose brightness is about 9. Counted in, its many pixels
            // would draw the result towards the middle of the band, and a band without a label
            // would never give -1.
            if (b > 60) {
                sum += x * b;
                weight += b;
            }
        }
    return weight > 0 ? sum / weight : -1;
}

// Draws on a deep copy, so the same ground can be used again for the next mark. Where the top
// picture is transparent, the ground shows through.
QImage composed(const QImage& ground, const QImage& top, QPoint at)
{
    QImage out = ground.copy();
    QPainter p(&out);
    p.drawImage(at, top);
    return out;
}

} // namespace

// QtTest pairs each slot with the _data slot of the same name, if there is one, and runs it once
// per row of that table; QFETCH reads the columns by name, so the names must match addColumn().
// The class holds no state, so no test depends on another having run first.
class TestGfxResources : public QObject {
    Q_OBJECT

private slots:
    void picturesHaveTheirSizes_data();
    void picturesHaveTheirSizes();
    void everyPictureTheSourcesNameExists();
    void programIconHasItsSizes();
    void everyPictureHasATwiceAsLargeDrawing();
    void buttonStatesDiffer_data();
    void buttonStatesDiffer();
    void backgroundsAreTheDarkGround_data();
    void backgroundsAreTheDarkGround();
    void scaleLabelsStandOverTheirHitBoxes_data();
    void scaleLabelsStandOverTheirHitBoxes();
    void pageHasADotAtEveryOptionAndMarksHideIt();
    void dialogDotsSitUnderTheirMarks();
    void speedSegmentsFillTheirSlotsWithoutOverlap();
    void digitsAreDistinct();
};

void TestGfxResources::picturesHaveTheirSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const ExpectedSet& set : ButtonSets)
        for (const char* suffix : {"1", "2", "3"}) {
            const QString name = QLatin1String(set.stem) + QLatin1String(suffix) + QStringLiteral(".png");
            QTest::newRow(qPrintable(name)) << name << QSize(set.w, set.h);
        }
    for (const Expected& e : Singles)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QSize(e.w, e.h);
    for (int i = 0; i < 24; ++i) {
        // File names count from 1, the table from 0: SegmentSizes[0] belongs to s1.png and is 20 x
        // 31.
        const QString name = QStringLiteral("s%1.png").arg(i + 1);
        QTest::newRow(qPrintable(name)) << name << QSize(SegmentSizes[i][0], SegmentSizes[i][1]);
    }
    // The digits share one size, which digitsAreDistinct() relies on when it compares them pixel
    // by pixel.
    for (int d = 0; d <= 9; ++d) {
        const QString name = QStringLiteral("%1.png").arg(d);
        QTest::newRow(qPrintable(name)) << name << QSize(20, 23);
    }
}

void TestGfxResources::picturesHaveTheirSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QImage image(picturePath(name));
    QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(" is missing or unreadable")));
    if (!size.isEmpty())
        QCOMPARE(image.size(), size);
}

void TestGfxResources::everyPictureTheSourcesNameExists()
{
    // Literals such as ":/gfx_r/2012/play_1.png" or patterns like "s%1.png".
    const QRegularExpression literal(QStringLiteral("\":/?gfx_r/([^\"]*)\""));
    // Missing names are gathered and reported together at the end, so one run shows them all.
    QStringList missing;
    int found = 0;
    // Reads the source tree on disk, at a path fixed when the test is built, so the sources must
    // still be there when it runs.
    QDirIterator it(QStringLiteral(QB731_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(source.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QString rest = m.next().captured(1);
            if (rest.isEmpty() || rest.endsWith(QLatin1Char('/')))
                continue;   // a folder prefix, joined with names checked elsewhere
            ++found;
            // The expression also accepts ":gfx_r/" without the slash, so the path is put together
            // again in one form from the captured rest.
            const QString path = QStringLiteral(":/gfx_r/") + rest;
            // A name without a placeholder must exist exactly as written. The report adds the last
            // folder and the file name of the source that uses it.
            if (!rest.contains(QLatin1Char('%'))) {
                if (!QFile::exists(path))
                    missing << path + QStringLiteral(" (") + file.section(QLatin1Char('/'), -2) + QLatin1Char(')');
                continue;
            }
            // A pattern filled at run time: "%1" stands for a number.
            QString pattern = QRegularExpression::escape(rest.section(QLatin1Char('/'), -1));
            // escape() has turned "s%1.png" into "s\%1\.png", so the backslash before the percent
            // sign has to go along with the placeholder. The result is "s\d+\.png", in which the
            // dot still matches only a dot.
            pattern.replace(QRegularExpression(QStringLiteral("\\\\?%\\d")), QStringLiteral("\\d+"));
            // The whole file name must match. Without the anchors, "s\d+\.png" would also be
            // satisfied by a name that merely ends that way, such as "keys1.png".
            const QRegularExpression fileName(QRegularExpression::anchoredPattern(pattern));
            const QString folder = QStringLiteral(":/gfx_r/") + rest.section(QLatin1Char('/'), 0, -2);
            // One fitting file is enough here. That s1 to s24 and the digits 0 to 9 are complete
            // is checked by picturesHaveTheirSizes().
            if (QDir(folder).entryList().filter(fileName).isEmpty())
                missing << path + QStringLiteral(" (pattern)");
        }
    }
    qInfo("%d picture names found in the sources", found);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

void TestGfxResources::programIconHasItsSizes()
{
    for (const QString& path : {QStringLiteral(":/gfx_r/2012/ico_256.ico"), QStringLiteral(":/gfx_r/icon/ico_256.ico")}) {
        QImageReader reader(path);
        QVERIFY2(reader.canRead(), qPrintable(path));
        QList<QSize> sizes;
        // An icon file holds several images and read() returns one, so each is selected and
        // decoded in turn. A damaged image fails the test even if the two sizes asked for below
        // are intact; further sizes are allowed.
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            sizes << image.size();
        }
        QVERIFY(sizes.contains(QSize(256, 256)));
        QVERIFY(sizes.contains(QSize(16, 16)));
    }
    QVERIFY(!QImage(QStringLiteral(":/gfx_r/splash/splash.png")).isNull());
}

void TestGfxResources::everyPictureHasATwiceAsLargeDrawing()
{
    // Drawn again by the same code, not enlarged: twice the pixels in each
    // direction, and more than an enlargement's blocks of 2 x 2 equal pixels.
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/gfx_r"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("@2x")))
            continue;
        ++pictures;
        const QString twicePath = path.left(path.size() - 4) + QStringLiteral("@2x.png");
        const QImage once(path);
        const QImage twice = QImage(twicePath).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!twice.isNull(), qPrintable(twicePath));
        QCOMPARE(twice.size(), once.size() * 2);
        // The fast transformation repeats pixels without smoothing, so this is exactly the picture
        // a plain enlargement would give, in the same format as the large drawing so that the two
        // can be compared.
        const QImage enlarged = once.convertToFormat(QImage::Format_ARGB32).scaled(twice.size(), Qt::IgnoreAspectRatio,
                                                                                   Qt::FastTransformation);
        // Very small pictures are exempt, because a simple shape of a few pixels may rightly look
        // the same drawn at twice the size. volume_level.png with 5 x 7 = 35 pixels is skipped,
        // volume_bar.png with 52 x 9 = 468 is compared.
        if (once.width() * once.height() >= 64)
            QVERIFY2(enlarged != twice, qPrintable(twicePath + QStringLiteral(" is the small picture enlarged")));
    }
    // Guards against a walk that finds few or no pictures, in which case the loop above would pass
    // without having tested much.
    QVERIFY(pictures > 140);
}

void TestGfxResources::buttonStatesDiffer_data()
{
    QTest::addColumn<QString>("stem");
    for (const ExpectedSet& set : ButtonSets)
        QTest::newRow(set.stem) << QString::fromLatin1(set.stem);
}

void TestGfxResources::buttonStatesDiffer()
{
    QFETCH(QString, stem);
    const QImage normal = picture(stem + QStringLiteral("1.png"));
    const QImage hover = picture(stem + QStringLiteral("2.png"));
    const QImage pressed = picture(stem + QStringLiteral("3.png"));
    // Has to come before the comparisons, since differingShare() divides by the area of the
    // picture.
    QVERIFY(!normal.isNull() && !hover.isNull() && !pressed.isNull());
    // Clearly different: a visible part of the button changes, not a stray pixel.
    QVERIFY2(differingShare(normal, hover) > 0.05, "hover looks like normal");
    QVERIFY2(differingShare(normal, pressed) > 0.05, "pressed looks like normal");
    // Needed besides the other two: hover and pressed can both differ from normal and still be the
    // same picture. For a 36 x 36 button, 5 % of 1296 pixels is 64.8, so at least 65 must change.
    QVERIFY2(differingShare(hover, pressed) > 0.05, "pressed looks like hover");
}

void TestGfxResources::backgroundsAreTheDarkGround_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("plain");   // a point with nothing drawn on it
    QTest::newRow("viewer") << QStringLiteral("main_viewer_bg.png") << QPoint(8, 300);
    // A second point in the same picture, placed relative to the panel so that it moves along if
    // the panel does.
    QTest::newRow("viewer panel") << QStringLiteral("main_viewer_bg.png") << QPoint(MainPanel.x + 5, MainPanel.y + 60);
    QTest::newRow("settings") << QStringLiteral("setting_bg.png") << QPoint(100, 330);
    // The point lies 8 px in from the lower left corner; a frame 260 high gives (8, 252).
    for (const DialogFrame& frame : DialogFrames)
        QTest::newRow(frame.background) << QString::fromLatin1(frame.background) << QPoint(8, frame.size.h - 8);
}

void TestGfxResources::backgroundsAreTheDarkGround()
{
    QFETCH(QString, name);
    QFETCH(QPoint, plain);
    const QImage image = picture(name);
    QVERIFY(!image.isNull());
    const QRgb p = image.pixel(plain);
    QCOMPARE(qAlpha(p), 255);
    // Each channel may lie between 6 and 12, so a ground of (9, 9, 12) passes and one of (9, 9,
    // 13) fails.
    QVERIFY2(qAbs(qRed(p) - 9) <= 3 && qAbs(qGreen(p) - 9) <= 3 && qAbs(qBlue(p) - 9) <= 3,
             qPrintable(QStringLiteral("ground is %1").arg(p, 8, 16)));
}

void TestGfxResources::scaleLabelsStandOverTheirHitBoxes_data()
{
    QTest::addColumn<QString>("background");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("insideBox");   // labels inside the (tall) hit boxes, else just above them
    QTest::newRow("brightness") << QString::fromLatin1(DialogVideoAdjust.background) << 0 << false;
    QTest::newRow("contrast") << QString::fromLatin1(DialogVideoAdjust.background) << 1 << false;
    QTest::newRow("shock normal") << QString::fromLatin1(DialogShockDetail.background) << 2 << false;
    QTest::newRow("shock parking") << QString::fromLatin1(DialogShockDetail.background) << 3 << false;
    QTest::newRow("timer") << QString::fromLatin1(DialogBatteryTimer.background) << 4 << true;
    QTest::newRow("12 V") << QString::fromLatin1(DialogBattery12V.background) << 5 << true;
    QTest::newRow("24 V") << QString::fromLatin1(DialogBattery24V.background) << 6 << true;
}

void TestGfxResources::scaleLabelsStandOverTheirHitBoxes()
{
    QFETCH(QString, background);
    QFETCH(int, row);
    QFETCH(bool, insideBox);
    // The "row" column of the data table is an index into this array, so the order here must match
    // the numbers 0 to 6 given there.
    const DialogRow* rows[] = {&DialogBrightnessRow, &DialogContrastRow, &DialogShockNormalRow,
                               &DialogShockParkingRow, &DialogTimerRow, &DialogBattery12Row, &DialogBattery24Row};
    const DialogRow& r = *rows[row];
    const QImage image = picture(background);
    QVERIFY(!image.isNull());
    for (int k = 0; k < r.count; ++k) {
        const DialogChoice& c = r.choices[k];
        // The band between this choice and its neighbours, at the label's height.
        const int left = k > 0 ? (r.choices[k - 1].hit.centerX() + c.hit.centerX()) / 2 : c.hit.x - 25;
        // Neighbouring bands meet halfway between two box centres, and the right edge is
        // exclusive, so no pixel counts for two labels: centres at 100 and 160 split at 130. The
        // first and last choice have no neighbour on one side and reach 25 px past their box
        // instead.
        const int right = k + 1 < r.count ? (c.hit.centerX() + r.choices[k + 1].hit.centerX()) / 2 : c.hit.right() + 25;
        const int top = insideBox ? c.hit.y : c.hit.y - 16;
        // Inside a tall box the band stops where the mark begins, so that the dot is not measured
        // as part of the label. Otherwise it is the 16 px strip that ends at the top of the box.
        const int bottom = insideBox ? c.markY : c.hit.y;
        const double centre = inkCentreX(image, left, right, top, bottom);
        // inkCentreX() returns -1 when nothing in the band is bright enough, which would otherwise
        // be reported as a label in the wrong place.
        QVERIFY2(centre >= 0, qPrintable(QStringLiteral("no label for %1").arg(QLatin1String(c.label))));
        QVERIFY2(centre >= c.hit.x && centre <= c.hit.right(),
                 qPrintable(QStringLiteral("label %1 centred at x %2, its box spans %3..%4")
                                .arg(QLatin1String(c.label)).arg(centre).arg(c.hit.x).arg(c.hit.right())));
    }
}

void TestGfxResources::pageHasADotAtEveryOptionAndMarksHideIt()
{
    const QImage page = picture(QStringLiteral("setting_bg.png"));
    const QImage check = picture(QStringLiteral("check.png"));
    QVERIFY(!page.isNull() && !check.isNull());
    const QImage plainGround(page.size(), QImage::Format_ARGB32);
    QImage ground = plainGround;
    // A page without any dots, in the colour found at (100, 330), the same point that the
    // "settings" row of the ground test expects to be plain.
    ground.fill(page.pixel(100, 330));
    for (const PageOptionRow& row : PageOptionRows) {
        for (int k = 0; k < row.count; ++k) {
            const Box m = row.mark(k);
            const QRect rect(m.x, m.y, m.w, m.h);
            // Looks for the dot's ring at two points, 5 px above and 5 px left of the centre (7,
            // 7) of a 14 x 14 mark. One bright point is enough, and 30 lies well above the
            // ground's brightness of about 9.
            QVERIFY2(brightness(page.pixel(m.x + 7, m.y + 2)) > 30 || brightness(page.pixel(m.x + 2, m.y + 7)) > 30,
                     qPrintable(QStringLiteral("no dot at %1, %2").arg(m.x).arg(m.y)));
            // With the mark drawn, nothing of the dot may show around it.
            const QImage onDot = composed(page, check, rect.topLeft()).copy(rect);
            // The mark is the same in both pictures, so what differs between them comes from the
            // dot beneath. Cropping to the mark's box keeps the share meaningful, as over the
            // whole page a dot would vanish in it. In a 14 x 14 box, 2 % of 196 pixels allows at
            // most 3 to differ.
            const QImage onPlain = composed(ground, check, rect.topLeft()).copy(rect);
            QVERIFY2(differingShare(onDot, onPlain) < 0.02,
                     qPrintable(QStringLiteral("dot shows beside the mark at %1, %2").arg(m.x).arg(m.y)));
        }
    }
}

void TestGfxResources::dialogDotsSitUnderTheirMarks()
{
    struct Case {
        // A row does not say which picture it belongs to, and one background can carry several
        // rows, so the two are paired here by hand.
        const DialogFrame* frame;
        const DialogRow* row;
    };
    const Case cases[] = {{&DialogVideoAdjust, &DialogBrightnessRow}, {&DialogVideoAdjust, &DialogContrastRow},
                          {&DialogVideoOverwrite, &DialogOverwriteRows[0]}, {&DialogVideoOverwrite, &DialogOverwriteRows[2]},
                          {&DialogShockDetail, &DialogShockParkingRow}, {&DialogBattery24V, &DialogBattery24Row},
                          {&DialogSecurityLed, &DialogSecurityColumn}};
    for (const Case& c : cases) {
        const QImage image = picture(QLatin1String(c.frame->background));
        QVERIFY(!image.isNull());
        for (int k = 0; k < c.row->count; ++k) {
            const Box m = c.row->choices[k].mark();
            // The ring of the dot passes 4 to 5 px from the mark's centre.
            const int ring = qMax(brightness(image.pixel(m.x + 7, m.y + 2)), brightness(image.pixel(m.x + 7, m.y + 11)));
            // The points tested are 5 px above and 4 px below the centre of a 14 px mark, and the
            // brighter one decides, so a ring that is a pixel off to one side is still found.
            QVERIFY2(ring > 40, qPrintable(QStringLiteral("%1: no dot under mark %2").arg(QLatin1String(c.frame->background)).arg(k)));
        }
    }
}

void TestGfxResources::speedSegmentsFillTheirSlotsWithoutOverlap()
{
    // Collects, in panel coordinates, the segments placed so far, so each new one is checked
    // against all those before it.
    QImage lit(PanelSize.w, PanelSize.h, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the overlap check reads it before anything has been
    // drawn.
    lit.fill(Qt::transparent);
    const QImage dial = picture(QStringLiteral("speed_meter1.png"));
    const QPointF centre(PanelSpeedMeter.x + PanelSpeedMeter.w / 2.0, PanelSpeedMeter.y + PanelSpeedMeter.h / 2.0);
    for (int i = 0; i < PanelSpeedSegmentCount; ++i) {
        const Box& b = PanelSpeedSegments[i];
        const QImage segment = picture(QStringLiteral("s%1.png").arg(i + 1));
        int ink = 0;
        for (int y = 0; y < segment.height(); ++y)
            for (int x = 0; x < segment.width(); ++x) {
                // Only pixels at least half opaque count, so the soft edges of neighbouring
                // segments may touch or blend without being taken for an overlap.
                if (alphaAt(segment, x, y) < 128)
                    continue;
                ++ink;
                const QPoint at(b.x + x, b.y + y);
                QVERIFY2(alphaAt(lit, at.x(), at.y()) < 128,
                         qPrintable(QStringLiteral("s%1 overlaps its neighbour at %2, %3").arg(i + 1).arg(at.x()).arg(at.y())));
                const double r = QLineF(centre, at).length();
                // Each solid pixel must lie more than 38 and less than 74 px from the middle of
                // the dial.
                QVERIFY2(r > 38 && r < 74, qPrintable(QStringLiteral("s%1 leaves the ring (r %2)").arg(i + 1).arg(r)));
                // The dial shows the segment's unlit slot right under it.
                const QRgb under = dial.pixel(at.x() - PanelSpeedMeter.x, at.y() - PanelSpeedMeter.y);
                // The bare ground has a brightness of about 9, so 20 tells a drawn slot from a
                // place where the dial shows nothing.
                QVERIFY2(brightness(under) >= 20,
                         qPrintable(QStringLiteral("s%1 has no slot under it at %2, %3").arg(i + 1).arg(at.x()).arg(at.y())));
            }
        // A segment without solid pixels would pass all the checks above, as they run only on ink.
        // Even s15.png, 13 x 30, has 390 pixels, so more than 60 is a low bar.
        QVERIFY2(ink > 60, qPrintable(QStringLiteral("s%1 is nearly empty").arg(i + 1)));
        // Drawn only after all its pixels are checked, or the segment would collide with itself.
        // The temporary painter ends with this statement, so the picture is ready to be read in
        // the next round.
        QPainter(&lit).drawImage(QPoint(b.x, b.y), segment);
    }
}

void TestGfxResources::digitsAreDistinct()
{
    QVector<QImage> digits;
    for (int d = 0; d <= 9; ++d)
        digits << picture(QStringLiteral("%1.png").arg(d));
    // Starting b after a takes each of the 45 pairs once and never compares a digit with itself.
    // At 20 x 23 = 460 pixels, 3 % means that at least 14 must differ.
    for (int a = 0; a <= 9; ++a)
        for (int b = a + 1; b <= 9; ++b)
            QVERIFY2(differingShare(digits[a], digits[b]) > 0.03, qPrintable(QStringLiteral("%1 looks like %2").arg(a).arg(b)));
}

// The test class is defined in this .cpp file, so the moc output has to be included after it;
// without that, the meta-object is missing when linking.
QTEST_MAIN(TestGfxResources)
#include "test_gfx_resources.moc"
