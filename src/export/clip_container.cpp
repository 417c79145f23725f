/*
 * Tells MP4 from AVI by signature bytes, whatever the file's extension says; a file that cannot be
 * opened gives None.
 */
#include "export/clip_container.h"

#include <QFile>

ClipContainer clipContainer(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ClipContainer::None;
    const QByteArray head = f.read(12);
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "AVI ")
        return ClipContainer::Avi;
    static const char* const firstBoxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
    // The first four bytes are the box size, so the type is compared at offset 4.
    if (head.size() >= 8) {
        for (const char* type : firstBoxes) {
            if (head.mid(4, 4) == type)
                return ClipContainer::Mp4;
        }
    }
    return ClipContainer::None;
}
