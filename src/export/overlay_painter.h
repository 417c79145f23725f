#pragma once

#include "app/preferences.h"
#include "export/overlay_layout.h"
#include "telemetry/telemetry_sample.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>

// What an overlay shows, fixed for the whole export.
struct OverlayFacts {
    TelemetrySeries series;              // the clip's, timed like its video
    std::optional<qint64> startWallMs;   // the camera's clock at clip time 0
    SpeedUnit unit = SpeedUnit::Kmh;     // as the viewer's settings say
    // Where the map's tiles come from: the viewer's tile cache, read only.
    // Empty: the route on a plain background.
    QString tileFolder;
    QString tileUrlTemplate;
};

// Draws the instruments of a layout for one moment of a clip into a
// transparent picture of the video's size: speed (a large number, or the
// viewer's dial from its pictures), the G meter's dot, a strip of the G
// trace, the camera's date and time, the position, and a small map of the
// route with the car. The parts that never change (plates, scales, the
// map's tiles and route) are drawn once; a moment redraws only the items
// whose readout changed. Texts follow the interface language. Not tied to
// a thread; one thread uses an instance at a time.
class OverlayPainter {
public:
    OverlayPainter(const OverlayLayout& layout, QSize picture, OverlayFacts facts);
    ~OverlayPainter();
    OverlayPainter(const OverlayPainter&) = delete;
    OverlayPainter& operator=(const OverlayPainter&) = delete;

    // Brings the picture to clip time clipMs; the boxes whose pixels
    // changed (all of them the first time).
    QVector<QRect> update(qint64 clipMs);
    // ARGB32, premultiplied; transparent outside the items' boxes.
    const QImage& image() const { return canvas; }
    // Where the overlay has pixels at all, as rectangles that do not overlap.
    const QVector<QRect>& boxes() const { return itemBoxes; }
    QRect box(OverlayLayout::Kind kind) const;
    QSize pictureSize() const { return canvas.size(); }

    // The G meter's dot for a sample: the centre in picture pixels. Sideways
    // g moves it right, forward g up; its edge is 1.5 g.
    QPointF gDotCentre(const TelemetrySample& sample) const;
    static constexpr double gMeterRangeG = 1.5;
    // The speed figure a sample shows, in the unit of the facts.
    int speedShown(const TelemetrySample& sample) const;
    // Whether the map was laid on tiles from the cache.
    bool mapOnTiles() const;

    struct Item; // an item's state (in the source)

private:
    void redraw(Item& item, const TelemetrySample& sample, qint64 clipMs);

    OverlayFacts facts;
    QImage canvas;
    QVector<QRect> itemBoxes;
    std::vector<std::unique_ptr<Item>> items;
};

// The overlay laid over 4:2:0 pictures: the painter's picture turned into
// premultiplied Y, U, V and alpha once per change, then blended into each
// picture inside the boxes.
class OverlayBlender {
public:
    // bt709: the matrix of the video (HD); else BT.601.
    OverlayBlender(QSize picture, bool bt709);
    void refresh(const QImage& overlay, const QVector<QRect>& changed);
    void blend(uint8_t* const planes[3], const int strides[3], const QVector<QRect>& boxes) const;

private:
    int width, height;
    bool bt709;
    std::vector<uint8_t> y, ya, u, v, ca; // luma and its alpha; chroma and theirs
};
