#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "telemetry/trip_figures.h"

class MyListWidget;

// The figures of a clip's trip (times, duration, distance, speeds, event
// marks) as the tooltip of its row in the clip list, in the interface
// language and the viewer's speed unit. Worked out when a row is first
// hovered (that reads the telemetry of the trip's clips), kept per trip
// until the list changes. GUI thread only.
class TripTooltip : public QObject {
    Q_OBJECT
public:
    explicit TripTooltip(MyListWidget* list, QObject* parent = nullptr);

    // The tooltip of `row`: its own tooltip (a reason it could not play)
    // and the figures of its trip; empty without a clip there.
    QString textFor(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList tripPaths(int row) const;

    MyListWidget* list;
    QHash<QString, TripFigures> figures; // by the trip's paths, joined
};
