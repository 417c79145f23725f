/*
 * Checks that uiText(), extraText() and currentTextColumn() follow the language code given to
 * setCurrentLanguage(). That code is the state the tests share: a test sets it and then reads
 * texts by numeric id, so the setting has to come before the read. Some tests pin exact strings
 * for single ids, others walk the whole range of ids and judge the texts by script, presence and
 * argument markers. A code that matches no column is expected to give Korean.
 */
#include <QtTest>

#include "app/extra_text.h"
#include "app/ui_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>

class TestUiText : public QObject {
    Q_OBJECT
private slots:
    void columnChoice_data();
    void columnChoice();
    void everyLanguageSpeaksItsOwn();
    void everyTextPresentInEveryColumn();
    void currentLanguageRoundTrip();
    void outOfRangeIdsAreEmpty();
    void extraTextsCompleteInEveryLanguage();
    void extraTextColumns();
    // Qt Test calls this after each test function and each data row, so no language leaks into the
    // next one; currentLanguageRoundTrip() counts on starting without a code.
    void cleanup() { setCurrentLanguage(QString()); }
};

// The codes are matched exactly, with a fallback instead of an error: "ru" gives id 0 in Russian,
// but "RU" gives the Korean text of the same id, as "de" and the empty code do for theirs.
void TestUiText::columnChoice_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("en play") << "en" << 48 << "Play";
    QTest::newRow("ch play") << "ch" << 48 << QString::fromUtf8("播放");
    QTest::newRow("es play") << "es" << 48 << "Reproducir";
    QTest::newRow("kr play") << "kr" << 48 << QString::fromUtf8("재생");
    QTest::newRow("ru setting") << "ru" << 0 << QString::fromUtf8("Параметры");
    QTest::newRow("ch setting") << "ch" << 0 << QString::fromUtf8("设置");
    QTest::newRow("es setting") << "es" << 0 << "AJUSTES";
    QTest::newRow("RU in capitals is Korean") << "RU" << 0 << QString::fromUtf8("설정");
    QTest::newRow("German code is Korean") << "de" << 22 << QString::fromUtf8("언어");
    QTest::newRow("empty code is Korean") << "" << 23 << QString::fromUtf8("확인");
    QTest::newRow("multiplication sign kr") << "kr" << 63 << QString::fromUtf8("\u00d7 1.0");
    QTest::newRow("multiplication sign en") << "en" << 63 << QString::fromUtf8("\u00d7 1.0");
    QTest::newRow("multiplication sign es") << "es" << 63 << QString::fromUtf8("\u00d7 1.0");
    // The Russian text has a plain letter x where the Korean, English and Spanish rows have
    // U+00D7. The comparison is exact, so one cannot stand in for the other.
    QTest::newRow("latin x in ru") << "ru" << 63 << "x 1.0";
    QTest::newRow("ampersand kept") << "en" << 1 << "Video & Sound";
    QTest::newRow("first row en") << "en" << 0 << "SETTING";
    QTest::newRow("last viewer tooltip kr") << "kr" << 62 << QString::fromUtf8("프린터");
    // What Russian left in English or said otherwise.
    QTest::newRow("ru OK") << "ru" << 23 << QString::fromUtf8("ОК");
    QTest::newRow("ru Cancel") << "ru" << 24 << QString::fromUtf8("Отмена");
    QTest::newRow("ru shock sensitivity") << "ru" << 15 << QString::fromUtf8("Чувствит. к удару");
    QTest::newRow("ru motion sensitivity") << "ru" << 16 << QString::fromUtf8("Чувствит. к движению");
    QTest::newRow("ru voice volume off") << "ru" << 45 << QString::fromUtf8("Выкл");
    QTest::newRow("kr voice volume off") << "kr" << 45 << QString::fromUtf8("무음");
    // The language choice: each language under its own name.
    QTest::newRow("kr 42 names Chinese") << "kr" << 42 << QString::fromUtf8("중국어 (简体中文)");
    QTest::newRow("en 39") << "en" << 39 << QString::fromUtf8("Korean (한국어)");
    QTest::newRow("ru 41") << "ru" << 41 << QString::fromUtf8("Русский");
    QTest::newRow("ch 42") << "ch" << 42 << QString::fromUtf8("简体中文");
    QTest::newRow("es 43") << "es" << 43 << QString::fromUtf8("Español");
    QTest::newRow("es 40") << "es" << 40 << QString::fromUtf8("Inglés (English)");
}

