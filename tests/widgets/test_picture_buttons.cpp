// Mouse events go through the window system, as a real pointer's do, so enter, leave and
// the implicit grab of a held button behave as on a desktop.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>

#include <QHelpEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolTip>
#include <memory>

#include "widgets/clear_button.h"
#include "widgets/icon_button.h"
#include "widgets/icon_tool_button.h"

namespace {

// One colour per picture role, so a grab tells which picture was drawn.
const QColor roleColours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// Which button class makeButton builds.
enum class Kind { Icon, Clear, Tool };
// What drive does to the button. HeldLeft is a press on the button followed by leaving it with the
// mouse button still down; the Checked and Disabled pairs differ just in where the pointer ends
// up.
enum class Scenario { Idle, Hovered, PressedOver, HeldLeft, CheckedAway, CheckedOver, Disabled, DisabledHovered };

// The button covers columns 20..59 and rows 20..49 of its host. The away point lies off the button
// but inside the 200 x 100 host, so moving there still delivers events to the host window.
const QRect buttonGeometry(20, 20, 40, 30);
const QPoint awayPoint(150, 80);

// Makes a failed comparison read as "hover" against "normal" instead of two colour codes. The
// names must stay in the order of roleColours; any other colour, such as plain background, comes
// out as its hex code.
QString colourName(const QColor& c)
{
    for (int role = 0; role < 4; ++role)
        if (roleColours[role] == c)
            return QStringList{"normal", "pressed", "hover", "disabled"}.at(role);
    return c.name();
}

} // namespace

// QTest data columns carry their values as QVariant, which needs these types declared.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(PictureRole)

class TestPictureButtons : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test; the pictures it writes serve all of them.
    void initTestCase();
    void pictureByState_data();
    void pictureByState();
    void iconButtonWithoutPressedIconStaysBlank_data();
    void iconButtonWithoutPressedIconStaysBlank();
    void iconDrawnAtOwnSizeCentred();
    void clearButtonTakesNormalPictureSize();
    void textDrawnLightOnPicture();
    void clearButtonTooltip();
    // QTest calls init and cleanup around each data row, so no row sees the host or pointer state
    // of the one before.
    void init();
    void cleanup();

private:
    QString picturePath(int role, const QSize& size) const;
    std::unique_ptr<PictureButtonBase> makeButton(Kind kind, QWidget* host, const QString& pressedPath = {});
    void drive(PictureButtonBase* button, QWidget* host, Scenario scenario);
    QColor centreColour(QWidget* button) const;

    QTemporaryDir dir;
    std::unique_ptr<QWidget> host;
    // Set by drive when it leaves the mouse button down, and read by cleanup, which then has to
    // release it.
    bool held = false;
};

// Writes each role's picture in two sizes: one that fills the button and a 10 x 8 one for the
// icon. They are solid colours, so a single pixel identifies the role.
void TestPictureButtons::initTestCase()
{
    QVERIFY(dir.isValid());
    for (int role = 0; role < 4; ++role) {
        QImage big(buttonGeometry.size(), QImage::Format_RGB32);
        big.fill(roleColours[role]);
        QVERIFY(big.save(picturePath(role, buttonGeometry.size())));
        QImage small(10, 8, QImage::Format_RGB32);
        small.fill(roleColours[role]);
        QVERIFY(small.save(picturePath(role, small.size())));
    }
}

// The size is part of the name, which keeps the two sets apart: role 1 at 10 x 8 is p1_10x8.png.
QString TestPictureButtons::picturePath(int role, const QSize& size) const
{
    return dir.filePath(QStringLiteral("p%1_%2x%3.png").arg(role).arg(size.width()).arg(size.height()));
}

