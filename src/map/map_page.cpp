#include "map_page.h"

#include "map/tile_cache.h"

#include <QCryptographicHash>
#include <QLatin1String>

namespace {

// Pieces are separated by line feeds and tabs only; the browser ignores them.
// The head up to the page's own script; its policy is filled in.
const char kPageHead[] =
    "<html>\n<head>\n"
    "<Meta http-equiv='Content-Type' content='text/html; charset=utf-8'>\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/dom_ready.js\"></script>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/leaflet.js\"></script>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/leaflet_style.js\"></script>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/orbitmap.js\"></script>\n"
    "<script type=\"text/javascript\">";

// The page's own script, filled in by QString::asprintf, which formats "%f"
// in the C locale.
const char kPageScript[] =
    "\n"
    "\t$(document).ready ( function ()\n"
    "\t{\n"
    "\t\tORBITMAP.initMap(\"OrbitMap\", 163670, 526934, 12, function(){}, 2);\n"
    "\t\tMapMoveToAuto('%f','%f','%d');\n"
    "\t});\n"
    "\tfunction init() {\n"
    "\t\tORBITMAP.initMap(\"OrbitMap\", 163670, 526934, 12, function(){}, 2);\n"
    "\t}\n"
    "\tfunction go(lat, lng) {\n"
    "\t\tORBITMAP.initMap(\"OrbitMap\", 163670, 526934, 12, function(){}, 2);\n"
    "\t\tMapMoveToAuto(lat, lng,'9');\n"
    "\t}\n";

const char kBodyOnload[] = "init()";

const char kPageTail[] =
    "</script>\n</head>\n"
    "<body bgcolor=\"#ffffff\" topmargin=\"0\" leftmargin=\"0\" marginwidth=\"0\" marginheight=\"0\" "
    "scroll=\"no\" onload=\"init()\" >\n"
    "\t<div id=\"OrbitMap\" STYLE=\"width:320px; height:205px; margin:0px; padding:0px;\" ></div>\n"
    "</body></html>\n";

QString sha256Source(const QByteArray& text)
{
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()));
}

} // namespace

QString mapPageHtml(double latitude, double longitude, int level)
{
    const QString script = QString::asprintf(kPageScript, latitude, longitude, level);
    return QString::fromLatin1(kPageHead).arg(mapPagePolicy(script)) + script + QLatin1String(kPageTail);
}

QString mapPagePolicy(const QString& pageScript)
{
    // Scripts only from the program's resources, the page's own script and
    // its body's onload by their hashes; pictures from the resources and the
    // tile scheme; no connection, frame, form or plug-in anywhere. What the
    // program itself runs in the page is not held to it.
    return QStringLiteral("default-src 'none'; script-src qrc: %1 'unsafe-hashes' %2; style-src qrc: 'unsafe-inline'; "
                          "img-src qrc: %3: data:; base-uri 'none'; form-action 'none'")
        .arg(sha256Source(pageScript.toUtf8()), sha256Source(kBodyOnload), QLatin1String(kTileScheme));
}

QString goScript(double latitude, double longitude)
{
    return QStringLiteral("go(%1,%2)")
        .arg(QString::number(longitude, 'f', 5), QString::number(latitude, 'f', 5));
}

QString jsStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // '<' and '>' end script elements and open comments when the
            // literal is put into a page; U+2028/2029 end lines in older
            // JavaScript; other control characters are escaped for clarity.
            if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == 0x2028 || u == 0x2029
                || u == 0x7f)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}
