/*
 * Turns a preset name or the text of a small section file into a list of items whose boxes are
 * fractions of the picture, and such boxes into pixel rectangles. load() tries the presets first
 * and hands a file's text to parse(). That goes line by line: a [name] line appends an item, the
 * keys after it fill that item, and the finished section is checked at the next header or at the
 * end of the text. The first fault ends the parse, so a caller gets a whole layout or nothing plus
 * a message.
 */
#include "export/overlay_layout.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

using Kind = OverlayLayout::Kind;

// Read both ways, by kindOf() and kindName(). The names stay in lower case because parse() lowers
// a section's name before it looks here.
const struct {
    Kind kind;
    const char* name;
} kNames[] = {
    {Kind::Backdrop, "backdrop"}, {Kind::Speed, "speed"},       {Kind::GMeter, "gmeter"}, {Kind::GTrace, "gtrace"},
    {Kind::Clock, "clock"},       {Kind::Position, "position"}, {Kind::Map, "map"},
};

std::optional<Kind> kindOf(const QString& name)
{
    for (const auto& n : kNames)
        if (name == QLatin1String(n.name))
            return n.kind;
    return std::nullopt;
}

// Takes percentages and stores fractions: x 1, y 87, w 11, h 12 becomes left 0.01, top 0.87, width
// 0.11, height 0.12.
OverlayLayout::Item item(Kind kind, double x, double y, double w, double h, double opacity = 1.0, bool dial = false)
{
    OverlayLayout::Item i;
    i.kind = kind;
    i.box = QRectF(x / 100, y / 100, w / 100, h / 100);
    i.opacity = opacity;
    i.dial = dial;
    return i;
}

} // namespace

QString OverlayLayout::kindName(Kind kind)
{
    for (const auto& n : kNames)
        if (n.kind == kind)
            return QLatin1String(n.name);
    return QString();
}

QRect OverlayLayout::pixelBox(const Item& item, QSize picture)
{
    // Each edge is rounded on its own, not position and size, so boxes that share an edge as
    // fractions share it in pixels too. In a picture 1920 wide, 1 % is 19.2 and becomes 20, 12 %
    // is 230.4 and becomes 230.
    const auto even = [](double v) { return int(std::lround(v / 2)) * 2; };
    const int left = even(item.box.left() * picture.width());
    const int top = even(item.box.top() * picture.height());
    const int right = even(item.box.right() * picture.width());
    const int bottom = even(item.box.bottom() * picture.height());
    // QRect's second point is inclusive, hence the - 1. The cut matters for odd sizes: the right
    // edge of a picture 1921 wide rounds to 1922.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(QRect(QPoint(0, 0), picture));
}

// The pointer leads into items and is void once that list changes.
const OverlayLayout::Item* OverlayLayout::find(Kind kind) const
{
    for (const Item& i : items)
        if (i.kind == kind)
            return &i;
    return nullptr;
}

QStringList OverlayLayout::presetNames()
{
    return {QStringLiteral("bottom-bar"), QStringLiteral("corners")};
}

std::optional<OverlayLayout> OverlayLayout::preset(const QString& name)
{
    OverlayLayout l;
    // The backdrop stands first: the painter draws in list order, and drawing a backdrop clears
    // its whole box. Clock ends at 87.5 + 5.5 = 93, where Position begins, so the two touch
    // without overlapping.
    if (name == QLatin1String("bottom-bar")) {
        // Everything in the bottom seventh of the picture, over one plate.
        l.items = {
            item(Kind::Backdrop, 0, 86, 100, 14, 0.55),
            item(Kind::Speed, 1, 87, 11, 12),
            item(Kind::GMeter, 13, 87, 7, 12),
            item(Kind::GTrace, 21, 87.5, 22, 11),
            item(Kind::Clock, 45, 87.5, 26, 5.5),
            item(Kind::Position, 45, 93, 26, 5.5),
            item(Kind::Map, 79, 86.5, 20, 13),
        };
        return l;
    }
    // Without a backdrop the painter puts a plate of its own behind an item.
    if (name == QLatin1String("corners")) {
        l.items = {
            item(Kind::Clock, 1.5, 2, 30, 5.5, 0.9),
            item(Kind::Position, 1.5, 8, 30, 5, 0.9),
            item(Kind::Map, 78, 2.5, 20.5, 27, 0.9),
            item(Kind::Speed, 1.5, 68, 16, 29, 0.9, true),
            item(Kind::GTrace, 62, 85, 22, 12, 0.9),
            item(Kind::GMeter, 86, 78, 12.5, 19, 0.9),
        };
        return l;
    }
    return std::nullopt;
}

