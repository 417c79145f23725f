// Page clicks of the settings window as tables: every area of every row with
// its edges, the pixel just outside, and the partition row's confirmation.

#include "settings/config_page.h"

#include <QTest>

#include <functional>

namespace {

// The rows as the page lays them out, written down independently of the
// tables the window uses: area left edges, top, and the values they give.
struct RowCase {
    const char* name;
    // A pointer to member, so one test body can set and read whichever setting the row controls.
    int DeviceSettings::*field;   // nullptr: the viewer speed unit
    int y;
    // Pairs with values by position: rowAreas_data() reads values[k] for each k in xs, so both
    // need the same length.
    std::vector<int> xs;
    std::vector<int> values;
};

// The test data carries only an index into this table, and rowAreas() fetches the row again
// through it.
const std::vector<RowCase>& rowCases()
{
    using DS = DeviceSettings;
    // The values don't follow from the position: sound runs 1, 0 and speaker starts at 0. Hence
    // each row spells them out.
    static const std::vector<RowCase> rows = {
        {"resolution", &DS::resolutionvalue, 61, {168, 265, 361}, {1, 2, 3}},
        {"quality", &DS::qualityvalue, 88, {168, 265, 361}, {1, 2, 3}},
        {"frame", &DS::framevalue, 140, {168, 265, 361}, {1, 2, 3}},
        {"sound", &DS::soundvalue, 167, {168, 265}, {1, 0}},
        {"speaker", &DS::speakervalue, 194, {168, 242, 316, 390, 464}, {0, 1, 2, 3, 4}},
        {"shock", &DS::sensitivityvalue, 371, {168, 265, 361}, {1, 2, 3}},
        {"parking", &DS::parkingvalue, 424, {168, 265}, {1, 2}},
        {"motion", &DS::motionvalue, 450, {168, 265, 361}, {1, 2, 3}},
        {"camera speed", &DS::speedValue, 501, {168, 265}, {1, 2}},
        {"partition", &DS::partitionvalue, 553, {168, 265, 361}, {1, 2, 3}},
        {"viewer speed", nullptr, 669, {219, 315}, {1, 2}},
    };
    return rows;
}

// Distances to the last pixel inside, not pixel counts. The first resolution option covers x 168
// to 232 and y 61 to 78, both ends included, which is 65 by 18 pixels.
constexpr int areaW = 64;
constexpr int areaH = 17;
constexpr int sentinel = 77;   // a value no option gives

// The viewer speed unit row's values: 1 km/h, 2 mph.
int unitValue(SpeedUnit unit)
{
    // Must agree with the values of the "viewer speed" row, since rowAreas() compares the two.
    return unit == SpeedUnit::Kmh ? 1 : 2;
}

// Every field but the row's own (and the shock pair, which follows the level).
void compareOthers(const DeviceSettings& a, const DeviceSettings& b, const RowCase& row)
{
    // A failure here leaves only this helper and is reported with the key of the setting that
    // changed. With a null row.field no setting is skipped.
    for (const DeviceSettings::Field& f : DeviceSettings::fields()) {
        if (f.member == row.field)
            continue;
        // A click on the shock row rewrites these two along with the level; shockClickSetsPair()
        // checks what they become.
        if (row.field == &DeviceSettings::sensitivityvalue &&
            (f.member == &DeviceSettings::sensitivityvalue1 || f.member == &DeviceSettings::sensitivityvalue2))
            continue;
        QVERIFY2(a.value(f) == b.value(f), f.key);
    }
    QCOMPARE(a.clockRequested, b.clockRequested);
}

} // namespace

// The tests call pageClick() and the language functions directly, with no window. Each one creates
// its own DeviceSettings, so no state passes between them.
class TestConfigPage : public QObject {
    Q_OBJECT
private slots:
    void rowAreas_data();
    void rowAreas();
    void shockClickSetsPair_data();
    void shockClickSetsPair();
    void clockCheck_data();
    void clockCheck();
    void partitionConfirmation_data();
    void partitionConfirmation();
    void fixedRowsIgnoreClicks();
    void languagePositions_data();
    void languagePositions();
};