void TestUiText::columnChoice()
{
    QFETCH(QString, code);
    QFETCH(int, id);
    QFETCH(QString, expected);
    setCurrentLanguage(code);
    QCOMPARE(uiText(id), expected);
}

namespace {

// Looks at single UTF-16 units, so a character stored as two surrogates does not count as a
// letter. One matching letter is enough.
bool hasLetterOf(const QString& text, QChar::Script script)
{
    return std::any_of(text.begin(), text.end(), [script](QChar c) { return c.isLetter() && c.script() == script; });
}

bool hasLatinLetter(const QString& text) { return hasLetterOf(text, QChar::Script_Latin); }

// Whether `text` is written in the language of `code`, as far as its letters
// tell: Korean in Hangul, Russian in Cyrillic, Chinese in Han characters, and
// Spanish not simply the English text. Texts without letters (numbers, "%1")
// and names that stay as they are ("QB731", "LED", "MCU") pass.
bool speaks(const char* code, const QString& text, const QString& english)
{
    // Removed before the scripts are looked at, so that names and units do not count as English.
    // The single letters x, g and m go only at the end of a word: "x 1.0" becomes " 1.0", has no
    // letters left and passes in Russian.
    static const QRegularExpression names(QStringLiteral("QB731( Companion)?|LED|MCU|GPS|PDF|MP4|JPEG|PNG|DST|GMT|KM/H|MPH|km/h|mph|SD|x\\b|g\\b|m\\b|mp4|avi|jpg|png"));
    QString letters = text;
    letters.remove(names);
    if (!hasLatinLetter(letters) && !hasLetterOf(letters, QChar::Script_Hangul) && !hasLetterOf(letters, QChar::Script_Cyrillic)
        && !hasLetterOf(letters, QChar::Script_Han))
        return true;
    // From here on the full text is searched, and one letter of the right script will do. That
    // lets mixed texts through, such as the Korean "중국어 (简体中文)", but fails a Russian "OK" typed in
    // Latin letters.
    const QByteArray c(code);
    if (c == "kr")
        return hasLetterOf(text, QChar::Script_Hangul);
    if (c == "ru")
        return hasLetterOf(text, QChar::Script_Cyrillic);
    if (c == "ch")
        return hasLetterOf(text, QChar::Script_Han);
    // Spanish and English share a script, so only a difference from the English text can tell them
    // apart. Equal texts still pass if the letters left are all of another script, as in a
    // language's own name.
    if (c == "es")
        return text != english || !hasLatinLetter(letters);
    return true;
}

// Words Spanish shares with English.
const QStringList spanishAsEnglish = {QStringLiteral("Editor"), QStringLiteral("Clip"), QStringLiteral("Firmware"),
                                      QStringLiteral("Normal")};

} // namespace

