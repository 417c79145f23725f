/*
 * Answers tooltip events of the clip list with the hovered row's own tooltip and the figures of
 * its whole trip. The event filter finds the row, textFor() gathers the trip's file paths, and the
 * figures are worked out once for each such set of paths until the list's rows change.
 */
#include "viewer/trip_tooltip.h"

#include "app/preferences.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "clips/trip.h"
#include "export/clip_track.h"

#include <QAbstractItemModel>
#include <QHelpEvent>
#include <QToolTip>

TripTooltip::TripTooltip(MyListWidget* l, QObject* parent) : QObject(parent), list(l)
{
    // Tooltip events over a scroll area's contents go to its viewport, not to the list itself.
    list->viewport()->installEventFilter(this);
    // A new folder, or rows taken out: the trips may be others now.
    const auto forget = [this] { figures.clear(); };
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, forget);
    connect(list->model(), &QAbstractItemModel::rowsRemoved, this, forget);
    connect(list->model(), &QAbstractItemModel::modelReset, this, forget);
}

QStringList TripTooltip::tripPaths(int row) const
{
    const TripRange trip = tripAround(row, list->count(), [this](int i) {
        const Clip* clip = list->clipAt(i);
        return clip ? tripSpanOf(*clip) : TripSpan{};
    });
    QStringList paths;
    // A range with a negative first row yields no paths.
    for (int i = trip.first; i >= 0 && i <= trip.last; ++i) {
        if (const Clip* clip = list->clipAt(i))
            paths << clip->filePath();
    }
    return paths;
}

QString TripTooltip::textFor(int row)
{
    QListWidgetItem* item = list->item(row);
    if (!item || !list->clipAt(row))
        return QString();
    const QStringList paths = tripPaths(row);
    // Rows of one trip give the same paths and so the same key: hovering a second clip of it works
    // out no new figures.
    const QString key = paths.join(QLatin1Char('\n'));
    auto it = figures.find(key);
    if (it == figures.end())
        it = figures.insert(key, ClipTrack::figuresOfFiles(paths));
    QStringList text;
    if (!item->toolTip().isEmpty())
        text << item->toolTip();
    // The unit as the viewer shows it now.
    text << TripFiguresText::lines(*it, preferredSpeedUnit());
    return text.join(QLatin1Char('\n'));
}

bool TripTooltip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = list->indexAt(help->pos());
        const QString text = index.isValid() ? textFor(index.row()) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, list->viewport(), list->visualRect(index));
        // Handled here even without a text, so the view does not go on to show the item's plain
        // tooltip.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
