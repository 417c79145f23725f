/*
 * Checks the text the map code generates and the settings it reads, without loading a page:
 * results are compared as strings. One group of tests looks at the map page's HTML, its content
 * policy and the scripts that move the map. The others cover quoting for JavaScript, the check on
 * tile addresses, and the tile source and home page read from the preferences. Those last two
 * share one preferences file, so each row must find it without values from the row before.
 */
#include <QtTest>

#include "app/preferences.h"
#include "map/map_page.h"
#include "map/map_settings.h"

#include <QCryptographicHash>
#include <QRegularExpression>

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the test it is named after, which then runs once per row.
class TestMapPage : public QObject {
    Q_OBJECT
private slots:
    void pageHasItsPiecesInOrder();
    void pageMovesToTheGivenPositionLatitudeFirst();
    void goScript_data();
    void goScript();
    void jsStringLiteral_data();
    void jsStringLiteral();
    void tileUrlValidation_data();
    void tileUrlValidation();
    void tileSourceFromPreferences_data();
    void tileSourceFromPreferences();
    void homePageSetting_data();
    void homePageSetting();
    void cleanup();
};

// Qt Test calls this by name after every test and after each row of a table, so a preference
// written by one row cannot reach the next.
void TestMapPage::cleanup()
{
    QFile::remove(preferencesFilePath());
}

// The page's policy: scripts from the resources and, by their hashes, the
// page's own script and its body's onload; pictures from the resources and
// the tile scheme; nothing else.
QString expectedPolicy(const QString& page)
{
    // The script tags that load resources carry a src before the closing bracket, so this exact
    // text matches only the inline script.
    const QString open = QStringLiteral("<script type=\"text/javascript\">");
    const qsizetype from = page.indexOf(open) + open.size();
    const QString script = page.mid(from, page.indexOf(QLatin1String("</script>"), from) - from);
    // A policy hash is the Base64 of the SHA-256 of the exact text between the tags. Tabs and line
    // feeds count, so one changed space in the script gives another hash.
    auto hash = [](const QByteArray& text) {
        return QStringLiteral("'sha256-%1'").arg(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()));
    };
    // 'unsafe-hashes' is what lets a hash allow an event handler attribute. Without it the browser
    // would refuse the body's onload even though the hash of "init()" is listed.
    return QStringLiteral("default-src 'none'; script-src qrc: %1 'unsafe-hashes' %2; style-src qrc: 'unsafe-inline'; "
                          "img-src qrc: qb731tile: data:; base-uri 'none'; form-action 'none'")
        .arg(hash(script.toUtf8()), hash("init()"));
}

void TestMapPage::pageHasItsPiecesInOrder()
{
    // The position and level show up only in the document-ready call, with six decimals: 1.5
    // becomes '1.500000'. The go() function in the page keeps its own level, '9'.
    const QString page = mapPageHtml(1.5, -2.25, 7);
    const QStringList pieces = {
        "<html>", "<head>",
        "<Meta http-equiv='Content-Type' content='text/html; charset=utf-8'>",
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + expectedPolicy(page) + "\">",
        "<script type=\"text/javascript\" src=\"qrc:/map/dom_ready.js\"></script>",
        "<script type=\"text/javascript\" src=\"qrc:/map/leaflet.js\"></script>",
        "<script type=\"text/javascript\" src=\"qrc:/map/leaflet_style.js\"></script>",
        "<script type=\"text/javascript\" src=\"qrc:/map/orbitmap.js\"></script>",
        "<script type=\"text/javascript\">",
        "$(document).ready ( function ()",
        "{",
        "ORBITMAP.initMap(\"OrbitMap\", 163670, 526934, 12, function(){}, 2);",
        "MapMoveToAuto('1.500000','-2.250000','7');",
        "});",
        "function init() {",
        "ORBITMAP.initMap(\"OrbitMap\", 163670, 526934, 12, function(){}, 2);",
        "}",
        "function go(lat, lng) {",
        "ORBITMAP.initMap(\"OrbitMap\", 163670, 526934, 12, function(){}, 2);",
        "MapMoveToAuto(lat, lng,'9');",
        "}",
        "</script>", "</head>",
        "<body bgcolor=\"#ffffff\" topmargin=\"0\" leftmargin=\"0\" marginwidth=\"0\" marginheight=\"0\" "
        "scroll=\"no\" onload=\"init()\" >",
        "<div id=\"OrbitMap\" STYLE=\"width:320px; height:205px; margin:0px; padding:0px;\" ></div>",
        "</body></html>",
    };
    // Exactly these pieces, in this order, with nothing but tabs and line feeds between them.
    const QRegularExpression gap(QStringLiteral("^[\t\n]*$"));
    // Each search starts where the previous piece ended, so repeated pieces such as the three
    // initMap lines each match their own place. Text between two pieces that is not a tab or line
    // feed fails the test and is printed.
    qsizetype at = 0;
    for (const QString& piece : pieces) {
        const qsizetype found = page.indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(piece));
        QVERIFY2(gap.match(page.mid(at, found - at)).hasMatch(), qPrintable(page.mid(at, found - at)));
        at = found + piece.size();
    }
    // What follows the last piece must be blank too.
    QVERIFY(gap.match(page.mid(at)).hasMatch());
}

