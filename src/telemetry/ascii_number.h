#pragma once

#include <QByteArrayView>
#include <charconv>
#include <cmath>
#include <optional>

// Allocation-free helpers for the camera's ASCII telemetry: fields are read
// with a full stop as the decimal point whatever the user's locale.
namespace AsciiNumber {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline QByteArrayView trimmed(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// The whole text as a finite number ("+" allowed), or nothing.
inline std::optional<double> toDouble(QByteArrayView s)
{
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+')
        ++b;
    double v = 0.0;
    const auto r = std::from_chars(b, e, v);
    if (b == e || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The whole text as a decimal 32-bit integer ("+" allowed), or nothing.
inline std::optional<int> toInt(QByteArrayView s)
{
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+' && e - b > 1 && b[1] != '-')
        ++b;
    int v = 0;
    const auto r = std::from_chars(b, e, v, 10);
    if (b == e || r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

// Calls f(field) for each comma-separated field; stops after maxFields.
template <typename F>
int forEachField(QByteArrayView s, int maxFields, F&& f)
{
    // A plain loop: the fields are short, a search call per field costs more.
    int n = 0;
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* start = p;
    for (; n < maxFields; ++p) {
        if (p == end || *p == ',') {
            f(n++, QByteArrayView(start, p - start));
            if (p == end)
                break;
            start = p + 1;
        }
    }
    return n;
}

} // namespace AsciiNumber