void TestConfigPage::rowAreas_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("expected");   // sentinel: unchanged

    const auto& rows = rowCases();
    for (int r = 0; r < int(rows.size()); ++r) {
        const RowCase& row = rows[r];
        // Nine points per option: four corners and the centre hit, and one pixel beyond each side
        // misses. For the first resolution option x 168 and 232 hit while 167 and 233 miss, and y
        // 61 and 78 hit while 60 and 79 miss.
        for (size_t k = 0; k < row.xs.size(); ++k) {
            const int x = row.xs[k];
            const int y = row.y;
            const int v = row.values[k];
            const QByteArray tag = QByteArray(row.name) + " option " + QByteArray::number(int(k + 1));
            QTest::newRow(tag + " top left") << r << x << y << v;
            QTest::newRow(tag + " top right") << r << x + areaW << y << v;
            QTest::newRow(tag + " bottom left") << r << x << y + areaH << v;
            QTest::newRow(tag + " bottom right") << r << x + areaW << y + areaH << v;
            QTest::newRow(tag + " centre") << r << x + areaW / 2 << y + areaH / 2 << v;
            // The offset of 5 keeps the point well inside the other axis, so only the edge being
            // tested can cause the miss.
            QTest::newRow(tag + " left of") << r << x - 1 << y + 5 << sentinel;
            QTest::newRow(tag + " right of") << r << x + areaW + 1 << y + 5 << sentinel;
            QTest::newRow(tag + " above") << r << x + 5 << y - 1 << sentinel;
            QTest::newRow(tag + " below") << r << x + 5 << y + areaH + 1 << sentinel;
        }
    }
}

void TestConfigPage::rowAreas()
{
    QFETCH(int, row);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, expected);
    const RowCase& rc = rowCases()[row];

    // The viewer unit has no value outside its options: it starts from each
    // unit in turn, and "unchanged" is the one it started from.
    for (SpeedUnit start : {SpeedUnit::Kmh, SpeedUnit::Mph}) {
        DeviceSettings v;
        SpeedUnit speedUnit = start;
        // Starting from 77 makes a click that wrote any option's value visible, even the default
        // one.
        if (rc.field)
            v.*rc.field = sentinel;
        // Copied after the sentinel is set, so the comparison below sees only what the click
        // changed.
        const DeviceSettings before = v;
        int asked = 0;
        // The callback agrees every time, so a partition click inside an area takes effect like
        // the other rows.
        pageClick(v, speedUnit, x, y, [&] { ++asked; return true; });

        if (rc.field) {
            QCOMPARE(v.*rc.field, expected);
            QCOMPARE(speedUnit, start);
        } else {
            // A miss must keep the starting unit: from Mph the expected value is 2. Starting from
            // both units also catches a click that always sets the same one.
            QCOMPARE(unitValue(speedUnit), expected == sentinel ? unitValue(start) : expected);
            // The viewer's unit and the camera's speed setting are separate, so a click on one
            // must not move the other.
            QCOMPARE(v.speedValue, before.speedValue);
        }
        compareOthers(v, before, rc);
        // The partition row is left out because it does ask; its questions are counted in
        // partitionConfirmation().
        if (rc.field != nullptr && rc.field != &DeviceSettings::partitionvalue)
            QCOMPARE(asked, 0);
    }
}

void TestConfigPage::shockClickSetsPair_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("pair1");
    QTest::addColumn<int>("pair2");
    // The pair follows the level as 2 * level + 4 and one less: level 1 gives 6 and 5, level 3
    // gives 10 and 9.
    QTest::newRow("low") << 170 << 1 << 6 << 5;
    QTest::newRow("normal") << 270 << 2 << 8 << 7;
    QTest::newRow("high") << 400 << 3 << 10 << 9;
}

void TestConfigPage::shockClickSetsPair()
{
    QFETCH(int, x);
    QFETCH(int, level);
    QFETCH(int, pair1);
    QFETCH(int, pair2);
    DeviceSettings v;
    v.sensitivityvalue = 0;   // a pair that matched no level
    v.sensitivityvalue1 = 9;
    v.sensitivityvalue2 = 9;
    SpeedUnit speedUnit = SpeedUnit::Kmh;
    // 380 lies inside the shock row, which spans y 71 + 300 to 388. No callback is supplied
    // because this row asks nothing.
    pageClick(v, speedUnit, x, 380, {});
    QCOMPARE(v.sensitivityvalue, level);
    QCOMPARE(v.sensitivityvalue1, pair1);
    QCOMPARE(v.sensitivityvalue2, pair2);

    // Elsewhere on the page a level-0 pair stays as it is.
    DeviceSettings odd;
    odd.sensitivityvalue = 0;
    odd.sensitivityvalue1 = 9;
    odd.sensitivityvalue2 = 9;
    // The point 10, 10 is outside all the rows, so the unmatched pair must not be adjusted to some
    // level.
    pageClick(odd, speedUnit, 10, 10, {});
    QCOMPARE(odd.sensitivityvalue1, 9);
    QCOMPARE(odd.sensitivityvalue2, 9);
}

