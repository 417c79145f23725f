/*
 * Turns images into PNG or ICO bytes, holds them in memory by path, and writes them to disk
 * together with a Qt resource list. The adding methods end in put, which keeps one entry per path,
 * and nothing reaches the disk until write runs. The name suffix steers later calls: once one is
 * set, add renames its pictures, while addIcon and addFile store nothing.
 */
#include "gfx/generator/art_set.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>

namespace {

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

template <typename T>
void appendLittle(QByteArray& out, T value)
{
    // Callers name T explicitly, because it alone decides how many bytes a field takes; the low
    // byte comes first on any host.
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    out.append(raw, sizeof(T));
}

// An .ico file whose entries are PNG streams (readable by Qt and by every
// desktop since 2007). Width and height 256 are written as 0, as the format asks.
QByteArray encodeIco(const QVector<QImage>& sizes)
{
    QVector<QByteArray> pngs;
    for (const QImage& image : sizes)
        pngs.append(encodePng(image));
    QByteArray out;
    appendLittle<quint16>(out, 0);
    appendLittle<quint16>(out, 1);
    appendLittle<quint16>(out, quint16(sizes.size()));
    // Picture data starts after the 6-byte header and one 16-byte record per image: with three
    // images the first lies at 54, the second at 54 plus the first PNG's length.
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        out.append(char(sizes[i].width() >= 256 ? 0 : sizes[i].width()));
        out.append(char(sizes[i].height() >= 256 ? 0 : sizes[i].height()));
        out.append(char(0));   // no palette
        out.append(char(0));
        appendLittle<quint16>(out, 1);    // colour planes
        appendLittle<quint16>(out, 32);   // bits per pixel
        appendLittle<quint32>(out, quint32(pngs[i].size()));
        appendLittle<quint32>(out, offset);
        offset += quint32(pngs[i].size());
    }
    // Must keep the order of the records above, since their offsets were summed in it.
    for (const QByteArray& png : pngs)
        out.append(png);
    return out;
}

} // namespace

void ArtSet::put(const QString& path, QByteArray data, bool resource)
{
    // A repeated path is overwritten in place, resource flag included, so the resource list names
    // it once.
    for (Entry& entry : entries) {
        if (entry.path == path) {
            entry.data = std::move(data);
            entry.resource = resource;
            return;
        }
    }
    entries.append({path, std::move(data), resource});
}

void ArtSet::addFile(const QString& path, const QImage& image)
{
    if (nameSuffix.isEmpty())
        put(path, encodePng(image), false);
}

void addIconThemeFiles(ArtSet& set, const QString& name)
{
    for (int side : IconThemeSizes)
        set.addFile(QStringLiteral("hicolor/%1x%1/apps/%2.png").arg(side).arg(name), programIcon(side));
}

QString ArtSet::suffixed(const QString& path) const
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path + nameSuffix : path.left(dot) + nameSuffix + path.mid(dot);
}

void ArtSet::add(const QString& path, const QImage& image) { put(suffixed(path), encodePng(image)); }

void ArtSet::addIcon(const QString& path, const QVector<QImage>& sizes)
{
    if (nameSuffix.isEmpty())
        put(path, encodeIco(sizes));
}

bool ArtSet::write(const QString& folder) const
{
    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Entry& entry : entries) {
        const QString target = folder + QLatin1Char('/') + entry.path;
        // A folder that cannot be made shows up as a failed open below.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        // A short write counts as failure too; files written before it stay on disk.
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.data) != entry.data.size()) {
            std::fprintf(stderr, "qb731gfx: cannot write %s\n", qPrintable(target));
            return false;
        }
        if (entry.resource)
            qrc += "  <file>" + entry.path.toUtf8() + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    // Written last, after every picture succeeded, and into the same folder, because the paths in
    // a resource list are relative to the list itself.
    QFile list(folder + QStringLiteral("/gfx.qrc"));
    if (!list.open(QIODevice::WriteOnly) || list.write(qrc) != qrc.size()) {
        std::fprintf(stderr, "qb731gfx: cannot write the resource list in %s\n", qPrintable(folder));
        return false;
    }
    return true;
}
