#include "settings/mount_info.h"

#include <QFile>

namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Non-negative decimal that fits in 32 bits, nothing else.
bool parseNumber(QByteArrayView text, unsigned& out)
{
    // Ten digits are enough for 4294967295, and the cap keeps the sum well inside 64 bits until
    // the range check.
    if (text.isEmpty() || text.size() > 10)
        return false;
    quint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    out = unsigned(v);
    return true;
}

QList<QByteArrayView> splitFields(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    // Runs one step past the end to close the last field; repeated blanks give no empty fields.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            if (i > start)
                fields.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

} // namespace

QByteArray decodeMountEscapes(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            const int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // \040 gives 0*64 + 4*8 + 0 = 32, a space; \777 would give 511, too big for a byte, so
            // it stays as text.
            if (v <= 0xFF) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QList<MountEntry> parseMountInfo(QByteArrayView text)
{
    // Line: id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    QList<MountEntry> entries;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QList<QByteArrayView> f = splitFields(text.sliced(start, end - start));
        start = end + 1;

        if (f.size() < 8)
            continue;
        const qsizetype colon = f[2].indexOf(':');
        MountEntry e;
        if (!parseNumber(f[0], e.mountId))
            continue;
        if (colon < 0 || !parseNumber(f[2].first(colon), e.major) || !parseNumber(f[2].sliced(colon + 1), e.minor))
            continue;
        // The optional fields end at a lone "-"; the type follows it.
        qsizetype dash = -1;
        for (qsizetype i = 6; i < f.size(); ++i) {
            if (f[i] == "-") {
                dash = i;
                break;
            }
        }
        if (dash < 0 || dash + 1 >= f.size())
            continue;
        e.root = decodeMountEscapes(f[3]);
        e.mountPoint = QFile::decodeName(decodeMountEscapes(f[4]));
        e.fsType = f[dash + 1].toByteArray();
        if (dash + 2 < f.size())
            e.source = decodeMountEscapes(f[dash + 2]);
        entries.append(e);
    }
    return entries;
}
