#include <QtTest>

#include "app/extra_text.h"
#include "app/ui_text.h"

#include <QRegularExpression>
#include <set>

class TestUiText : public QObject {
    Q_OBJECT
private slots:
    void columnChoice_data();
    void columnChoice();
    void englishColumnIsSharedByChineseAndSpanish();
    void everyTextPresentInEveryColumn();
    void currentLanguageRoundTrip();
    void outOfRangeIdsAreEmpty();
    void extraTextsCompleteInEveryLanguage();
    void extraTextColumns();
    void cleanup() { setCurrentLanguage(QString()); }
};

void TestUiText::columnChoice_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("en play") << "en" << 48 << "Play";
    QTest::newRow("ch play") << "ch" << 48 << "Play";
    QTest::newRow("es play") << "es" << 48 << "Play";
    QTest::newRow("kr play") << "kr" << 48 << QString::fromUtf8("재생");
    QTest::newRow("ru setting") << "ru" << 0 << QString::fromUtf8("Параметр");
    QTest::newRow("RU in capitals is Korean") << "RU" << 0 << QString::fromUtf8("설정");
    QTest::newRow("German code is Korean") << "de" << 22 << QString::fromUtf8("언어");
    QTest::newRow("empty code is Korean") << "" << 23 << QString::fromUtf8("확인");
    QTest::newRow("multiplication sign kr") << "kr" << 63 << QString::fromUtf8("\u00d7 1.0");
    QTest::newRow("multiplication sign en") << "en" << 63 << QString::fromUtf8("\u00d7 1.0");
    QTest::newRow("latin x in ru") << "ru" << 63 << "x 1.0";
    QTest::newRow("empty parentheses kr 42") << "kr" << 42 << QString::fromUtf8("중국어()");
    QTest::newRow("ampersand kept") << "en" << 1 << "Video & Sound";
    QTest::newRow("mixed script en 39") << "en" << 39 << QString::fromUtf8("Korean (한글)");
    QTest::newRow("ru 41") << "ru" << 41 << QString::fromUtf8("Русский");
    QTest::newRow("first row en") << "en" << 0 << "SETTING";
    QTest::newRow("last viewer tooltip kr") << "kr" << 62 << QString::fromUtf8("프린터");
    QTest::newRow("ru 16 lower case") << "ru" << 16 << QString::fromUtf8("движения");
}

void TestUiText::columnChoice()
{
    QFETCH(QString, code);
    QFETCH(int, id);
    QFETCH(QString, expected);
    setCurrentLanguage(code);
    QCOMPARE(uiText(id), expected);
}

void TestUiText::englishColumnIsSharedByChineseAndSpanish()
{
    for (int id = 0; id < UiTextCount; ++id) {
        setCurrentLanguage("en");
        const QString english = uiText(id);
        setCurrentLanguage("ch");
        QCOMPARE(uiText(id), english);
        setCurrentLanguage("es");
        QCOMPARE(uiText(id), english);
    }
}

void TestUiText::everyTextPresentInEveryColumn()
{
    for (const char* code : {"kr", "en", "ru"}) {
        setCurrentLanguage(code);
        for (int id = 0; id < UiTextCount; ++id)
            QVERIFY2(!uiText(id).isEmpty(), qPrintable(QString("%1 %2").arg(code).arg(id)));
    }
    // Korean and Russian really differ from English where the table says so.
    setCurrentLanguage("kr");
    const QString korean = uiText(5);
    setCurrentLanguage("ru");
    QVERIFY(uiText(5) != korean);
    QCOMPARE(uiText(5), QString::fromUtf8("Разрешение"));
}

void TestUiText::currentLanguageRoundTrip()
{
    QCOMPARE(currentLanguage(), QString());
    setCurrentLanguage("ru");
    QCOMPARE(currentLanguage(), QString("ru"));
    setCurrentLanguage("xx");
    QCOMPARE(currentLanguage(), QString("xx"));
}

void TestUiText::outOfRangeIdsAreEmpty()
{
    setCurrentLanguage("en");
    QVERIFY(uiText(-1).isEmpty());
    QVERIFY(uiText(64).isEmpty());
}

void TestUiText::extraTextsCompleteInEveryLanguage()
{
    // Every added text exists in the five languages and takes the same arguments
    // in each, so a translation can never drop or invent a filled-in value.
    const QRegularExpression marker(QStringLiteral("%(\\d+)"));
    auto markers = [&](const QString& text) {
        std::set<int> found;
        for (auto it = marker.globalMatch(text); it.hasNext();)
            found.insert(it.next().captured(1).toInt());
        return found;
    };
    for (int id = 0; id < static_cast<int>(ExtraText::Count); ++id) {
        std::set<int> first;
        for (const char* code : {"kr", "en", "ru", "ch", "es"}) {
            setCurrentLanguage(code);
            const QString text = extraText(static_cast<ExtraText>(id));
            const QString where = QString("%1 text %2: %3").arg(code).arg(id).arg(text);
            QVERIFY2(!text.isEmpty(), qPrintable(where));
            if (QLatin1String(code) == QLatin1String("kr"))
                first = markers(text);
            else
                QVERIFY2(markers(text) == first, qPrintable(where));
        }
    }
    setCurrentLanguage("en");
    QVERIFY(extraText(ExtraText::Count).isEmpty());
    QVERIFY(extraText(static_cast<ExtraText>(-1)).isEmpty());
}

void TestUiText::extraTextColumns()
{
    const std::pair<const char*, TextColumn> rows[] = {
        {"kr", TextColumn::Korean}, {"", TextColumn::Korean}, {"RU", TextColumn::Korean},
        {"ru", TextColumn::Russian}, {"en", TextColumn::English}, {"ch", TextColumn::Chinese},
        {"es", TextColumn::Spanish}, {"CH", TextColumn::Korean},
    };
    for (const auto& [code, column] : rows) {
        setCurrentLanguage(code);
        QVERIFY2(currentTextColumn() == column, code);
    }
}

QTEST_GUILESS_MAIN(TestUiText)
#include "test_ui_text.moc"