// Builds a button of the given kind with its four pictures in role order. The button is a child of
// `host` but owned by the returned pointer, so the caller must let it go before the host.
std::unique_ptr<PictureButtonBase> TestPictureButtons::makeButton(Kind kind, QWidget* host, const QString& pressedPath)
{
    const QSize size = kind == Kind::Icon ? QSize(10, 8) : buttonGeometry.size();
    QString paths[4];
    for (int role = 0; role < 4; ++role)
        paths[role] = picturePath(role, size);
    // Tests for null, so leaving the argument out keeps the regular pressed picture.
    if (!pressedPath.isNull())
        paths[1] = pressedPath;
    std::unique_ptr<PictureButtonBase> button;
    switch (kind) {
    case Kind::Icon:
        button = std::make_unique<IconButton>(host, paths[0], paths[1], paths[2], paths[3], 32, 32);
        break;
    case Kind::Clear:
        button = std::make_unique<ClearButton>(host, paths[0], paths[1], paths[2], paths[3]);
        break;
    case Kind::Tool:
        button = std::make_unique<IconToolButton>(host, paths[0], paths[1], paths[2], paths[3], 0, 0);
        break;
    }
    // Set after construction, so it overrides a size the constructor took from the picture.
    button->setGeometry(buttonGeometry);
    return button;
}

// Brings the button into the wanted state. Mouse events are sent to the host window and find the
// button by position, so the host must be shown and exposed first.
void TestPictureButtons::drive(PictureButtonBase* button, QWidget* host, Scenario scenario)
{
    const QPoint onButton = buttonGeometry.center();
    // Each scenario starts with the pointer off the button, so a later move onto it is a real
    // enter.
    QTest::mouseMove(host, awayPoint);
    switch (scenario) {
    case Scenario::Idle:
        break;
    case Scenario::Hovered:
        QTest::mouseMove(host, onButton);
        break;
    case Scenario::PressedOver:
        QTest::mouseMove(host, onButton);
        QTest::mousePress(host, Qt::LeftButton, {}, onButton);
        held = true;
        break;
    case Scenario::HeldLeft:
        QTest::mouseMove(host, onButton);
        QTest::mousePress(host, Qt::LeftButton, {}, onButton);
        held = true;
        // The held button keeps the mouse grab, so it is told about this move even though the
        // pointer is no longer over it.
        QTest::mouseMove(host, awayPoint);
        break;
    case Scenario::CheckedAway:
        // Must come before setChecked, which Qt ignores on a button that is not checkable.
        button->setCheckable(true);
        button->setChecked(true);
        break;
    case Scenario::CheckedOver:
        button->setCheckable(true);
        button->setChecked(true);
        QTest::mouseMove(host, onButton);
        break;
    case Scenario::Disabled:
        button->setEnabled(false);
        break;
    case Scenario::DisabledHovered:
        button->setEnabled(false);
        QTest::mouseMove(host, onButton);
        break;
    }
}

// Renders the button and reads the middle pixel. In a 40 x 30 grab that is (19, 14), which also
// falls inside the centred 10 x 8 icon, so one probe works for each kind.
QColor TestPictureButtons::centreColour(QWidget* button) const
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.rect().center());
}

void TestPictureButtons::init()
{
    host = std::make_unique<QWidget>();
    host->resize(200, 100);
}

void TestPictureButtons::cleanup()
{
    // A press left held would stick to every later row.
    if (held)
        QTest::mouseRelease(host.get(), Qt::LeftButton, {}, awayPoint);
    // Cleared after the release, which needs the host window and so has to precede its reset.
    held = false;
    host.reset();
    // The tooltip is shared by the whole application and would otherwise carry over into the next
    // test.
    QToolTip::hideText();
}

