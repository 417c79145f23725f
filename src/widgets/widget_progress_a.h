#pragma once

#include "app/preferences.h"

#include "telemetry/telemetry_sample.h"
#include "telemetry/telemetry_units.h"

#include <QColor>
#include <QLine>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <optional>

// The instrument panel under the video: speed dial and digits, G-sensor
// readouts, GPS state and position, date, camera model, time text, and the
// progress bar along its top with the G-sensor graph and the position marker.
// It owns the telemetry series of the clip on screen. Drawn for 642 x 250.
// GUI thread only.
class WidgetProgressA : public QWidget {
    Q_OBJECT
public:
    explicit WidgetProgressA(QWidget* parent = nullptr);

    // Operations of the main window.
    void setFileName(const QString& path); // also re-reads the camera model
    void setDate(const QString& text);
    void setRange(int minMs, int maxMs);
    void setValue(int ms);
    void setPlaying(bool on);
    void setAnimation(bool on);
    void clearReadings();
    void loadTelemetry(qint64 lengthMs);
    void clearTelemetry();
    // No clip on screen (it failed, broke or went with its card): every
    // readout, the series, the marks, the date, the file and the time as
    // at the start, not what the clip before left.
    void showNoClip();
    // The series' lookup; also takes the sample as the current readouts.
    TelemetrySample sampleAt(int positionMs);
    // The camera model of the card; the main window hands it over once per
    // card, not per clip. Empty: no camera card, shown as "unknown".
    void setModelText(const QString& text);

    // Set by the main window; the dial repaints when what it shows changes.
    void setShownSpeed(SpeedKmh speed);
    SpeedKmh speedShown() const { return SpeedKmh(shownSpeed); }
    void setSpeedUnit(SpeedUnit unit);
    SpeedUnit speedUnit() const { return speedUnitShown; }

    const TelemetrySeries& series() const { return telemetry; }
    QString timeTextShown() const { return timeText; }
    QString modelTextShown() const { return modelText; }
    int rangeMaximum() const { return rangeMax; }
    int currentValue() const { return value; }
    bool positionShown() const { return hasPosition; }
    // The tooltip of the position readout: altitude, satellites and course
    // of the current sample where the layout has them, and the shift of a
    // sidecar track's clock; empty when there is nothing to add.
    QString positionDetails() const;
    bool isDragging() const { return dragging; }
    const QString& date() const { return dateText; }
    bool isAnimating() const { return animationTimer.isActive(); }

    // Marks of the clip on screen (events, jolts), drawn as ticks along the
    // top of the progress bar with their text as a tooltip. Cleared with the
    // telemetry.
    struct ProgressMark {
        int timeMs = 0;
        QString text;
        QColor colour;
    };
    void setMarks(const QVector<ProgressMark>& marks);
    const QVector<ProgressMark>& marks() const { return progressMarks; }
    // The mark whose tick is at x (within a few pixels), or -1.
    int markAt(int x) const;
    // Layer 2b: the marks' ticks.
    void drawMarkTicks(QPainter& painter) const;
    // The in and out marks of an export on the progress bar (ms; -1: none).
    void setSegmentMarks(int inMs, int outMs);
    int segmentInMs() const { return markIn; }
    int segmentOutMs() const { return markOut; }
    // Layer 2b: the marks and the stretch between them over the bar.
    void drawSegmentMarks(QPainter& painter) const;

