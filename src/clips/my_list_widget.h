#pragma once

#include <QListWidget>

#include "clips/clip_pairing.h"

class Clip;

// A camera's name in the interface language.
QString cameraName(ChannelCamera camera);
// A row's text: the clip's file name, and for a clip of several files its
// cameras, "REC_..._F.mp4  (front + rear)".
QString clipRowText(const Clip& clip);

// The viewer's clip list. A press that does not come from the real cursor
// position (a synthesized or stale press) is handed to the owner window as a
// press and release at (100, 100) instead of selecting a row. Drops are refused.
class MyListWidget : public QListWidget {
    Q_OBJECT
public:
    // Role under which each row keeps its clip's address (a full quintptr).
    static constexpr int ClipRole = Qt::UserRole + 1;

    explicit MyListWidget(QWidget* owner);

    QWidget* owner() const { return ownerWidget; }
    // True only while a stale press is being handed to the owner.
    bool isBusy() const { return busy; }

    // Appends a row showing clipRowText and keeping the clip's address.
    void appendClip(Clip* clip);
    // Rows for `clips`, in their order, from `row` on.
    void insertClips(int row, const QList<Clip*>& clips);
    // The clip of `row`, or null for a row without one (or no such row).
    Clip* clipAt(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* ownerWidget;
    bool busy = false;
};
