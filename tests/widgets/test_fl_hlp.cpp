// Mouse events go through the window system, so a press that a child takes stays with the
// child and a held press keeps reaching the window past its edges, as on a desktop.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>

#include <QPushButton>
#include <QWidget>
#include <memory>

#include "widgets/fl_hlp.h"

Q_DECLARE_METATYPE(Qt::CursorShape)

namespace {

const QRect startGeometry(100, 100, 300, 200);

// QTest maps local points through the window's current position, which a drag changes;
// these take global points so every step lands where the table says.
void moveTo(QWidget& w, const QPoint& global)
{
    QTest::mouseMove(&w, w.mapFromGlobal(global));
}
void pressAt(QWidget& w, const QPoint& global)
{
    QTest::mousePress(&w, Qt::LeftButton, {}, w.mapFromGlobal(global));
}
void releaseAt(QWidget& w, const QPoint& global)
{
    QTest::mouseRelease(&w, Qt::LeftButton, {}, w.mapFromGlobal(global));
}

// A top-level widget with its helper. The helper is declared last and so destroyed first, while
// the widget it has to restore still exists.
struct Window {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    std::unique_ptr<FlHlp> helper = std::make_unique<FlHlp>(nullptr);

    // Prepares and shows the window; the minimum size set here is the limit that the "under the
    // minimum" rows of drag_data run into. The geometry is set after activation, because
    // activation changes the window flags and the test wants the final frame placed.
    bool show(bool resizing)
    {
        widget->setMinimumSize(200, 100);
        helper->setResizing(resizing);
        helper->activateOn(widget.get());
        widget->setGeometry(startGeometry);
        widget->show();
        // The tables use global points, so they hold only if the frame sits exactly at the start
        // geometry; a platform that moved or decorated the window fails here and not in a
        // confusing later comparison.
        return QTest::qWaitForWindowExposed(widget.get()) && widget->frameGeometry() == startGeometry;
    }
};

} // namespace

// Checks FlHlp from the outside: the edge arithmetic on plain rectangles, then dragging, resizing
// and cursor shapes through real mouse events on a shown window, and last the two orders in which
// window and helper can be destroyed.
class TestFlHlp : public QObject {
    Q_OBJECT
private slots:
    void edgeHit_data();
    void edgeHit();
    void activationAndRestore();
    void drag_data();
    void drag();
    void otherButtonsDoNotDrag();
    void pressTakenByChildDoesNotMove();
    void cursor_data();
    void cursor();
    void noResizeCursorWhenMaximised();
    void leaveUnsetsCursor();
    void helperOwnedByItsWindow();
    void windowDeletedBeforeHelper();
};

// The bands are inclusive at both ends and reach to left + width and top + height, one past
// QRect's own right() and bottom(). For this frame they are x 100..105 and 295..300, y 50..55 and
// 195..200. The rows sit on both sides of these limits, so a shift by one pixel shows up.
void TestFlHlp::edgeHit_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("edges");  // letters of the edges hit: l r t b

    // Frame at left 100, top 50, 200 x 150.
    QTest::newRow("left band inner end") << QPoint(105, 120) << "l";
    QTest::newRow("just inside the left band") << QPoint(106, 120) << "";
    QTest::newRow("left of the frame") << QPoint(99, 120) << "";
    // 100 + 200 - 5 = 295 is the first column of the right band.
    QTest::newRow("right band inner end") << QPoint(295, 120) << "r";
    // QRect::right() is 299 here, yet 300 still counts as a hit.
    QTest::newRow("right band outer end") << QPoint(300, 120) << "r";
    QTest::newRow("right of the frame") << QPoint(301, 120) << "";
    QTest::newRow("just inside the right band") << QPoint(294, 120) << "";
    QTest::newRow("top band") << QPoint(200, 55) << "t";
    QTest::newRow("bottom band outer end") << QPoint(200, 200) << "b";
    QTest::newRow("bottom band inner end") << QPoint(200, 195) << "b";
    QTest::newRow("above the bottom band") << QPoint(200, 194) << "";
    // A corner is where two bands overlap, so both letters are expected.
    QTest::newRow("top left corner") << QPoint(100, 50) << "lt";
    QTest::newRow("top right corner") << QPoint(298, 52) << "rt";
    QTest::newRow("bottom left corner") << QPoint(103, 198) << "lb";
    QTest::newRow("bottom right corner") << QPoint(300, 200) << "rb";
}