void TestPictureButtons::pictureByState_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("latched");
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<PictureRole>("expected");

    // The pressed picture needs the pointer over the button as well as a press or a checked state;
    // with the pointer away both fall back to normal. Disabled wins over hover.
    const struct {
        const char* name;
        Scenario scenario;
        PictureRole expected;
    } states[] = {
        {"idle", Scenario::Idle, PictureRole::Normal},
        {"hovered", Scenario::Hovered, PictureRole::Hover},
        {"pressed over", Scenario::PressedOver, PictureRole::Pressed},
        {"held, pointer left", Scenario::HeldLeft, PictureRole::Normal},
        {"toggled on, pointer away", Scenario::CheckedAway, PictureRole::Normal},
        {"toggled on, pointer over", Scenario::CheckedOver, PictureRole::Pressed},
        {"disabled", Scenario::Disabled, PictureRole::Disabled},
        {"disabled, pointer over", Scenario::DisabledHovered, PictureRole::Disabled},
    };
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"IconButton", Kind::Icon}, {"ClearButton", Kind::Clear}, {"IconToolButton", Kind::Tool}};
    // Three kinds by eight states give 24 rows, and the latched ones below add eight.
    for (const auto& k : kinds)
        for (const auto& s : states)
            QTest::addRow("%s %s", k.name, s.name) << k.kind << false << s.scenario << s.expected;
    // Latched shows the hover picture whatever the state, disabled included.
    for (const auto& s : states)
        QTest::addRow("latched ClearButton %s", s.name) << Kind::Clear << true << s.scenario << PictureRole::Hover;
}

// Checks the role the button reports and the picture it really paints, since one could be right
// without the other. Latched rows are built with Kind::Clear alone, which is what makes the cast
// to ClearButton valid.
void TestPictureButtons::pictureByState()
{
    QFETCH(Kind, kind);
    QFETCH(bool, latched);
    QFETCH(Scenario, scenario);
    QFETCH(PictureRole, expected);

    auto button = makeButton(kind, host.get());
    if (latched)
        static_cast<ClearButton*>(button.get())->latched = true;
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    drive(button.get(), host.get(), scenario);

    QCOMPARE(button->currentRole(), expected);
    // The role's number indexes roleColours, so the enum and that array must keep the same order.
    QCOMPARE(colourName(centreColour(button.get())), colourName(roleColours[static_cast<int>(expected)]));
}

// The pressed picture is the missing one, yet the idle, hovered and disabled rows must stay blank
// too, although their own pictures exist.
void TestPictureButtons::iconButtonWithoutPressedIconStaysBlank_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("idle") << Scenario::Idle;
    QTest::newRow("hovered") << Scenario::Hovered;
    QTest::newRow("pressed over") << Scenario::PressedOver;
    QTest::newRow("disabled") << Scenario::Disabled;
}

void TestPictureButtons::iconButtonWithoutPressedIconStaysBlank()
{
    QFETCH(Scenario, scenario);
    // No test writes this file, so the pressed picture cannot load.
    auto button = makeButton(Kind::Icon, host.get(), dir.filePath("missing.png"));
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    drive(button.get(), host.get(), scenario);

    const QImage image = button->grab().toImage();
    // Looks at each pixel, not just the centre, so a picture drawn off its place is caught as
    // well.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (const QColor& c : roleColours)
                QVERIFY2(image.pixelColor(x, y) != c, qPrintable(QString("picture drawn at %1,%2").arg(x).arg(y)));
}

void TestPictureButtons::iconDrawnAtOwnSizeCentred()
{
    // This local host hides the member of the same name. It is declared before the button and so
    // destroyed after it.
    QWidget host;
    auto button = makeButton(Kind::Icon, &host);
    const QImage image = button->grab().toImage();
    // The 10 x 8 icon centred in 40 x 30: columns 15..24, rows 11..18.
    QCOMPARE(image.pixelColor(15, 11), QColor(Qt::red));
    // The last column and row of the icon; together with the neighbours tested below, this fixes
    // its size as well as its position.
    QCOMPARE(image.pixelColor(24, 18), QColor(Qt::red));
    QVERIFY(image.pixelColor(14, 11) != QColor(Qt::red));
    QVERIFY(image.pixelColor(25, 18) != QColor(Qt::red));
    QVERIFY(image.pixelColor(15, 19) != QColor(Qt::red));

    // Bounded by the icon size: a 4 x 4 limit draws the icon no larger than that.
    button->setIconSize(QSize(4, 4));
    const QImage bounded = button->grab().toImage();
    QVERIFY(bounded.pixelColor(15, 11) != QColor(Qt::red));
    // Four columns centred in 40 are 18..21, so column 20 is still inside the icon while column 15
    // no longer is.
    QCOMPARE(bounded.pixelColor(20, 15), QColor(Qt::red));
}