void TestConfigPage::clockCheck_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("toggles");
    // The box includes both corners, x 133 to 153 and y 256 to 275; the four misses below are one
    // pixel outside.
    QTest::newRow("top left") << 133 << 256 << true;
    QTest::newRow("bottom right") << 153 << 275 << true;
    QTest::newRow("left of") << 132 << 260 << false;
    QTest::newRow("right of") << 154 << 260 << false;
    QTest::newRow("above") << 140 << 255 << false;
    QTest::newRow("below") << 140 << 276 << false;
}

void TestConfigPage::clockCheck()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, toggles);
    DeviceSettings v;
    SpeedUnit speedUnit = SpeedUnit::Kmh;
    const PageClickResult first = pageClick(v, speedUnit, x, y, {});
    QCOMPARE(v.clockRequested, toggles);
    QCOMPARE(first == PageClickResult::ClockToggled, toggles);
    // A second click on the box takes the request back. After a miss the flag was never set, so
    // false is right in both cases.
    pageClick(v, speedUnit, x, y, {});
    QCOMPARE(v.clockRequested, false);
}

void TestConfigPage::partitionConfirmation_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");
    QTest::newRow("B while A, accepted") << 1 << 270 << true << 1 << 2;
    QTest::newRow("B while A, refused") << 1 << 270 << false << 1 << 1;
    // Choosing the value already set raises no question.
    QTest::newRow("C while C: no question") << 3 << 370 << true << 0 << 3;
    QTest::newRow("A while B, last area pixel") << 2 << 232 << true << 1 << 1;
    // The question area reaches three pixels further right than the area that sets the value. For
    // A, 168 to 232 asks and sets, 233 to 235 asks but leaves the value alone even when accepted,
    // and 236 does nothing.
    QTest::newRow("A while B, 1st of the last three") << 2 << 233 << true << 1 << 2;
    QTest::newRow("A while B, 3rd of the last three") << 2 << 235 << true << 1 << 2;
    QTest::newRow("A while B, past the confirmation area") << 2 << 236 << true << 0 << 2;
    QTest::newRow("C while A, last three pixels") << 1 << 428 << true << 1 << 1;
}

void TestConfigPage::partitionConfirmation()
{
    QFETCH(int, current);
    QFETCH(int, x);
    QFETCH(bool, accept);
    QFETCH(int, asked);
    QFETCH(int, expected);
    DeviceSettings v;
    v.partitionvalue = current;
    SpeedUnit speedUnit = SpeedUnit::Kmh;
    int questions = 0;
    // Counts the questions apart from the answer, so a refused click can be told from one that
    // never asked.
    pageClick(v, speedUnit, x, 560, [&] { ++questions; return accept; });
    QCOMPARE(questions, asked);
    QCOMPARE(v.partitionvalue, expected);
}

void TestConfigPage::fixedRowsIgnoreClicks()
{
    // Recording quality, automatic parking and high-temperature protection
    // show options but take no clicks.
    for (int y : {114, 120, 398, 404, 527, 533}) {
        // 170 and 230 fall in the first option column, 270 and 320 in the second, where a
        // clickable row would react.
        for (int x : {170, 230, 270, 320}) {
            DeviceSettings v;
            const DeviceSettings before = v;
            SpeedUnit speedUnit = SpeedUnit::Mph;
            pageClick(v, speedUnit, x, y, [] { return true; });
            for (const DeviceSettings::Field& f : DeviceSettings::fields())
                QVERIFY2(v.value(f) == before.value(f), f.key);
            QCOMPARE(speedUnit, SpeedUnit::Mph);
        }
    }
}

void TestConfigPage::languagePositions_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("stored");
    QTest::newRow("kr") << "kr" << 0 << "kr";
    QTest::newRow("en") << "en" << 1 << "en";
    QTest::newRow("ru") << "ru" << 2 << "ru";
    QTest::newRow("ch") << "ch" << 3 << "ch";
    QTest::newRow("es") << "es" << 4 << "es";
    QTest::newRow("absent") << "" << 1 << "en";
    // Codes are matched with case, so "RU" is unknown and falls back to English at index 1.
    QTest::newRow("capitals") << "RU" << 1 << "en";
}

void TestConfigPage::languagePositions()
{
    QFETCH(QString, code);
    QFETCH(int, index);
    QFETCH(QString, stored);
    QCOMPARE(languageIndexForCode(code), index);
    QCOMPARE(languageCodeForIndex(index), stored);
    // An index outside the list also gives English.
    QCOMPARE(languageCodeForIndex(-1), QStringLiteral("en"));
}

// Creates no application object; the page logic under test runs without one.
QTEST_APPLESS_MAIN(TestConfigPage)
#include "test_config_page.moc"
