#include "map_page.h"

#include <QLatin1String>

namespace {

// Filled in by QString::asprintf, which formats "%f" in the C locale.
// Pieces are separated by line feeds and tabs only; the browser ignores them.
const char kPageTemplate[] =
    "<html>\n<head>\n"
    "<Meta http-equiv='Content-Type' content='text/html; charset=utf-8'>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/dom_ready.js\"></script>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/leaflet.js\"></script>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/leaflet_style.js\"></script>\n"
    "<script type=\"text/javascript\" src=\"qrc:/map/orbitmap.js\"></script>\n"
    "<script type=\"text/javascript\">\n"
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
    "\t}\n"
    "</script>\n</head>\n"
    "<body bgcolor=\"#ffffff\" topmargin=\"0\" leftmargin=\"0\" marginwidth=\"0\" marginheight=\"0\" "
    "scroll=\"no\" onload=\"init()\" >\n"
    "\t<div id=\"OrbitMap\" STYLE=\"width:320px; height:205px; margin:0px; padding:0px;\" ></div>\n"
    "</body></html>\n";

} // namespace

QString mapPageHtml(double latitude, double longitude, int level)
{
    return QString::asprintf(kPageTemplate, latitude, longitude, level);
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
