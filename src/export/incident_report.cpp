/*
 * Paints a printed sheet in a fixed coordinate system of 595 x 842 units and scales it into the
 * page it is given. writePdf calls pdf, which opens a painter on a PDF held in memory and passes
 * it to paint. paint writes the facts first, then takes the picture boxes from layout and the
 * trace's samples from traceWindow. Nothing is kept between calls; the content comes from Data,
 * apart from the translated texts and the printing time. Pen and font stay changed after each
 * drawing step, so a new step must set its own.
 */
#include "export/incident_report.h"

#include "app/extra_text.h"
#include "export/output_file.h"
#include "telemetry/telemetry_units.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QBuffer>

namespace {

constexpr double margin = 36;
// Sets both the samples kept by traceWindow and the time scale of drawTrace. The labels "-5 s" and
// "+5 s" are fixed text and must change with it.
constexpr qint64 halfWindowMs = 5000;

QFont font(int pixels, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK KR")});
    // Pixels, not points: a pixel is one sheet unit here, so text grows and shrinks with the
    // painter's scale like everything else.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Largest size that keeps the picture's proportions, centred across the box but held to its top,
// so the caption above stays close. A 16:9 picture in a box 523 x 250 at x 36 becomes 444.4 x 250
// at x 75.3.
QRectF fitted(const QSizeF& picture, const QRectF& box)
{
    if (picture.isEmpty())
        return box;
    const QSizeF s = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.left() + (box.width() - s.width()) / 2, box.top(), s.width(), s.height());
}

QString positionText(const QPointF& p)
{
    // The sign becomes a letter and zero counts as N or E: (-33.5, 151.25) gives "33.50000 S,
    // 151.25000 E".
    return QStringLiteral("%1 %2, %3 %4")
        .arg(qAbs(p.x()), 0, 'f', 5)
        .arg(p.x() < 0 ? QLatin1Char('S') : QLatin1Char('N'))
        .arg(qAbs(p.y()), 0, 'f', 5)
        .arg(p.y() < 0 ? QLatin1Char('W') : QLatin1Char('E'));
}

void drawPicture(QPainter& p, const QImage& image, const QRectF& box, const QString& caption)
{
    p.setPen(QColor(90, 90, 90));
    p.setFont(font(9));
    // The caption lies outside the box, from 13 units to 1 unit above it; the gaps in layout must
    // leave room for it.
    p.drawText(QRectF(box.left(), box.top() - 13, box.width(), 12), Qt::AlignLeft | Qt::AlignBottom, caption);
    if (image.isNull()) {
        p.fillRect(box, QColor(235, 235, 235));
        p.drawText(box, Qt::AlignCenter, extraText(ExtraText::ReportNoPicture));
        return;
    }
    p.drawImage(fitted(image.size(), box), image);
}

void drawTrace(QPainter& p, const QRectF& box, const QVector<TelemetrySample>& window, qint64 momentMs)
{
    p.setPen(QColor(90, 90, 90));
    p.setFont(font(9));
    p.drawText(QRectF(box.left(), box.top() - 13, box.width(), 12), Qt::AlignLeft | Qt::AlignBottom,
               extraText(ExtraText::ReportTrace));
    p.setPen(QPen(QColor(160, 160, 160), 0.5));
    p.drawRect(box);
    const double range = 2.0; // +-2 g
    // Time to x, with the moment in the middle: in a box 523 wide, a sample 2.5 s before the
    // moment lies 2500 * 523 / 10000 = 130.75 from the left edge.
    const auto xAt = [&](qint64 t) { return box.left() + (t - (momentMs - halfWindowMs)) * box.width() / (2.0 * halfWindowMs); };
    // Up is positive. In a box 110 high, 1 g lies 27.5 above the centre; 3 g is held at 2 g, on
    // the top edge, so a hard shock cannot draw over the rest of the sheet.
    const auto yAt = [&](double g) { return box.center().y() - qBound(-range, g, range) * box.height() / (2 * range); };
    p.setPen(QPen(QColor(200, 200, 200), 0.5, Qt::DashLine));
    for (double g : {-1.0, 1.0})
        p.drawLine(QPointF(box.left(), yAt(g)), QPointF(box.right(), yAt(g)));
    p.drawLine(QPointF(box.left(), yAt(0)), QPointF(box.right(), yAt(0)));
    const QColor colours[3] = {QColor(214, 39, 40), QColor(44, 160, 44), QColor(31, 119, 180)};
    for (int axis = 0; axis < 3; ++axis) {
        QPainterPath path;
        for (const TelemetrySample& s : window) {
            const qint16 counts = axis == 0 ? s.accX : axis == 1 ? s.accY : s.accZ;
            const QPointF pt(xAt(s.timeMs), yAt(AccCounts(counts).toG()));
            // The first sample starts the curve without a line leading to it. Samples are joined
            // in the order they come, and an empty window leaves an empty path that draws nothing.
            if (path.elementCount() == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.setPen(QPen(colours[axis], 1.2));
        p.drawPath(path);
    }
    // The moment.
    p.setPen(QPen(QColor(20, 20, 20), 1.5));
    // Drawn after the curves so that they do not cover it; by xAt it falls on the middle of the
    // box, above the label "0".
    p.drawLine(QPointF(xAt(momentMs), box.top()), QPointF(xAt(momentMs), box.bottom()));
    p.setFont(font(8));
    p.setPen(QColor(60, 60, 60));
    const double below = box.bottom() + 2;
    p.drawText(QRectF(box.left(), below, 60, 12), Qt::AlignLeft, QStringLiteral("-5 s"));
    p.drawText(QRectF(box.center().x() - 30, below, 60, 12), Qt::AlignHCenter, QStringLiteral("0"));
    p.drawText(QRectF(box.right() - 60, below, 60, 12), Qt::AlignRight, QStringLiteral("+5 s"));
    p.drawText(QRectF(box.left() + 2, box.top() + 1, 40, 12), Qt::AlignLeft, QStringLiteral("+2 g"));
    p.drawText(QRectF(box.left() + 2, box.bottom() - 13, 40, 12), Qt::AlignLeft, QStringLiteral("-2 g"));
    const char* names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        p.setPen(colours[axis]);
        p.drawText(QRectF(box.right() - 60 + axis * 18, box.top() + 1, 16, 12), Qt::AlignLeft,
                   QString::fromLatin1(names[axis]));
    }
}

} // namespace

// Both ends count, and the order of the samples is kept. Near a clip's start or end the result
// simply covers less time: for a moment at 3000 ms the window runs from -2000 to 8000, and the
// left of the trace stays empty.
QVector<TelemetrySample> IncidentReport::traceWindow(const QVector<TelemetrySample>& samples, qint64 momentMs)
{
    QVector<TelemetrySample> out;
    for (const TelemetrySample& s : samples) {
        if (s.timeMs >= momentMs - halfWindowMs && s.timeMs <= momentMs + halfWindowMs)
            out.append(s);
    }
    return out;
}

IncidentReport::Layout IncidentReport::layout(const Data& d)
{
    Layout l;
    const double width = pageSize.width() - 2 * margin;
    // A missing picture takes 16:9, so its grey box has a plausible shape and the parts below
    // still get their places.
    const QSizeF frontSize = d.front.isNull() ? QSizeF(16, 9) : QSizeF(d.front.size());
    const QRectF frontBox(margin, 200, width, 250);
    l.front = fitted(frontSize, frontBox);
    const double half = (width - 16) / 2;
    // Measured from the fitted picture, not from its 250-unit box: a very wide front picture is
    // lower, and everything below moves up with it. With 16:9 the front ends at 450 and this row
    // starts at 474.
    const double row = l.front.bottom() + 24;
    const QSizeF rearSize = d.rear.isNull() ? QSizeF(16, 9) : QSizeF(d.rear.size());
    l.rear = fitted(rearSize, QRectF(margin, row, half, 130));
    l.map = QRectF(margin + half + 16, row, half, 130);
    if (!d.map.isNull())
        l.map = fitted(d.map.size(), l.map);
    // Below the lower of the two boxes, as either may have shrunk to fit its width. With both
    // ending at 604 the trace runs from 632 to 742.
    l.trace = QRectF(margin, qMax(l.rear.bottom(), l.map.bottom()) + 28, width, 110);
    return l;
}

void IncidentReport::paint(QPainter& p, const QRectF& page, const Data& d)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn on an A4 sheet of points, scaled into the page, aspect kept.
    const double scale = qMin(page.width() / pageSize.width(), page.height() / pageSize.height());
    // Centred across, held to the top. It must come before the scaling, since the offset is in
    // page units: a page 842 x 595 gives a scale of about 0.707 and an offset of about 211.
    p.translate(page.left() + (page.width() - pageSize.width() * scale) / 2, page.top());
    p.scale(scale, scale);