    // The progress bar spanning a trip (trip mode). While it is set the
    // bar's range is the trip's, setRange() is left aside, setValue() takes
    // the clip's ms and shows them at the clip's place in the trip, the time
    // text counts the trip, the clock text under the date tells the camera's
    // wall clock, the graph (G trace or speed) is the trip's, and a release
    // on the bar outside the clip on screen asks for tripClicked(). The
    // marks (setMarks) and segment marks are then in trip ms as well.
    struct TripBar {
        qint64 lengthMs = 0;
        qint64 clipOffsetMs = 0;
        qint64 clipLengthMs = 0;
        std::optional<qint64> clipStartWallMs; // the camera's clock, read as UTC
        QVector<qint64> cutsMs;                 // where each later clip starts
        QVector<TelemetrySample> samples;       // timeMs in trip ms
        bool speedGraph = false;                // speed along the bar instead of the G trace
    };
    void setTripBar(const TripBar& bar);
    void clearTripBar();
    bool hasTripBar() const { return tripBarOn; }
    const TripBar& tripBar() const { return trip; }
    QString clockTextShown() const { return clockText; }
    // The lines of the trip's graph for a panel of the given width: the G
    // trace (X, Y, Z per sample) or the speed, placed by time.
    static QVector<QLine> tripGraphLines(const TripBar& bar, int panelWidth);

    // Layer 2: the G-sensor graph over the progress bar, the lines that meet
    // `area`.
    void drawGraph(QPainter& painter, const QRect& area) const;
    // The graph's lines in drawing order (X, Y, Z for each sample) for a panel
    // of the given width.
    static QVector<QLine> graphLines(const QVector<TelemetrySample>& samples, int panelWidth);
    // x of the position marker (layer 3).
    static int markerX(int value, int rangeMax, int panelWidth);
    static QString formatTime(int valueMs, int rangeMaxMs);
    // The seek target of a release at x on the bar.
    static int seekTarget(int x, int rangeMin, int rangeMax, int panelWidth);

    // The pictures the last paint placed, in order (name and rectangle): what
    // the panel showed, also where a picture failed to load.
    struct Placed {
        QString name;
        QRect rect;
    };
    const QVector<Placed>& lastPainted() const { return painted; }

signals:
    void clicked(int ms);
    // Trip mode: a release on the bar at a moment of another clip of the trip.
    void tripClicked(qint64 tripMs);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void OnTimeoutAnimation();

private:
    struct Picture {
        QString name;
        QPixmap pixmap;
    };
    // What the parts that change during playback show. A change repaints
    // only the parts where the face differs from the one last scheduled.
    struct Face {
        int markerX = 0;
        QString time, date, clock, latitude, longitude;
        QString axes[3];
        bool position = false;
        int speed = 0; // in the unit shown
        SpeedUnit unit = SpeedUnit::Kmh;
    };
    Face face() const;
    void repaintChanged();
    QSize markerSize() const;
    QRect markerRect(int x) const;

    Picture loadPicture(const QString& name) const;
    // Records the picture as shown and draws it where it meets `area`.
    void place(QPainter& painter, const Picture& picture, const QRect& rect, const QRegion& area);
    QRect progressBar() const;
    int markX(int ms) const;
    void clearReadouts();
    void updateTimeText();

    TelemetrySeries telemetry;
    QVector<ProgressMark> progressMarks;
    int rangeMin = 0;
    int rangeMax = 0;
    int value = 0;
    qint16 accX = 0, accY = 0, accZ = 0;
    double latitude = 0.0, longitude = 0.0;
    QString timeText = QStringLiteral("00:00/00:00");
    static QString unknownModel();
    QString modelText = unknownModel();
    QString dateText;
    QString clipPath;
    bool rangeChanged = false;
    bool dragging = false;
    QPoint dragPos, releasePos;
    QTimer animationTimer;
    SpeedUnit speedUnitShown = SpeedUnit::Kmh;
    bool hasPosition = false;
    TelemetrySample current;
    int shownSpeed = 0; // km/h
    int markIn = -1;
    int markOut = -1;
    bool tripBarOn = false;
    TripBar trip;
    QString clockText;

    Picture speedMeter, gpsOn, unitKmh, unitMph, shockGauge, earth;
    Picture playtimePlate, modelPlate, datePlate, progressMarker;
    QVector<Picture> segments; // s1 .. s24
    QVector<Picture> digits;   // 0 .. 9
    QVector<Placed> painted;
    Face scheduled;
    // The graph's lines for the series and the width they were made for.
    mutable QVector<QLine> graph;
    mutable int graphWidth = -1;
};