// Turns the four side flags into letters in the fixed order l, r, t, b, which the table has to
// follow: a top left hit reads "lt", not "tl".
void TestFlHlp::edgeHit()
{
    QFETCH(QPoint, point);
    QFETCH(QString, edges);
    const EdgeHit hit = EdgeHit::at(point, QRect(100, 50, 200, 150));
    QString got;
    if (hit.left)
        got += 'l';
    if (hit.right)
        got += 'r';
    if (hit.top)
        got += 't';
    if (hit.bottom)
        got += 'b';
    QCOMPARE(got, edges);
    // The summary flag must agree with the sides: set when at least one side is hit, clear for the
    // rows with an empty string.
    QCOMPARE(hit.onEdges, !edges.isEmpty());
    // Each corner flag must equal the conjunction of its two sides. At (298, 52) right and top are
    // set, so topRight is the one corner expected.
    QCOMPARE(hit.topLeft, hit.top && hit.left);
    QCOMPARE(hit.topRight, hit.top && hit.right);
    QCOMPARE(hit.bottomLeft, hit.bottom && hit.left);
    QCOMPARE(hit.bottomRight, hit.bottom && hit.right);
}

// Activation must be fully undone when the helper is destroyed: flags, mouse tracking and hover go
// back, and visibility is the same before and after.
void TestFlHlp::activationAndRestore()
{
    QWidget window;
    // Taken before activation, as the reference for the comparison after the helper is gone.
    const Qt::WindowFlags original = window.windowFlags();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        // The inner scope ends the helper's life before the window's, so its destructor does the
        // restoring that is checked below.
        FlHlp helper(nullptr);
        helper.activateOn(&window);
        // Qt keeps the window type of a top-level widget; the hints are exactly these two.
        QCOMPARE(window.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
        QVERIFY(window.hasMouseTracking());
        QVERIFY(window.testAttribute(Qt::WA_Hover));
        // Changing the flags of a shown widget hides it in Qt, so this holds only if the window is
        // shown again afterwards.
        QVERIFY(window.isVisible());
        // A second activation must not take the frameless flags as the ones to restore.
        helper.activateOn(&window);
    }
    QCOMPARE(window.windowFlags(), original);
    QVERIFY(!window.hasMouseTracking());
    QVERIFY(!window.testAttribute(Qt::WA_Hover));
    // Restoring the flags hides the window once more, so it has to be shown a second time.
    QVERIFY(window.isVisible());

    // A hidden window stays hidden through activation and restoring.
    QWidget hidden;
    {
        FlHlp helper(nullptr);
        helper.activateOn(&hidden);
        QVERIFY(!hidden.isVisible());
    }
    QVERIFY(!hidden.isVisible());
}