void TestMapPage::pageMovesToTheGivenPositionLatitudeFirst()
{
    const QStringList lines = mapPageHtml(kMapHomeLatitude, kMapHomeLongitude, kMapMoveLevel).split('\n');
    // contains() on a list compares whole lines, so the two leading tabs and the absence of
    // trailing text are part of the check.
    QVERIFY(lines.contains(QStringLiteral("\t\tMapMoveToAuto('37.409571','127.129253','9');")));
}

// The expected script names longitude first, the reverse of the first two columns. Five decimals
// are kept and trailing zeros stay: 37.1234567 becomes 37.12346 and 2.0 becomes 2.00000.
void TestMapPage::goScript_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("script");
    QTest::newRow("rounded to five decimals") << 37.1234567 << 127.7654321 << "go(127.76543,37.12346)";
    QTest::newRow("home") << kMapHomeLatitude << kMapHomeLongitude << "go(127.12925,37.40957)";
    QTest::newRow("southern and western") << -33.86882 << -70.5 << "go(-70.50000,-33.86882)";
    QTest::newRow("whole degrees") << 1.0 << 2.0 << "go(2.00000,1.00000)";
}

void TestMapPage::goScript()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, script);
    // The :: picks the free function; inside the class the bare name means this slot.
    QCOMPARE(::goScript(latitude, longitude), script);
}

void TestMapPage::jsStringLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "https://a.example/{z}/{x}/{y}.png" << "\"https://a.example/{z}/{x}/{y}.png\"";
    QTest::newRow("quotes") << "a\"b'c" << "\"a\\\"b'c\"";
    // The backslash must be doubled as well as the quote escaped. With only the quote escaped, the
    // two backslashes would pair up and the quote would end the literal early.
    QTest::newRow("backslash") << "a\\\"" << "\"a\\\\\\\"\"";
    QTest::newRow("script end") << "</script><b>" << "\"\\u003c/script\\u003e\\u003cb\\u003e\"";
    QTest::newRow("line ends") << QString::fromUtf8("a\nb\rc\u2028d\u2029e") << "\"a\\nb\\rc\\u2028d\\u2029e\"";
    QTest::newRow("controls") << QString(QChar(1)) + "\t" + QChar(0x7f) << "\"\\u0001\\t\\u007f\"";
    QTest::newRow("entity") << "&copy; ü" << QString::fromUtf8("\"\\u0026copy; ü\"");
    QTest::newRow("empty") << "" << "\"\"";
}

void TestMapPage::jsStringLiteral()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(::jsStringLiteral(text), literal);
}