    const double width = pageSize.width() - 2 * margin;
    p.setPen(QColor(20, 20, 20));
    p.setFont(font(20, true));
    p.drawText(QRectF(margin, margin, width, 28), Qt::AlignLeft | Qt::AlignVCenter, extraText(ExtraText::ReportTitle));

    // The facts, one a line: label and value.
    const QString unknown = extraText(ExtraText::ReportUnknown);
    // Formatted as UTC so that the camera's clock reading is printed as it stands, not shifted
    // into the computer's time zone.
    const QString when = d.wallMs ? QDateTime::fromMSecsSinceEpoch(*d.wallMs, Qt::UTC)
                                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                  : unknown;
    QString speed = unknown;
    // Tests whether a speed is present, not its value, so a standing car prints 0 and not the
    // unknown text.
    if (d.speedKmh)
        speed = d.speedUnit == SpeedUnit::Kmh ? QStringLiteral("%1 km/h").arg(*d.speedKmh)
                               : QStringLiteral("%1 mph").arg(SpeedKmh(*d.speedKmh).toMphTruncated());
    // Minutes are not carried into hours and milliseconds are cut off: 4505250 ms prints as 75:05.
    const QString clipTime = QStringLiteral("%1:%2")
                                 .arg(d.momentMs / 60000, 2, 10, QLatin1Char('0'))
                                 .arg(d.momentMs / 1000 % 60, 2, 10, QLatin1Char('0'));
    QList<QPair<ExtraText, QString>> facts = {
        {ExtraText::ReportClip, QStringLiteral("%1 (%2)").arg(d.clipFile, clipTime)},
        {ExtraText::ReportDateTime, when},
        {ExtraText::ReportSpeed, speed},
        {ExtraText::ReportPosition, d.position ? positionText(*d.position) : extraText(ExtraText::ReportNoPosition)},
        {ExtraText::ReportModel, d.model.isEmpty() ? unknown : d.model},
    };
    if (d.trip) {
        // Its lines after the title, in the report's unit.
        facts.append({ExtraText::ReportTrip,
                      TripFiguresText::lines(*d.trip, d.speedUnit).mid(1).join(QLatin1String("; "))});
    }
    double y = margin + 40;
    const double lineStep = facts.size() > 5 ? 17 : 20; // six lines fit above the front picture too
    for (const auto& f : facts) {
        p.setFont(font(11, true));
        p.setPen(QColor(70, 70, 70));
        p.drawText(QRectF(margin, y, 130, 16), Qt::AlignLeft | Qt::AlignVCenter, extraText(f.first));
        // The trip's line is long: smaller, cut at the page's edge.
        const QFont valueFont = font(f.first == ExtraText::ReportTrip ? 8 : 11);
        p.setFont(valueFont);
        p.setPen(QColor(10, 10, 10));
        // Must be measured with the very font that draws it, or the cut would miss the edge.
        const QString value = QFontMetricsF(valueFont).elidedText(f.second, Qt::ElideRight, width - 135);
        p.drawText(QRectF(margin + 135, y, width - 135, 16), Qt::AlignLeft | Qt::AlignVCenter, value);
        y += lineStep;
    }