std::optional<OverlayLayout> OverlayLayout::parse(const QByteArray& text, QString* error)
{
    const auto fail = [&](int line, const QString& why) {
        if (error)
            *error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(why) : why;
        return std::nullopt;
    };
    OverlayLayout l;
    // What each section said, for the checks at its end.
    struct Said {
        // Flags, because 0 is a valid x or y and the box alone can't tell it from a key left out.
        bool x = false, y = false, w = false, h = false;
        // The header's line, so a fault found only at the section's end still points at the
        // section.
        int line = 0;
    };
    QVector<Said> said;
    // Checks the last section; here nothing returned means it is in order. With no section yet
    // there is nothing to check.
    const auto finish = [&]() -> std::optional<QString> {
        if (l.items.isEmpty())
            return std::nullopt;
        const Said& s = said.back();
        const Item& i = l.items.back();
        if (!s.x || !s.y || !s.w || !s.h)
            return QStringLiteral("[%1] needs x, y, width and height").arg(kindName(i.kind));
        // Checked only now, as x and width may come in either order. The 0.0001 absorbs rounding
        // when two fractions add up to 1.
        if (i.box.right() > 1.0001 || i.box.bottom() > 1.0001)
            return QStringLiteral("[%1] reaches beyond the picture (x + width and y + height at most 100)").arg(kindName(i.kind));
        return std::nullopt;
    };
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = QString::fromUtf8(lines[n]);
        // Cut before trimming, so a line holding only a ; remark ends up empty. A # counts only at
        // the start of a line; after a value it stays part of it.
        if (const int semi = line.indexOf(QLatin1Char(';')); semi >= 0)
            line.truncate(semi);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(lineNo, QStringLiteral("a section is written [name]"));
            // Must run before the new item is appended, since finish() looks at the last one.
            if (const auto why = finish())
                return fail(said.back().line, *why);
            const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
            const auto kind = kindOf(name);
            if (!kind)
                return fail(lineNo, QStringLiteral("unknown item [%1] (backdrop, speed, gmeter, gtrace, clock, position or map)").arg(name));
            if (l.find(*kind))
                return fail(lineNo, QStringLiteral("[%1] comes twice").arg(name));
            Item i;
            i.kind = *kind;
            l.items.append(i);
            // One Said per item, appended together, so the last entries of both lists belong to
            // the same section.
            said.append(Said{});
            said.back().line = lineNo;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Covers both a missing = (-1) and an empty key (0).
        if (eq <= 0)
            return fail(lineNo, QStringLiteral("expected key = value or [item], not '%1'").arg(line));
        if (l.items.isEmpty())
            return fail(lineNo, QStringLiteral("a key before the first [item]"));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        Item& i = l.items.back();
        Said& s = said.back();
        // Handled before the number conversion, as its value is a word.
        if (key == QLatin1String("style")) {
            if (i.kind != Kind::Speed)
                return fail(lineNo, QStringLiteral("only [speed] has a style"));
            if (value != QLatin1String("number") && value != QLatin1String("dial"))
                return fail(lineNo, QStringLiteral("style is number or dial, not '%1'").arg(value));
            i.dial = value == QLatin1String("dial");
            continue;
        }
        bool ok = false;
        const double v = value.toDouble(&ok);
        // A NaN would slip through the range checks below, where every comparison with it is
        // false.
        if (!ok || !std::isfinite(v))
            return fail(lineNo, QStringLiteral("%1 wants a number, not '%2'").arg(key, value));
        if (key == QLatin1String("opacity")) {
            if (v < 0 || v > 1)
                return fail(lineNo, QStringLiteral("opacity is from 0 to 1"));
            i.opacity = v;
            continue;
        }
        const bool size = key == QLatin1String("width") || key == QLatin1String("height");
        if (!size && key != QLatin1String("x") && key != QLatin1String("y"))
            return fail(lineNo, QStringLiteral("unknown key '%1' (x, y, width, height, opacity, style)").arg(key));
        if (v < 0 || v > 100 || (size && v <= 0))
            return fail(lineNo, QStringLiteral("%1 is a percentage of the picture, %2 to 100").arg(key, size ? QStringLiteral("above 0") : QStringLiteral("0")));
        const double f = v / 100;
        // The move calls keep the size and the set calls keep the corner, so the keys may come in
        // any order. A key given twice keeps its last value.
        if (key == QLatin1String("x")) {
            i.box.moveLeft(f);
            s.x = true;
        } else if (key == QLatin1String("y")) {
            i.box.moveTop(f);
            s.y = true;
        } else if (key == QLatin1String("width")) {
            i.box.setWidth(f);
            s.w = true;
        } else {
            i.box.setHeight(f);
            s.h = true;
        }
    }
    // The last section has no header after it to set off its check.
    if (const auto why = finish())
        return fail(said.back().line, *why);
    if (l.items.isEmpty())
        return fail(0, QStringLiteral("the layout has no [item]"));
    return l;
}

std::optional<OverlayLayout> OverlayLayout::load(const QString& nameOrFile, QString* error)
{
    if (auto p = preset(nameOrFile))
        return p;
    QFile f(nameOrFile);
    if (!QFileInfo(nameOrFile).isFile() || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: neither a layout (%2) nor a readable layout file")
                         .arg(nameOrFile, presetNames().join(QLatin1String(", ")));
        return std::nullopt;
    }
    // A layout is a few lines; a large file is not one.
    const QByteArray text = f.read(64 * 1024 + 1);
    // Stays empty when the text is too long to be parsed, which selects the message below. The
    // read asks for one byte over the limit: 65536 bytes are parsed, 65537 are refused.
    QString why;
    std::optional<OverlayLayout> l = text.size() > 64 * 1024 ? std::nullopt : parse(text, &why);
    if (!l && error)
        *error = QStringLiteral("%1: %2").arg(nameOrFile, why.isEmpty() ? QStringLiteral("too large for a layout") : why);
    return l;
}
