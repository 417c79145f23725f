#include "my_list_widget.h"

#include "clip.h"

#include "app/extra_text.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>

MyListWidget::MyListWidget(QWidget* owner)
    : QListWidget(owner)
    , ownerWidget(owner)
{
    setDragEnabled(true);
    // Rows of one font and one line: the view then measures one row instead
    // of shaping the text of every row at each layout (seconds for a card).
    setUniformItemSizes(true);
}

void MyListWidget::mousePressEvent(QMouseEvent* event)
{
    if (busy)
        return;
    const QPoint cursor = QCursor::pos();
    if (event->globalPosition().toPoint() == cursor) {
        QListWidget::mousePressEvent(event);
        return;
    }
    if (cursor.x() <= 0 || cursor.y() <= 0 || !ownerWidget)
        return;
    busy = true;
    const QPointF local(100, 100);
    const QPointF global = ownerWidget->mapToGlobal(local);
    // postEvent takes ownership of the event and returns at once; the owner gets press and release
    // later, in this order, from the event loop.
    QCoreApplication::postEvent(ownerWidget,
        new QMouseEvent(QEvent::MouseButtonPress, local, global, event->button(), event->buttons(), Qt::NoModifier));
    QCoreApplication::postEvent(ownerWidget,
        new QMouseEvent(QEvent::MouseButtonRelease, local, global, event->button(), event->buttons(), Qt::NoModifier));
    busy = false;
}

// The empty overrides keep QListWidget's own drop handling from running.
void MyListWidget::dragEnterEvent(QDragEnterEvent*) { }
void MyListWidget::dragMoveEvent(QDragMoveEvent*) { }
void MyListWidget::dragLeaveEvent(QDragLeaveEvent*) { }
void MyListWidget::dropEvent(QDropEvent*) { }

QString cameraName(ChannelCamera camera)
{
    switch (camera) {
    case ChannelCamera::Front:
        return extraText(ExtraText::CameraFront);
    case ChannelCamera::Rear:
        return extraText(ExtraText::CameraRear);
    case ChannelCamera::Inside:
        return extraText(ExtraText::CameraInside);
    case ChannelCamera::Unknown:
        break;
    }
    return extraText(ExtraText::CameraOther);
}

QString clipRowText(const Clip& clip)
{
    QString text = clip.fileName();
    if (!clip.hasSeveralFiles())
        return text;
    QStringList cameras;
    for (const ClipFile& f : clip.files())
        cameras.append(cameraName(f.camera));
    return text + QStringLiteral("  (") + cameras.join(QStringLiteral(" + ")) + QLatin1Char(')');
}

namespace {

// A row that keeps only its clip: the text is made from the clip when the
// view asks for it (the rows it shows), so a long folder holds no text and
// no role values per row.
class ClipRow : public QListWidgetItem {
public:
    explicit ClipRow(Clip* clip) : clip(clip) { }

    QVariant data(int role) const override
    {
        if (role == MyListWidget::ClipRole)
            // The whole pointer: a 32-bit value would cut 64-bit addresses.
            return QVariant::fromValue(quintptr(clip));
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const QVariant set = QListWidgetItem::data(role);
            return set.isValid() ? set : QVariant(clipRowText(*clip));
        }
        return QListWidgetItem::data(role);
    }
    QListWidgetItem* clone() const override
    {
        auto* copy = new ClipRow(clip);
        *static_cast<QListWidgetItem*>(copy) = *this;
        return copy;
    }

    Clip* clip;
};

} // namespace

void MyListWidget::appendClip(Clip* clip)
{
    addItem(new ClipRow(clip));
}

void MyListWidget::insertClips(int row, const QList<Clip*>& clips)
{
    for (Clip* clip : clips)
        insertItem(row++, new ClipRow(clip));
}

Clip* MyListWidget::clipAt(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? reinterpret_cast<Clip*>(it->data(ClipRole).value<quintptr>()) : nullptr;
}
