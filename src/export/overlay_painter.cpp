/*
 * Draws the instruments for a moment of the clip onto a transparent canvas and lays such a canvas
 * over the planes of a 4:2:0 picture. The painter's constructor renders each item's unchanging
 * parts once; update() then compares what each item would show with what it showed last, redraws
 * those that differ and returns their boxes. OverlayBlender::refresh() converts the changed boxes
 * to premultiplied Y, U and V, and blend() mixes those planes into a picture. A changed box has to
 * go through refresh() before blend(), or the picture gets the old reading.
 */
#include "export/overlay_painter.h"

#include "app/extra_text.h"
#include "gfx/panel_drawing.h"
#include "map/tile_cache.h"
#include "telemetry/telemetry_units.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

using Kind = OverlayLayout::Kind;

namespace {

// Its alpha is multiplied by the item's opacity later: a backdrop at 0.55 ends at 150 * 0.55,
// about 82 of 255.
const QColor plateColour(12, 14, 18, 150);
const QColor textColour(255, 255, 255);
const QColor dimText(200, 205, 215);
const QColor dotColour(255, 50, 30);
const QColor routeColour(90, 200, 255);
// The G trace shows this much of the past up to the moment.
constexpr qint64 traceMs = 10000;

QFont font(double pixels, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans")});
    // Pixels rather than points, so text follows the height of its box; never below 6, however
    // small the box.
    f.setPixelSize(qMax(6, int(pixels)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Web Mercator, in pixels of a 256-pixel tile grid at zoom z.
QPointF mercator(double lat, double lon, int z)
{
    // y grows southwards. The latitude is bounded because the formula runs to infinity at the
    // poles. At zoom 1, n is 512 and latitude 0, longitude 0 lands on (256, 256).
    const double n = 256.0 * (1 << z);
    const double r = qDegreesToRadians(qBound(-85.0, lat, 85.0));
    return QPointF((lon + 180.0) / 360.0 * n, (1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / M_PI) / 2.0 * n);
}

QString hemisphere(double v, char positive, char negative)
{
    // The sign moves into the letter: -33.5 with N and S reads "33.50000° S".
    return QStringLiteral("%1° %2").arg(qAbs(v), 0, 'f', 5).arg(QLatin1Char(v < 0 ? negative : positive));
}

// The viewer panel's pictures, loaded once for every export of the run.
const PanelDrawing::Pictures& panelPictures()
{
    // A static local is initialised at the first call and only once, even if several threads
    // arrive together.
    static const PanelDrawing::Pictures pictures = PanelDrawing::Pictures::load();
    return pictures;
}

} // namespace

// A layout item with its working state. The constructor fixes the box, the still image and the map
// projection; afterwards update() changes only face and drawn.
struct OverlayPainter::Item {
    OverlayLayout::Item wanted;
    QRect box;
    bool ownPlate = true; // no backdrop under it
    QImage still;         // the parts that never change, box-sized
    QString face;         // what the readout showed last ("" before the first)
    // Needed beside face, because an empty face is a valid first one (a backdrop, a clock without
    // a start time) and would otherwise pass for already drawn.
    bool drawn = false;
    // The map's projection.
    int zoom = 0;
    QPointF origin;       // mercator pixel at the box's top left
    bool tiles = false;
};

// Prepares the items but leaves the canvas transparent; the first update() draws them all.
OverlayPainter::OverlayPainter(const OverlayLayout& layout, QSize picture, OverlayFacts f)
    : facts(std::move(f))
    , canvas(picture, QImage::Format_ARGB32_Premultiplied)
{
    canvas.fill(Qt::transparent);
    const PanelDrawing::Pictures& pictures = panelPictures();
    // Gathered ahead of the main loop, so an item finds its backdrop wherever that stands in the
    // list.
    QVector<QRect> backdrops;
    QRegion covered;
    for (const OverlayLayout::Item& wanted : layout.items)
        if (wanted.kind == Kind::Backdrop)
            backdrops << OverlayLayout::pixelBox(wanted, picture);
    for (const OverlayLayout::Item& wanted : layout.items) {
        auto item = std::make_unique<Item>();
        item->wanted = wanted;
        item->box = OverlayLayout::pixelBox(wanted, picture);
        // An item too small to show is left out altogether, so box() returns an empty rectangle
        // for its kind.
        if (item->box.width() < 4 || item->box.height() < 4)
            continue;
        // Only a backdrop that holds the whole item replaces its plate; a partial overlap does
        // not.
        item->ownPlate = wanted.kind != Kind::Backdrop
                         && std::none_of(backdrops.begin(), backdrops.end(), [&](const QRect& b) { return b.contains(item->box); });
        covered += item->box;

        QImage still(item->box.size(), QImage::Format_ARGB32_Premultiplied);
        still.fill(Qt::transparent);
        QPainter p(&still);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(QPointF(0, 0), QSizeF(item->box.size()));
        const double radius = qMin(r.width(), r.height()) * 0.12;
        if (wanted.kind == Kind::Backdrop)
            p.fillRect(r, plateColour);
        else if (item->ownPlate && !(wanted.kind == Kind::Speed && wanted.dial && pictures.hasDial())) {
            // The speed dial goes without a plate when its pictures are there; the plain number
            // that replaces it otherwise gets one.
            p.setPen(Qt::NoPen);
            p.setBrush(plateColour);
            p.drawRoundedRect(r, radius, radius);
        }

        if (wanted.kind == Kind::GMeter) {
            const QPointF c = r.center();
            // The same 0.88 stands in gDotCentre() and redraw(); change them together or the dot
            // leaves the scale.
            const double rad = qMin(r.width(), r.height()) / 2 * 0.88;
            p.setBrush(QColor(0, 0, 0, 90));
            p.setPen(QPen(QColor(255, 255, 255, 170), qMax(1.0, rad / 40)));
            p.drawEllipse(c, rad, rad);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(255, 255, 255, 110), qMax(1.0, rad / 60)));
            // The outer circle stands for gMeterRangeG, so the 1 g ring has the radius rad /
            // gMeterRangeG.
            for (double g : {0.5, 1.0})
                p.drawEllipse(c, rad * g / gMeterRangeG, rad * g / gMeterRangeG);
            p.drawLine(QPointF(c.x() - rad, c.y()), QPointF(c.x() + rad, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - rad), QPointF(c.x(), c.y() + rad));
            p.setPen(dimText);
            p.setFont(font(rad * 0.28, true));
            p.drawText(QRectF(c.x() + rad * 0.05, c.y() - rad, rad, rad * 0.4), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("1 g"));
        } else if (wanted.kind == Kind::GTrace) {
            // The zero line, at the height where redraw() puts 0 g and with the same margin of 4
            // pixels.
            p.setPen(QPen(QColor(255, 255, 255, 90), 1));
            p.drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
        } else if (wanted.kind == Kind::Map) {
            // The whole route in view, at the largest zoom that holds it.
            QVector<QPointF> fixes;
            for (const TelemetrySample& s : facts.series.samples)
                if (s.hasFix())
                    fixes << QPointF(s.longitude, s.latitude);
            // A margin of 12 % on each side keeps the route, and the marker on it, off the edges.
            const QRectF inner = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
            int zoom = 17;
            QRectF extent;
            // Each step down halves the route: 600 pixels wide at zoom 15 is 300 at 14 and 150 at
            // 13. A single fix has no extent and stays at 17. The fixes hold longitude as x and
            // latitude as y, hence the swapped arguments.
            for (; zoom > 1 && !fixes.isEmpty(); --zoom) {
                QPolygonF pts;
                for (const QPointF& ll : fixes)
                    pts << mercator(ll.y(), ll.x(), zoom);
                extent = pts.boundingRect();
                if (extent.width() <= inner.width() && extent.height() <= inner.height())
                    break;
            }
            item->zoom = zoom;
            const QPointF centre = fixes.isEmpty() ? QPointF() : extent.center();
            // Map pixel minus origin gives the place within the box; the tiles, the route and the
            // marker in redraw() all rely on it.
            item->origin = centre - r.center();
            // Tiles from the cache, all of them or none: half a map of
            // tiles would read as a place without roads.
            QVector<std::pair<QPointF, QImage>> tiles;
            bool complete = !fixes.isEmpty() && !facts.tileFolder.isEmpty();
            if (complete) {
                const TileCacheReader reader(facts.tileFolder, facts.tileUrlTemplate);
                // floor, because the origin can be negative: -10 / 256 must give tile -1, where a
                // cast alone would give 0. With an origin of 1000 and a box 400 wide, tiles 3 to 5
                // are needed.
                const int x0 = int(std::floor(item->origin.x() / 256)), y0 = int(std::floor(item->origin.y() / 256));
                const int x1 = int(std::floor((item->origin.x() + r.width()) / 256));
                const int y1 = int(std::floor((item->origin.y() + r.height()) / 256));
                for (int ty = y0; ty <= y1 && complete; ++ty)
                    for (int tx = x0; tx <= x1 && complete; ++tx) {
                        const QImage t = reader.tile({zoom, tx, ty});
                        // A place beyond the map's edge counts as missing too; zoom z has 1 << z
                        // tiles a side. The first gap ends both loops.
                        complete = !t.isNull() && tx >= 0 && ty >= 0 && tx < (1 << zoom) && ty < (1 << zoom);
                        tiles.append({QPointF(tx * 256.0, ty * 256.0) - item->origin, t});
                    }
            }
            QPainterPath clip;
            clip.addRoundedRect(r, radius, radius);
            // Keeps the square tiles and the route within the rounded corners.
            p.setClipPath(clip);
            if (complete) {
                for (const auto& [at, t] : tiles)
                    p.drawImage(QRectF(at, QSizeF(256, 256)), t);
                item->tiles = true;
            } else {
                p.fillRect(r, QColor(38, 44, 52, 215));
            }
            if (fixes.size() > 1) {
                QPolygonF line;
                for (const QPointF& ll : fixes)
                    line << mercator(ll.y(), ll.x(), zoom) - item->origin;
                // A wider dark line first, as an outline that keeps the route readable on light
                // tiles. In a box 280 high it is 7 pixels wide under a blue one of 4.
                p.setPen(QPen(QColor(0, 0, 0, 140), qMax(2.0, r.height() / 40), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(line);
                p.setPen(QPen(routeColour, qMax(1.5, r.height() / 70), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(line);
            }
            p.setClipping(false);
        }
        p.end();
        item->still = still;
        items.push_back(std::move(item));
    }
    // The region has merged overlapping boxes into rectangles that don't overlap. Blending them
    // all therefore touches each pixel once; twice would make a translucent pixel too dense.
    for (const QRect& r : covered)
        itemBoxes << r;
}

OverlayPainter::~OverlayPainter() = default;

QRect OverlayPainter::box(Kind kind) const
{
    for (const auto& i : items)
        if (i->wanted.kind == kind)
            return i->box;
    return QRect();
}

bool OverlayPainter::mapOnTiles() const
{
    for (const auto& i : items)
        if (i->wanted.kind == Kind::Map)
            return i->tiles;
    return false;
}

// Used for the face and for the drawing alike, so the comparison in update() sees the very number
// that is shown.
int OverlayPainter::speedShown(const TelemetrySample& s) const
{
    return facts.unit == SpeedUnit::Kmh ? s.speed : SpeedKmh(s.speed).toMphTruncated();
}

QPointF OverlayPainter::gDotCentre(const TelemetrySample& s) const
{
    const QRect b = box(Kind::GMeter);
    const QPointF c = QRectF(b).center();
    const double rad = qMin(b.width(), b.height()) / 2.0 * 0.88;
    // In units of the meter's range; y is negated because it grows downwards on the canvas.
    QPointF d(AccCounts(s.accX).toG() / gMeterRangeG, -AccCounts(s.accY).toG() / gMeterRangeG);
    const double length = std::hypot(d.x(), d.y());
    // Beyond the range the dot stays on the rim in its direction: (1.2, 1.6) has length 2 and
    // becomes (0.6, 0.8).
    if (length > 1)
        d /= length;
    return c + d * rad;
}

// Returns the boxes drawn anew, the ones refresh() has to convert again; an empty list means the
// canvas is unchanged.
QVector<QRect> OverlayPainter::update(qint64 clipMs)
{
    const TelemetrySample s = facts.series.samples.isEmpty() ? TelemetrySample::none() : facts.series.sampleAt(int(clipMs));
    QVector<QRect> changed;
    for (auto& item : items) {
        // What the item shows at this moment; drawn again only when it differs.
        QString face;
        switch (item->wanted.kind) {
        case Kind::Backdrop:
            break;
        case Kind::Speed:
            // The fix belongs to the face because the dial is drawn differently without one, even
            // at the same speed.
            face = QString::number(speedShown(s)) + (s.hasFix() ? QLatin1String("+") : QLatin1String("-"));
            break;
        case Kind::GMeter:
            face = QStringLiteral("%1,%2").arg(s.accX).arg(s.accY);
            break;
        case Kind::GTrace:
            // The trace moves on when the sample changes, not with every picture.
            face = QString::number(s.timeMs);
            break;
        case Kind::Clock:
            // Whole seconds, as the clock shows no finer. With a start 400 ms into a second, the
            // face changes at 600 ms of the clip, then at 1600.
            face = facts.startWallMs ? QString::number((*facts.startWallMs + clipMs) / 1000) : QString();
            break;
        case Kind::Position:
            // The same five decimals the readout prints, so it is redrawn only when its text
            // changes.
            face = s.hasFix() ? QStringLiteral("%1,%2").arg(s.latitude, 0, 'f', 5).arg(s.longitude, 0, 'f', 5) : QString();
            break;
        case Kind::Map:
            // Finer than the position's text, as the marker can move while that stays the same. A
            // step is about 0.1 m, less than a pixel at zoom 17.
            face = s.hasFix() ? QStringLiteral("%1,%2").arg(s.latitude, 0, 'f', 6).arg(s.longitude, 0, 'f', 6) : QString();
            break;
        }
        if (item->drawn && face == item->face)
            continue;
        item->face = face;
        item->drawn = true;
        redraw(*item, s, clipMs);
        changed << item->box;
    }
    return changed;
}

void OverlayPainter::redraw(Item& item, const TelemetrySample& s, qint64 clipMs)
{
    // Painting on this copy leaves the still image untouched for the next redraw. The inner block
    // ends the painter before the layer is used as a source.
    QImage layer = item.still;
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF r(QPointF(0, 0), QSizeF(item.box.size()));
        const double h = r.height();
        switch (item.wanted.kind) {
        case Kind::Backdrop:
            break;
        case Kind::Speed: {
            const PanelDrawing::Pictures& pictures = panelPictures();
            const int shown = speedShown(s);
            if (item.wanted.dial && pictures.hasDial()) {
                // The dial is round, so it takes a centred square of the box's shorter side.
                const double side = qMin(r.width(), r.height());
                PanelDrawing::drawDial(p, QRectF(r.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), pictures, shown,
                                       facts.unit, s.hasFix());
                break;
            }
            p.setPen(textColour);
            p.setFont(font(h * 0.58, true));
            p.drawText(QRectF(r.left(), r.top() + h * 0.04, r.width(), h * 0.66), Qt::AlignCenter, QString::number(shown));
            p.setPen(dimText);
            p.setFont(font(h * 0.18, false));
            p.drawText(QRectF(r.left(), r.top() + h * 0.70, r.width(), h * 0.26), Qt::AlignCenter,
                       extraText(facts.unit == SpeedUnit::Kmh ? ExtraText::OverlayKmh : ExtraText::OverlayMph));
            break;
        }
        case Kind::GMeter: {
            const double rad = qMin(r.width(), r.height()) / 2 * 0.88;
            // gDotCentre() answers in canvas coordinates, the layer starts at the box's corner.
            const QPointF at = gDotCentre(s) - QPointF(item.box.topLeft());
            p.setPen(QPen(Qt::white, qMax(1.0, rad / 30)));
            p.setBrush(dotColour);
            p.drawEllipse(at, rad * 0.13, rad * 0.13);
            break;
        }
        case Kind::GTrace: {
            const auto& samples = facts.series.samples;
            const QRectF plot = r.adjusted(4, h * 0.08, -4, -h * 0.08);
            const qint64 from = clipMs - traceMs;
            // The right edge is the present moment, the left one 10 s earlier. In a plot 400 wide,
            // a sample 2500 ms old stands at 300. Near the clip's start the line begins partway.
            const auto xOf = [&](qint64 ms) { return plot.left() + (ms - from) * plot.width() / double(traceMs); };
            // 2 g from the middle line to the edge.
            const auto yOf = [&](qint16 counts) { return plot.center().y() - AccCounts(counts).toG() / 2.0 * plot.height() / 2; };
            // One line per axis. The points are joined in list order, so the samples have to be in
            // order of time.
            for (int axis = 0; axis < 3; ++axis) {
                QPolygonF line;
                for (const TelemetrySample& t : samples) {
                    if (t.timeMs < from || t.timeMs > clipMs)
                        continue;
                    const qint16 v = axis == 0 ? t.accX : axis == 1 ? t.accY : qint16(t.accZ - 128); // Z less gravity
                    // Held at the plot's edge beyond 2 g. In a plot 100 high, 1 g lies 25 pixels
                    // from the middle.
                    line << QPointF(xOf(t.timeMs), qBound(plot.top(), yOf(v), plot.bottom()));
                }
                p.setPen(QPen(PanelDrawing::axisColours[axis], qMax(1.0, h / 45)));
                p.drawPolyline(line);
            }
            break;
        }
        case Kind::Clock:
            // Formatted as UTC, so the time zone of the machine doesn't shift the clock. Without a
            // start time only the background shows.
            if (facts.startWallMs) {
                p.setPen(textColour);
                p.setFont(font(h * 0.62, true));
                p.drawText(r.adjusted(h * 0.25, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           QDateTime::fromMSecsSinceEpoch(*facts.startWallMs + clipMs, Qt::UTC)
                               .toString(QStringLiteral("yyyy-MM-dd  HH:mm:ss")));
            }
            break;
        case Kind::Position:
            p.setPen(s.hasFix() ? textColour : dimText);
            p.setFont(font(h * 0.55, false));
            p.drawText(r.adjusted(h * 0.25, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       s.hasFix() ? hemisphere(s.latitude, 'N', 'S') + QStringLiteral("   ") + hemisphere(s.longitude, 'E', 'W')
                                  : extraText(ExtraText::OverlayNoFix));
            break;
        case Kind::Map:
            if (s.hasFix()) {
                // The still map's zoom and origin, so the marker falls on the route line.
                const QPointF at = mercator(s.latitude, s.longitude, item.zoom) - item.origin;
                const double rad = qMax(3.0, h * 0.06);
                p.setPen(QPen(Qt::white, qMax(1.0, rad / 3)));
                p.setBrush(dotColour);
                p.drawEllipse(at, rad, rad);
            }
            break;
        }
    }
    // The box as it is now: cleared, the backdrops under it, the item.
    QPainter c(&canvas);
    // Source replaces the pixels; with SourceOver a transparent fill changes nothing and the old
    // reading would show through the new one.
    c.setCompositionMode(QPainter::CompositionMode_Source);
    c.fillRect(item.box, Qt::transparent);
    c.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The clearing took the backdrop away too, so its part under this box is laid down again, with
    // its own opacity.
    if (item.wanted.kind != Kind::Backdrop) {
        for (const auto& other : items) {
            if (other->wanted.kind != Kind::Backdrop || !other->box.intersects(item.box))
                continue;
            c.setOpacity(other->wanted.opacity);
            const QRect part = other->box.intersected(item.box);
            // The source part is in the backdrop's own coordinates: with the backdrop at (0, 928)
            // and an item at (20, 940), it starts at (20, 12).
            c.drawImage(part.topLeft(), other->still, part.translated(-other->box.topLeft()));
        }
    }
    // Applies once to the finished layer, so plate and reading fade together.
    c.setOpacity(item.wanted.opacity);
    c.drawImage(item.box.topLeft(), layer);
}

OverlayBlender::OverlayBlender(QSize picture, bool hd)
    : width(picture.width())
    , height(picture.height())
    , bt709(hd)
{
    // All zero means transparent, which leaves the picture as it is wherever refresh() has not
    // been.
    y.assign(size_t(width) * height, 0);
    ya.assign(size_t(width) * height, 0);
    // Rounded up, so an odd last column or row has its chroma sample: 1921 pixels need 961.
    const size_t chroma = size_t((width + 1) / 2) * ((height + 1) / 2);
    u.assign(chroma, 0);
    v.assign(chroma, 0);
    ca.assign(chroma, 0);
}

// Converts only the given boxes; the planes keep the rest from earlier calls. The image must be
// premultiplied 32-bit ARGB and cover the picture, as its rows are read directly as QRgb.
void OverlayBlender::refresh(const QImage& overlay, const QVector<QRect>& changed)
{
    // Studio range: Y 16-235, U and V 16-240 around 128; all premultiplied
    // by the pixel's alpha, so blending is one multiply and one add.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const int cw = (width + 1) / 2;
    for (const QRect& box : changed) {
        const QRect b = box.intersected(QRect(0, 0, width, height));
        for (int row = b.top(); row <= b.bottom(); ++row) {
            const QRgb* line = reinterpret_cast<const QRgb*>(overlay.constScanLine(row));
            for (int x = b.left(); x <= b.right(); ++x) {
                const QRgb px = line[x];
                const int a = qAlpha(px);
                const double luma = kr * qRed(px) + kg * qGreen(px) + kb * qBlue(px);
                // The offset 16 is scaled by alpha like the colour. Opaque white gives 219 + 16 =
                // 235, white at alpha 128 gives 118, and a transparent pixel 0.
                y[size_t(row) * width + x] = uint8_t(std::lround(luma * 219 / 255 + 16.0 * a / 255));
                ya[size_t(row) * width + x] = uint8_t(a);
            }
        }
        // Each chroma sample is worked out from all its pixels in the overlay. A box from 20 to
        // 229 covers samples 10 to 114.
        for (int row = b.top() / 2; row <= b.bottom() / 2; ++row) {
            for (int x = b.left() / 2; x <= b.right() / 2; ++x) {
                double r = 0, g = 0, bl = 0, a = 0;
                int n = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int px = 2 * x + dx, py = 2 * row + dy;
                        // At the edge of an odd-sized picture fewer than four pixels exist, so the
                        // mean divides by those counted.
                        if (px >= width || py >= height)
                            continue;
                        const QRgb c = reinterpret_cast<const QRgb*>(overlay.constScanLine(py))[px];
                        r += qRed(c), g += qGreen(c), bl += qBlue(c), a += qAlpha(c), ++n;
                    }
                // The mean of premultiplied values weighs each colour by its cover, so transparent
                // neighbours add no tint.
                r /= n, g /= n, bl /= n, a /= n;
                const double luma = kr * r + kg * g + kb * bl;
                // The divisors bring both differences to half the full range either way. Opaque
                // pure blue gives cb = 127.5, stored as 127.5 * 224 / 255 + 128 = 240; a grey
                // stays at 128 times its alpha.
                const double cb = (bl - luma) / (2 * (1 - kb)), cr = (r - luma) / (2 * (1 - kr));
                u[size_t(row) * cw + x] = uint8_t(qBound(0L, std::lround(cb * 224 / 255 + 128.0 * a / 255), 255L));
                v[size_t(row) * cw + x] = uint8_t(qBound(0L, std::lround(cr * 224 / 255 + 128.0 * a / 255), 255L));
                ca[size_t(row) * cw + x] = uint8_t(std::lround(a));
            }
        }
    }
}

namespace {

// dst under a premultiplied pixel: p + dst * (255 - a) / 255, rounded, in
// integers without a branch, so the compiler can do many at once.
inline uint8_t under(uint8_t dst, uint8_t premultiplied, uint8_t alpha)
{
    // The shifts divide by 255 with rounding. For dst 200 and alpha 128, t is 25528 and the result
    // 100 (25400 / 255 is 99.6). The sum fits a byte because a premultiplied value from refresh()
    // is at most its alpha.
    const unsigned t = unsigned(dst) * (255u - alpha) + 128u;
    return uint8_t(premultiplied + ((t + (t >> 8)) >> 8));
}

void blendRow(uint8_t* d, const uint8_t* p, const uint8_t* a, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] = under(d[i], p[i], a[i]);
}

} // namespace

// Changes the caller's planes in place and leaves its own alone, so one refresh() serves many
// pictures. The planes must have the size given to the constructor; strides may be wider than the
// rows.
void OverlayBlender::blend(uint8_t* const planes[3], const int strides[3], const QVector<QRect>& boxes) const
{
    const int cw = (width + 1) / 2;
    for (const QRect& box : boxes) {
        const QRect b = box.intersected(QRect(0, 0, width, height));
        // An empty box must stop here: with left 0 and right -1, the halved edges below are both 0
        // and would count one chroma column.
        if (b.isEmpty())
            continue;
        for (int row = b.top(); row <= b.bottom(); ++row) {
            const size_t at = size_t(row) * width + b.left();
            blendRow(planes[0] + size_t(row) * strides[0] + b.left(), y.data() + at, ya.data() + at, b.width());
        }
        // Both ends count: pixels 20 to 229 give samples 10 to 114, so n is 105. U and V share one
        // alpha plane.
        const int left = b.left() / 2, n = b.right() / 2 - left + 1;
        for (int row = b.top() / 2; row <= b.bottom() / 2; ++row) {
            const size_t at = size_t(row) * cw + left;
            blendRow(planes[1] + size_t(row) * strides[1] + left, u.data() + at, ca.data() + at, n);
            blendRow(planes[2] + size_t(row) * strides[2] + left, v.data() + at, ca.data() + at, n);
        }
    }
}