void TestMapPage::tileUrlValidation_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default") << defaultTileSource().urlTemplate << true;
    QTest::newRow("http with port") << "http://127.0.0.1:8080/{z}/{x}/{y}.png" << true;
    QTest::newRow("subdomains and retina") << "https://{s}.tiles.example/{z}/{x}/{y}{r}.png" << true;
    // {-y} counts as the row placeholder, so the template is complete without {y}.
    QTest::newRow("tms rows") << "https://tiles.example/{z}/{x}/{-y}.png" << true;
    QTest::newRow("query") << "https://tiles.example/{z}/{x}/{y}.png?key=abc" << true;
    QTest::newRow("missing z") << "https://tiles.example/{x}/{y}.png" << false;
    QTest::newRow("missing y") << "https://tiles.example/{z}/{x}.png" << false;
    QTest::newRow("unknown placeholder") << "https://tiles.example/{z}/{x}/{y}/{key}.png" << false;
    QTest::newRow("unbalanced brace") << "https://tiles.example/{z}/{x}/{y}.png}" << false;
    QTest::newRow("file scheme") << "file:///tiles/{z}/{x}/{y}.png" << false;
    // All three placeholders are present, so only the scheme can cause the refusal.
    QTest::newRow("script scheme") << "javascript:alert(1)//{z}{x}{y}" << false;
    QTest::newRow("no host") << "http:///{z}/{x}/{y}.png" << false;
    QTest::newRow("relative") << "/{z}/{x}/{y}.png" << false;
    QTest::newRow("space in host") << "http://a b/{z}/{x}/{y}.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMapPage::tileUrlValidation()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QCOMPARE(isValidTileUrlTemplate(url), valid);
}

void TestMapPage::tileSourceFromPreferences_data()
{
    QTest::addColumn<QString>("url");          // empty: not set
    QTest::addColumn<QString>("attribution");  // empty: not set
    QTest::addColumn<QString>("expectedUrl");
    QTest::addColumn<QString>("expectedAttribution");
    const MapTileSource def = defaultTileSource();
    QTest::newRow("nothing set") << "" << "" << def.urlTemplate << def.attributionHtml;
    // The blanks around the address are trimmed, and the attribution falls back on its own when
    // only the server is set.
    QTest::newRow("own server") << " http://127.0.0.1:9/{z}/{x}/{y}.png " << ""
                                << "http://127.0.0.1:9/{z}/{x}/{y}.png" << def.attributionHtml;
    QTest::newRow("invalid server falls back") << "ftp://x/{z}/{x}/{y}" << "" << def.urlTemplate
                                               << def.attributionHtml;
    // The stored attribution is escaped for HTML, so its tags show as characters instead of taking
    // effect.
    QTest::newRow("attribution is text") << "http://t.example/{z}/{x}/{y}.png" << "<b>Tiles & Co</b>"
                                         << "http://t.example/{z}/{x}/{y}.png"
                                         << "&lt;b&gt;Tiles &amp; Co&lt;/b&gt;";
}

void TestMapPage::tileSourceFromPreferences()
{
    QFETCH(QString, url);
    QFETCH(QString, attribution);
    QFETCH(QString, expectedUrl);
    QFETCH(QString, expectedAttribution);
    // An empty column leaves the key out of the file, which is not the same as storing an empty
    // value.
    if (!url.isEmpty())
        writePreference(QLatin1String(kTileUrlKey), url);
    if (!attribution.isEmpty())
        writePreference(QLatin1String(kTileAttributionKey), attribution);
    const MapTileSource source = readTileSource();
    QCOMPARE(source.urlTemplate, expectedUrl);
    QCOMPARE(source.attributionHtml, expectedAttribution);
    // Both reach the page only as string literals.
    const QString script = mapConfigScript(source);
    QVERIFY(script.contains(QStringLiteral("tileUrl: ") + ::jsStringLiteral(expectedUrl) + ","));
    QVERIFY(script.contains(QStringLiteral("attribution: ") + ::jsStringLiteral(expectedAttribution) + ","));
    QVERIFY(script.contains(QStringLiteral("home: [37.409571, 127.129253]")));
}

void TestMapPage::homePageSetting_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https") << "https://example.com/qb731" << "https://example.com/qb731";
    QTest::newRow("trimmed") << " http://example.com/ " << "http://example.com/";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("no scheme") << "example.com" << "";
    QTest::newRow("empty") << "" << "";
}

void TestMapPage::homePageSetting()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // Holds only while no earlier row's value is left in the preferences, which cleanup() sees to.
    // It also shows that a missing key reads as empty, the same result as a refused address.
    QCOMPARE(readHomePageSetting(), QString());
    writePreference(QLatin1String(kHomePageKey), stored);
    QCOMPARE(readHomePageSetting(), expected);
}

// Makes a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestMapPage)
#include "test_map_page.moc"
