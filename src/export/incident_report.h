#pragma once

#include "app/preferences.h"
#include "telemetry/telemetry_sample.h"
#include "telemetry/trip_figures.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <optional>

class QPainter;

// A one-page sheet about one moment of a clip, for an insurer: both camera
// pictures, the clip, date and time, speed, position (with a map picture
// when there is one), the G-sensor trace of the 10 s around the moment with
// the moment marked, and the camera model. Drawn with QPainter, so the same
// sheet goes to a PDF (Qt's own writer, text kept as text) or a printer.
// Any thread that may paint (QImage/QPdfWriter); texts in the current language.
class IncidentReport {
public:
    struct Data {
        QString clipFile;
        qint64 momentMs = 0;               // clip time
        std::optional<qint64> wallMs;      // the moment on the camera's clock
        std::optional<int> speedKmh;
        SpeedUnit speedUnit = SpeedUnit::Kmh;
        std::optional<QPointF> position;   // x latitude, y longitude
        QString model;
        QImage front, rear;
        QImage map;                        // null: coordinates alone
        QVector<TelemetrySample> samples;  // the clip's series
        std::optional<TripFigures> trip;   // the figures of the clip's trip
        // The evidence package's manifests and their SHA-256 (hex), printed
        // above the footer so that a printed sheet names its package.
        QList<QPair<QString, QString>> manifestSums;
    };

    // Where the parts go on a page of 595 x 842 units (A4 in points).
    struct Layout {
        QRectF front, rear, map, trace;
    };
    static constexpr QSizeF pageSize{595, 842};
    static Layout layout(const Data& d);

    // Paints the sheet into `page` (any size; drawn in proportion).
    static void paint(QPainter& painter, const QRectF& page, const Data& d);
    // The sheet as a one-page A4 PDF; empty when it cannot be drawn.
    static QByteArray pdf(const Data& d);
    // Writes it as `path` (export/output_file.h: a symbolic link is replaced
    // only when replaceLink); on failure false and the file and reason in *error.
    static bool writePdf(const QString& path, const Data& d, bool replaceLink, QString* error);

    // The samples the trace shows: within 5 s of the moment.
    static QVector<TelemetrySample> traceWindow(const QVector<TelemetrySample>& samples, qint64 momentMs);
};