    const Layout l = layout(d);
    drawPicture(p, d.front, l.front, extraText(ExtraText::ReportFront));
    drawPicture(p, d.rear, l.rear, extraText(ExtraText::ReportRear));
    // Without a map its box holds the coordinates in large type, instead of the grey box that
    // drawPicture gives a missing picture.
    if (!d.map.isNull()) {
        drawPicture(p, d.map, l.map, extraText(ExtraText::ReportMap));
    } else {
        p.setPen(QColor(90, 90, 90));
        p.setFont(font(9));
        p.drawText(QRectF(l.map.left(), l.map.top() - 13, l.map.width(), 12), Qt::AlignLeft | Qt::AlignBottom,
                   extraText(ExtraText::ReportMap));
        p.setPen(QPen(QColor(180, 180, 180), 0.5));
        p.drawRect(l.map);
        p.setPen(QColor(10, 10, 10));
        p.setFont(font(12, true));
        p.drawText(l.map, Qt::AlignCenter | Qt::TextWordWrap,
                   d.position ? positionText(*d.position) : extraText(ExtraText::ReportNoPosition));
    }
    drawTrace(p, l.trace, traceWindow(d.samples, d.momentMs), d.momentMs);

    if (!d.manifestSums.isEmpty()) {
        // Counted up from the bottom, so the block grows upwards. Two sums put the heading at 842
        // - 36 - 14 - 33 = 759 and the sums at 770 and 781, ending at 792, just above the footer
        // at 794.
        double at = pageSize.height() - margin - 14 - 11 * (d.manifestSums.size() + 1);
        p.setPen(QColor(40, 40, 40));
        p.setFont(font(9, true));
        p.drawText(QRectF(margin, at, width, 11), Qt::AlignLeft | Qt::AlignVCenter, extraText(ExtraText::ReportManifestSum));
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(8);
        p.setFont(mono);
        for (const auto& [name, sum] : d.manifestSums) {
            at += 11;
            p.drawText(QRectF(margin, at, width, 11), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1  %2").arg(sum, name));
        }
    }
    p.setFont(font(8));
    p.setPen(QColor(120, 120, 120));
    // The printing time is the computer's local time, unlike the camera's clock in the facts
    // above.
    p.drawText(QRectF(margin, pageSize.height() - margin - 12, width, 12), Qt::AlignLeft,
               extraText(ExtraText::ReportFooter)
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    p.restore();
}

QByteArray IncidentReport::pdf(const Data& d)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // The sheet has its own margin of 36 units; page margins here would shrink it a second time.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72); // one unit a point: the sheet's own coordinates
    writer.setCreator(QStringLiteral("QB731 Companion"));
    writer.setTitle(extraText(ExtraText::ReportTitle) + QStringLiteral(" - ") + d.clipFile);
    // Declared after the writer and the buffer, so it is destroyed before them on each way out.
    QPainter p;
    if (!p.begin(&writer))
        return QByteArray();
    paint(p, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), d);
    // Ending the painter completes the PDF, so the bytes are whole only after this and a failure
    // here discards them.
    if (!p.end())
        return QByteArray();
    return bytes;
}

bool IncidentReport::writePdf(const QString& path, const Data& d, bool replaceLink, QString* error)
{
    // Drawn in memory before the target is touched, so a failed drawing leaves an existing file as
    // it was. Empty bytes are how pdf reports failure.
    const QByteArray bytes = pdf(d);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: the report could not be drawn").arg(path);
        return false;
    }
    // The file appears only when complete, and replaces the old one only then.
    return OutputFile::write(path, bytes, replaceLink, error);
}