// Both text tables are walked in full, so a newly added id is covered without a change here. A
// Spanish word that is rightly the same as the English one has to be added to spanishAsEnglish.
void TestUiText::everyLanguageSpeaksItsOwn()
{
    // No column shows another language's text where its own belongs (the
    // English that Russian, Chinese and Spanish showed before).
    for (const char* code : {"kr", "ru", "ch", "es"}) {
        for (int id = 0; id < UiTextCount; ++id) {
            // The accessors take no language argument, so the code is switched twice per id:
            // English first for the reference, then the language under test.
            setCurrentLanguage("en");
            const QString english = uiText(id);
            setCurrentLanguage(code);
            const QString text = uiText(id);
            // The whole text has to equal a listed word; a longer Spanish text that merely
            // contains one is still checked.
            if (QByteArray(code) == "es" && spanishAsEnglish.contains(text))
                continue;
            QVERIFY2(speaks(code, text, english), qPrintable(QStringLiteral("%1 catalogue %2: %3").arg(code).arg(id).arg(text)));
        }
        // The casts rely on the ExtraText values running from 0 without gaps up to Count.
        for (int id = 0; id < static_cast<int>(ExtraText::Count); ++id) {
            setCurrentLanguage("en");
            const QString english = extraText(static_cast<ExtraText>(id));
            setCurrentLanguage(code);
            const QString text = extraText(static_cast<ExtraText>(id));
            if (QByteArray(code) == "es" && spanishAsEnglish.contains(text))
                continue;
            QVERIFY2(speaks(code, text, english), qPrintable(QStringLiteral("%1 text %2: %3").arg(code).arg(id).arg(text)));
        }
    }
}

void TestUiText::everyTextPresentInEveryColumn()
{
    for (const char* code : {"kr", "en", "ru", "ch", "es"}) {
        setCurrentLanguage(code);
        for (int id = 0; id < UiTextCount; ++id)
            QVERIFY2(!uiText(id).isEmpty(), qPrintable(QString("%1 %2").arg(code).arg(id)));
    }
    // Korean and Russian really differ from English where the table says so.
    setCurrentLanguage("kr");
    // Non-empty texts would also pass if the columns were copies of each other, so one id is
    // compared across two languages and against its exact Russian wording.
    const QString korean = uiText(5);
    setCurrentLanguage("ru");
    QVERIFY(uiText(5) != korean);
    QCOMPARE(uiText(5), QString::fromUtf8("Разрешение"));
}

// The code is handed back as it was given, even "xx", which is not one of the five languages; the
// fallback to Korean does not show here.
void TestUiText::currentLanguageRoundTrip()
{
    QCOMPARE(currentLanguage(), QString());
    setCurrentLanguage("ru");
    QCOMPARE(currentLanguage(), QString("ru"));
    setCurrentLanguage("xx");
    QCOMPARE(currentLanguage(), QString("xx"));
}

// Probes one step beyond each end: columnChoice() still finds a text at 63, and 64 must already be
// empty.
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
    // Gives the set of marker numbers, so order and repetition do not matter: "%2 of %1" and "%1:
    // %2, %1" both yield {1, 2}.
    auto markers = [&](const QString& text) {
        std::set<int> found;
        for (auto it = marker.globalMatch(text); it.hasNext();)
            found.insert(it.next().captured(1).toInt());
        return found;
    };
    for (int id = 0; id < static_cast<int>(ExtraText::Count); ++id) {
        std::set<int> first;
        // Korean has to stay first in this list, because its markers are the reference for the
        // languages after it. Further back, the ones before it would be compared with an empty
        // set.
        for (const char* code : {"kr", "en", "ru", "ch", "es"}) {
            setCurrentLanguage(code);
            const QString text = extraText(static_cast<ExtraText>(id));
            // The text goes in last, since a later arg() would fill in the markers that the text
            // itself contains.
            const QString where = QString("%1 text %2: %3").arg(code).arg(id).arg(text);
            QVERIFY2(!text.isEmpty(), qPrintable(where));
            if (QLatin1String(code) == QLatin1String("kr"))
                first = markers(text);
            else
                QVERIFY2(markers(text) == first, qPrintable(where));
        }
    }
    setCurrentLanguage("en");
    // Count and -1 are the neighbours of the valid range, so the lookup has to check both bounds.
    QVERIFY(extraText(ExtraText::Count).isEmpty());
    QVERIFY(extraText(static_cast<ExtraText>(-1)).isEmpty());
}

// Holds extraText()'s column choice to the same rule as uiText(): exact lower-case codes, and
// Korean for the empty code and for capitals such as "CH".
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

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUiText)
#include "test_ui_text.moc"