// A move shifts the whole frame by the pointer's travel. A resize puts the dragged edge at the
// pointer itself and leaves the opposite edge alone. A resize that would break the minimum size is
// dropped for that axis, not clamped to the minimum.
void TestFlHlp::drag_data()
{
    QTest::addColumn<bool>("resizing");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("moveTo");
    QTest::addColumn<QRect>("expected");

    // The window spans 100..399 by 100..299 with a minimum of 200 x 100.
    QTest::newRow("drag inside moves")
        << false << QPoint(250, 200) << QPoint(290, 230) << QRect(140, 130, 300, 200);
    // The travel is (22, -10), so the corner goes from (100, 100) to (122, 90) and the size stays.
    QTest::newRow("edge press with resizing off moves")
        << false << QPoint(398, 200) << QPoint(420, 190) << QRect(122, 90, 300, 200);
    QTest::newRow("drag inside with resizing on moves")
        << true << QPoint(250, 200) << QPoint(240, 210) << QRect(90, 110, 300, 200);
    // The pointer travels 50 from 398, but the new right edge is 448, not 399 + 50 = 449: the edge
    // takes the pointer's position. The vertical travel of -20 has no effect.
    QTest::newRow("right edge") << true << QPoint(398, 200) << QPoint(448, 180)
                                << QRect(QPoint(100, 100), QPoint(448, 299));
    QTest::newRow("bottom edge") << true << QPoint(250, 297) << QPoint(260, 350)
                                 << QRect(QPoint(100, 100), QPoint(399, 350));
    QTest::newRow("top edge") << true << QPoint(250, 102) << QPoint(250, 60)
                              << QRect(QPoint(100, 60), QPoint(399, 299));
    // The left goes to 50 while the right stays at 399, so the window grows from 300 to 350 wide.
    QTest::newRow("left edge outwards") << true << QPoint(101, 200) << QPoint(50, 200)
                                        << QRect(QPoint(50, 100), QPoint(399, 299));
    // A left edge at 250 would leave columns 250..399, 150 wide and under the minimum of 200.
    QTest::newRow("left edge under the minimum width keeps the left")
        << true << QPoint(101, 200) << QPoint(250, 200) << startGeometry;
    // The width would turn negative here, which must be refused like a width that is too small.
    QTest::newRow("left edge past the right edge changes nothing")
        << true << QPoint(101, 200) << QPoint(450, 200) << startGeometry;
    // Columns 100..200 would be 101 wide.
    QTest::newRow("right edge under the minimum width keeps the right")
        << true << QPoint(398, 200) << QPoint(200, 200) << startGeometry;
    // Rows 250..299 would be 50 high, under the minimum of 100.
    QTest::newRow("top edge under the minimum height keeps the top")
        << true << QPoint(250, 102) << QPoint(250, 250) << startGeometry;
    QTest::newRow("top left corner") << true << QPoint(101, 101) << QPoint(80, 90)
                                     << QRect(QPoint(80, 90), QPoint(399, 299));
    QTest::newRow("bottom right corner") << true << QPoint(398, 298) << QPoint(420, 320)
                                         << QRect(QPoint(100, 100), QPoint(420, 320));
    // The top moves inwards to 150, which leaves 150 rows and is allowed; the right grows in the
    // same step.
    QTest::newRow("top right corner") << true << QPoint(399, 100) << QPoint(450, 150)
                                      << QRect(QPoint(100, 150), QPoint(450, 299));
    // The axes are judged separately: a left edge at 300 would leave 100 columns and is refused,
    // while the bottom still follows to 350.
    QTest::newRow("bottom left corner, width under the minimum")
        << true << QPoint(100, 299) << QPoint(300, 350) << QRect(QPoint(100, 100), QPoint(399, 350));
}

// Runs one table row as hover, press, move and release. The column named moveTo hides the helper
// function of that name, hence the leading `::` on the calls.
void TestFlHlp::drag()
{
    QFETCH(bool, resizing);
    QFETCH(QPoint, press);
    QFETCH(QPoint, moveTo);
    QFETCH(QRect, expected);

    Window w;
    QVERIFY(w.show(resizing));
    ::moveTo(*w.widget, press);
    pressAt(*w.widget, press);
    ::moveTo(*w.widget, moveTo);
    // Compared while the button is still down, so the window has to follow during the drag and not
    // just at its end.
    QCOMPARE(w.widget->frameGeometry(), expected);

    // After the release, moving the pointer drags nothing. (A corner drag leaves the pointer
    // at local 0,0, which QTest reads as "the centre", so the release may add one more step.)
    releaseAt(*w.widget, moveTo);
    // Read afresh after the release instead of reusing `expected`, which the extra step could have
    // changed.
    const QRect settled = w.widget->frameGeometry();
    ::moveTo(*w.widget, moveTo + QPoint(7, 9));
    QCOMPARE(w.widget->frameGeometry(), settled);
}

// The same gesture as a plain move, but with the right button: the frame must not follow.
void TestFlHlp::otherButtonsDoNotDrag()
{
    Window w;
    QVERIFY(w.show(false));
    const QPoint from(250, 200);
    moveTo(*w.widget, from);
    QTest::mousePress(w.widget.get(), Qt::RightButton, {}, w.widget->mapFromGlobal(from));
    moveTo(*w.widget, from + QPoint(30, 30));
    QTest::mouseRelease(w.widget.get(), Qt::RightButton, {}, w.widget->mapFromGlobal(from + QPoint(30, 30)));
    QCOMPARE(w.widget->frameGeometry(), startGeometry);
}