// The button sizes itself to its normal picture, at construction and again when the pictures are
// replaced.
void TestPictureButtons::clearButtonTakesNormalPictureSize()
{
    QWidget host;
    // A size no other picture has, so a match cannot come from a default.
    QImage odd(37, 21, QImage::Format_RGB32);
    odd.fill(Qt::black);
    const QString path = dir.filePath("odd.png");
    QVERIFY(odd.save(path));
    ClearButton button(&host, path, path, path, path, QStringLiteral("tip"));
    QCOMPARE(button.size(), QSize(37, 21));
    // Just the normal picture changes to 40 x 30 and the other three stay at 37 x 21, so the new
    // size must come from the first argument.
    QVERIFY(button.setPictures(picturePath(0, buttonGeometry.size()), path, path, path));
    QCOMPARE(button.size(), buttonGeometry.size());
    QVERIFY(button.autoRaise());
    QVERIFY(!button.latched);
}

void TestPictureButtons::textDrawnLightOnPicture()
{
    // On black pictures, any light pixel has to come from the text.
    QImage black(60, 28, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString path = dir.filePath("black.png");
    QVERIFY(black.save(path));
    QWidget host;
    IconToolButton tool(&host, path, path, path, path, 60, 28);
    tool.setGeometry(0, 0, 60, 28);
    ClearButton clear(&host, path, path, path, path);

    for (QToolButton* button : {static_cast<QToolButton*>(&tool), static_cast<QToolButton*>(&clear)}) {
        // Returns the highest grey value in the picture, from 0 for all black to 255 for white.
        const auto brightest = [](const QImage& image) {
            int best = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    best = qMax(best, qGray(image.pixel(x, y)));
            return best;
        };
        // The baseline without text: neither a frame nor a highlight may add light, or the peak
        // below would not measure the text.
        QCOMPARE(brightest(button->grab().toImage()), 0);
        button->setText(QStringLiteral("OK"));
        // qGray of (200, 200, 200) is 200, hence the upper bound. The lower one is looser because
        // smoothed thin strokes may not reach the full colour.
        const int peak = brightest(button->grab().toImage());
        // Light grey (200, 200, 200), never white.
        QVERIFY2(peak > 120 && peak <= 200, qPrintable(QString::number(peak)));
    }
}

// A button without a tip must show nothing, and one with a tip must show exactly that text.
void TestPictureButtons::clearButtonTooltip()
{
    const QString p = picturePath(0, buttonGeometry.size());
    QWidget host;
    host.resize(200, 100);
    ClearButton withTip(&host, p, p, p, p, QStringLiteral("Open folder"));
    ClearButton withoutTip(&host, p, p, p, p);
    // Moved aside so the two buttons do not lie on top of each other.
    withoutTip.move(100, 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Sending the event directly avoids waiting for the hover delay. The button without a tip goes
    // first, while no tooltip is up that could be mistaken for its own.
    QHelpEvent silent(QEvent::ToolTip, QPoint(5, 5), withoutTip.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&withoutTip, &silent);
    QVERIFY(!QToolTip::isVisible());
    QVERIFY(QToolTip::text().isEmpty());

    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), withTip.mapToGlobal(QPoint(5, 5)));
    QVERIFY(QApplication::sendEvent(&withTip, &help));
    QVERIFY(help.isAccepted());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Open folder"));
}

QTEST_MAIN(TestPictureButtons)
#include "test_picture_buttons.moc"
