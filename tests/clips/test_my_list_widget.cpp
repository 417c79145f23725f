/*
 * Sends hand-made mouse and drag events to a MyListWidget and checks what it does with them. A
 * press where the cursor really is selects a row; a press elsewhere is stale and reaches the owner
 * widget as a press and a release, or is dropped when the cursor lies on a zero coordinate. Each
 * test gets a fresh owner and a list of three rows from init(), and cleanup() removes them.
 */
#include <QtTest>

#include "clips/clip.h"
#include "clips/my_list_widget.h"

#include <QMimeData>

namespace {
// Copies the values out, since the event is gone once it has been handled.
struct SeenPress {
    QEvent::Type type;
    QPoint pos;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
};

// Stands in for the main window: it only records the mouse events it gets.
class Owner : public QWidget {
public:
    QList<SeenPress> seen;

protected:
    void mousePressEvent(QMouseEvent* e) override { record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { record(e); }

private:
    void record(QMouseEvent* e)
    {
        seen.append({ e->type(), e->position().toPoint(), e->button(), e->buttons(), e->modifiers() });
    }
};
}

class TestMyListWidget : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pressAtCursorSelects();
    void stalePressGoesToOwner();
    void stalePressIgnoredWithCursorAtEdge_data();
    void stalePressIgnoredWithCursorAtEdge();
    void dropsAreRefused();
    void rowsKeepTheWholeClipAddress();

private:
    void press(const QPoint& local, const QPoint& global, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // In viewport coordinates, which is also what press() expects as its local point.
    QPoint rowCentre(int row) const { return list->visualItemRect(list->item(row)).center(); }

    Owner* owner = nullptr;
    MyListWidget* list = nullptr;
};

void TestMyListWidget::init()
{
    owner = new Owner;
    owner->resize(400, 300);
    list = new MyListWidget(owner);
    list->setGeometry(10, 10, 200, 200);
    for (const char* name : { "EVS_a.mp4", "REC_b.mp4", "clip.avi" })
        list->addItem(QString::fromLatin1(name));
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner));
    QCOMPARE(list->owner(), owner);
    QCOMPARE(list->parentWidget(), owner);
}

void TestMyListWidget::cleanup()
{
    // The list is a child of owner and is deleted with it, so its own pointer is only cleared.
    delete owner;
    owner = nullptr;
    list = nullptr;
}

void TestMyListWidget::press(const QPoint& local, const QPoint& global, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers)
{
    // Sent straight to the viewport, where item views take their mouse events, so the real cursor
    // does not move. That lets a test give a global point that differs from it.
    QMouseEvent event(QEvent::MouseButtonPress, local, global, button, button, modifiers);
    QCoreApplication::sendEvent(list->viewport(), &event);
    // Delivers whatever the press has queued, so the checks that follow see it.
    QCoreApplication::sendPostedEvents();
}

void TestMyListWidget::pressAtCursorSelects()
{
    const QPoint local = rowCentre(1);
    const QPoint global = list->viewport()->mapToGlobal(local);
    QCursor::setPos(global);
    // With the cursor elsewhere the press would count as stale, and the test would exercise the
    // wrong path.
    if (QCursor::pos() != global)
        QSKIP("this platform does not move the cursor");
    press(local, global);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->selectedItems().size(), 1);
    QVERIFY(owner->seen.isEmpty());
}

void TestMyListWidget::stalePressGoesToOwner()
{
    QCursor::setPos(QPoint(50, 60));
    if (QCursor::pos() != QPoint(50, 60))
        QSKIP("this platform does not move the cursor");
    const QPoint local = rowCentre(2);
    const QPoint global = list->viewport()->mapToGlobal(local);
    QVERIFY(global != QCursor::pos());

    const int before = list->currentRow();
    press(local, global, Qt::RightButton, Qt::ShiftModifier);
    QCOMPARE(list->currentRow(), before);
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(!list->isBusy());
    QCOMPARE(owner->seen.size(), 2);
    QCOMPARE(owner->seen[0].type, QEvent::MouseButtonPress);
    QCOMPARE(owner->seen[1].type, QEvent::MouseButtonRelease);
    for (const SeenPress& s : owner->seen) {
        // The owner does not get the press as it was made: the position is (100, 100), Shift is
        // gone, and buttons still holds the right button in the release, where a real one would
        // leave it out.
        QCOMPARE(s.pos, QPoint(100, 100));
        QCOMPARE(s.button, Qt::RightButton);
        QCOMPARE(s.buttons, Qt::MouseButtons(Qt::RightButton));
        QCOMPARE(s.modifiers, Qt::KeyboardModifiers(Qt::NoModifier));
    }

    // Busy is cleared again: the next stale press is handed over too.
    press(local, global);
    QCOMPARE(owner->seen.size(), 4);
    QCOMPARE(list->currentRow(), before);
}

void TestMyListWidget::stalePressIgnoredWithCursorAtEdge_data()
{
    QTest::addColumn<QPoint>("cursor");
    // One coordinate of 0 is enough: the press that goes to the owner with the cursor at (50, 60)
    // vanishes with it at (0, 50).
    QTest::newRow("x 0") << QPoint(0, 50);
    QTest::newRow("y 0") << QPoint(50, 0);
}

void TestMyListWidget::stalePressIgnoredWithCursorAtEdge()
{
    QFETCH(QPoint, cursor);
    QCursor::setPos(cursor);
    if (QCursor::pos() != cursor)
        QSKIP("this platform does not move the cursor");
    const QPoint local = rowCentre(2);
    const int before = list->currentRow();
    press(local, list->viewport()->mapToGlobal(local));
    QCOMPARE(list->currentRow(), before);
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(owner->seen.isEmpty());
}

void TestMyListWidget::dropsAreRefused()
{
    // Even a list set up to take drops must refuse them.
    list->setAcceptDrops(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::CopyAction);
    QVERIFY(list->dragEnabled());
    const QPointF at = rowCentre(0);
    // mimeData() hands its result to the caller; the events keep a bare pointer to it, so it must
    // outlive all three.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({ list->model()->index(2, 0) }));
    QVERIFY(mime);

    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QVERIFY(!move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(list->count(), 3);
}

void TestMyListWidget::rowsKeepTheWholeClipAddress()
{
    list->clear();
    Clip* a = ClipStore::make(QFileInfo("/card/REC_2013_03_25_10_00_00.mp4"));
    Clip* b = ClipStore::make(QFileInfo("/card/clip.avi"));
    list->appendClip(a);
    list->appendClip(b);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("REC_2013_03_25_10_00_00.mp4"));
    // The role holds a pointer-sized integer, as an int would lose the upper half of a 64-bit
    // address.
    QCOMPARE(list->item(0)->data(MyListWidget::ClipRole).value<quintptr>(), quintptr(a));
    QCOMPARE(list->clipAt(0), a);
    QCOMPARE(list->clipAt(1), b);
    // A row past the end has no clip; the row added next exists but carries none, and gives null
    // as well.
    QCOMPARE(list->clipAt(2), nullptr);
    list->addItem("no clip");
    QCOMPARE(list->clipAt(2), nullptr);
}

QTEST_MAIN(TestMyListWidget)
#include "test_my_list_widget.moc"