// A press on a child control belongs to that control, even if the pointer then leaves it with the
// button held.
void TestFlHlp::pressTakenByChildDoesNotMove()
{
    Window w;
    auto* button = new QPushButton(QStringLiteral("OK"), w.widget.get());
    // Covers local columns 20..99 and rows 20..49, so the press at (40, 35) lands on it and the
    // later point (90, 75) is off it but still in the window.
    button->setGeometry(20, 20, 80, 30);
    QVERIFY(w.show(false));
    const QPoint onButton = w.widget->mapToGlobal(QPoint(40, 35));
    moveTo(*w.widget, onButton);
    pressAt(*w.widget, onButton);
    // Proves that the button got the press; without this the test could pass because the press
    // went nowhere.
    QVERIFY(button->isDown());
    moveTo(*w.widget, onButton + QPoint(50, 40));
    releaseAt(*w.widget, onButton + QPoint(50, 40));
    QCOMPARE(w.widget->frameGeometry(), startGeometry);
}

// Opposite corners share a diagonal shape. The last row repeats the point of the "left" row with
// resizing off, so the switch alone makes the difference.
void TestFlHlp::cursor_data()
{
    QTest::addColumn<bool>("resizing");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("shape");

    QTest::newRow("top left") << true << QPoint(101, 102) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom right") << true << QPoint(398, 297) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top right") << true << QPoint(397, 101) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom left") << true << QPoint(102, 298) << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << true << QPoint(103, 200) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << true << QPoint(396, 200) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << true << QPoint(250, 104) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << true << QPoint(250, 296) << int(Qt::SizeVerCursor);
    QTest::newRow("inside") << true << QPoint(250, 200) << int(Qt::ArrowCursor);
    QTest::newRow("edge with resizing off") << false << QPoint(103, 200) << int(Qt::ArrowCursor);
}

void TestFlHlp::cursor()
{
    QFETCH(bool, resizing);
    QFETCH(QPoint, point);
    QFETCH(int, shape);

    Window w;
    QVERIFY(w.show(resizing));
    // Come from another edge first, so "no cursor" also proves the old one was taken back.
    moveTo(*w.widget, QPoint(250, 200));
    moveTo(*w.widget, QPoint(250, 101));
    moveTo(*w.widget, point);
    QCOMPARE(int(w.widget->cursor().shape()), shape);
}

// Resizing is on and the pointer is put two pixels inside the left edge, where a normal window
// would show the horizontal resize cursor.
void TestFlHlp::noResizeCursorWhenMaximised()
{
    Window w;
    QVERIFY(w.show(true));
    w.widget->showMaximized();
    QTRY_VERIFY(w.widget->isMaximized());
    const QRect frame = w.widget->frameGeometry();
    // Starts in the middle, so the next step is a real move onto the edge.
    moveTo(*w.widget, frame.center());
    moveTo(*w.widget, QPoint(frame.left() + 2, frame.center().y()));
    QCOMPARE(w.widget->cursor().shape(), Qt::ArrowCursor);
}

// Leaving the window straight from its edge band gives no further move inside it, so the cursor
// has to be taken back on the leave itself.
void TestFlHlp::leaveUnsetsCursor()
{
    Window w;
    QVERIFY(w.show(true));
    // The offscreen platform sends enter and leave only for a moved cursor.
    QCursor::setPos(103, 200);
    QTRY_COMPARE(w.widget->cursor().shape(), Qt::SizeHorCursor);
    // The window starts at column 100, so this point is outside it.
    QCursor::setPos(50, 200);
    QTRY_COMPARE(w.widget->cursor().shape(), Qt::ArrowCursor);
}

void TestFlHlp::helperOwnedByItsWindow()
{
    // The usual set-up: the helper is a child of the window it serves and goes with it.
    auto* window = new QWidget;
    auto* helper = new FlHlp(window);
    helper->activateOn(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Turns null once the helper is destroyed, so it can be asked after the deletion without
    // touching freed memory.
    QPointer<FlHlp> guard(helper);
    // The helper's destructor runs while its window is itself being destroyed.
    delete window;
    QVERIFY(guard.isNull());
}

// Here the helper outlives its window and is then used for another one, so it must not hold on to
// the deleted widget.
void TestFlHlp::windowDeletedBeforeHelper()
{
    FlHlp helper(nullptr);
    auto* first = new QWidget;
    helper.activateOn(first);
    delete first;
    // A new widget may reuse the address; it must be registered as a new one.
    QWidget second;
    helper.activateOn(&second);
    // Mouse tracking is off in a new QWidget, so this shows that the second activation really took
    // place. The second window also goes before the helper when the function ends.
    QVERIFY(second.hasMouseTracking());
}

QTEST_MAIN(TestFlHlp)
#include "test_fl_hlp.moc"
