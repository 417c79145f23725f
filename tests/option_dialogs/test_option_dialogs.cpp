/*
 * Builds the eight option dialogs by number and checks their starting values, layout, texts, mouse
 * handling, closing and painting. makeDialog hands back a dialog together with pointers to its
 * value fields, so the data-driven tests can write a value, click, and read the outcome without
 * knowing the concrete class. A dialog edits its fields in place, and its applied flag tells
 * whether the user confirmed. The interface language is shared by all tests: initTestCase sets
 * English, a test that needs another language sets it before building the dialog, and goes back to
 * English at its end.
 */
#include <QtTest>

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <map>
#include <memory>
#include <tuple>

#include "app/ui_text.h"
#include "fixtures/drives/fake_drives.h"
#include "settings/config_window.h"
#include "settings/window_btn0.h"
#include "settings/window_btn1.h"
#include "settings/window_btn2.h"
#include "settings/window_btn3.h"
#include "settings/window_btn4.h"
#include "settings/window_btn5.h"
#include "settings/window_btn6.h"
#include "settings/window_btn7.h"
#include "widgets/icon_tool_button.h"

// Lets addColumn and QFETCH carry a mouse button as test data. It has to stand at global scope,
// ahead of the first use of the type in a column.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// A dialog with its value fields by name, as the settings window sees them.
struct Dialog {
    // Sole owner of the dialog, so a check that returns early from a test still destroys it.
    std::unique_ptr<OptionDialog> dialog;
    // The pointers lead into the object held by `dialog` and are valid just as long as it lives.
    // Moving a Dialog keeps them good, since the object itself stays where it is.
    std::map<QString, int*> fields;
};

// Takes ownership of `w`, a dialog whose value fields are `fields`.
template <class W>
Dialog own(W* w, std::map<QString, int*> fields)
{
    // The fields' addresses were taken from the concrete class before this point; from here on the
    // dialog is known only as an OptionDialog.
    return {std::unique_ptr<OptionDialog>(w), std::move(fields)};
}

// The numbers are the ones used in the test rows and as the index into art::DialogFrames, so the
// order of the cases must agree with that table. With a parent the dialog still belongs to the
// returned Dialog, which must then be destroyed before the parent.
Dialog makeDialog(int n, QWidget* parent = nullptr)
{
    switch (n) {
    case 0: {
        auto* w = new WindowBtn0(parent);
        return own(w, {{"reversalvalue", &w->reversalvalue}, {"brightvalue", &w->brightvalue},
                       {"sharpnessvalue", &w->sharpnessvalue}, {"contrastvalue", &w->contrastvalue}});
    }
    case 1: {
        auto* w = new WindowBtn1(parent);
        return own(w, {{"evtoverwritevalue", &w->evtoverwritevalue}, {"manuoverwritevalue", &w->manuoverwritevalue},
                       {"motoverwritevalue", &w->motoverwritevalue}});
    }
    case 2: {
        auto* w = new WindowBtn2(parent);
        return own(w, {{"sensitivityvalue1", &w->sensitivityvalue1}, {"sensitivityvalue2", &w->sensitivityvalue2}});
    }
    case 3: {
        auto* w = new WindowBtn3(parent);
        return own(w, {{"timeoffvalue", &w->timeoffvalue}});
    }
    case 4: {
        auto* w = new WindowBtn4(parent);
        return own(w, {{"batteryvalue1", &w->batteryvalue1}});
    }
    case 5: {
        auto* w = new WindowBtn5(parent);
        return own(w, {{"batteryvalue2", &w->batteryvalue2}});
    }
    case 6: {
        auto* w = new WindowBtn6(parent);
        return own(w, {{"securityvalue", &w->securityvalue}});
    }
    // Dialog 7 has no value fields, hence the empty map. Any number outside 0 to 6 ends up here
    // too.
    default:
        return own(new WindowBtn7(parent), {});
    }
}

// A 14 x 14 mark centred on (cx, cy).
QRect markAt(int cx, int cy)
{
    // The centre pixel counts to the right and lower half: markAt(319, 118) gives the rectangle at
    // (312, 111), covering x 312 to 325 and y 111 to 124.
    return QRect(cx - 7, cy - 7, 14, 14);
}

// Marks a row of choose_data that makes no click; choose() compares against it and skips the mouse
// event.
const QPoint noClick(-1, -1);

// True if at least one character is a precomposed Hangul syllable, U+AC00 to U+D7A3. Empty text
// gives false, so a caller that needs a text to be there must check that separately.
bool hasHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

} // namespace

// Each slot with a partner ending in _data runs once per row of that partner, and builds its
// dialogs afresh, so no value carries over from row to row.
class TestOptionDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setCurrentLanguage(QStringLiteral("en")); }

    void defaults_data();
    void defaults();
    void frame_data();
    void frame();
    void memoryWarningTexts();
    void choose_data();
    void choose();
    void clickOnTheBackgroundChangesNothing();
    void closing_data();
    void closing();
    void markPainted();
    void textsLightOverTheSettingsWindow_data();
    void textsLightOverTheSettingsWindow();
};

// The first two defaults, 4, are the middle of the range 1 to 7. The timer's 0 lies outside its
// range 1 to 8; choose_data shows that such a value is marked at 1hr and yet handed back as 0.
void TestOptionDialogs::defaults_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::newRow("0 bright") << 0 << "brightvalue" << 4;
    QTest::newRow("0 contrast") << 0 << "contrastvalue" << 4;
    QTest::newRow("1 event") << 1 << "evtoverwritevalue" << 1;
    QTest::newRow("1 manual") << 1 << "manuoverwritevalue" << 1;
    QTest::newRow("1 motion") << 1 << "motoverwritevalue" << 1;
    QTest::newRow("2 normal") << 2 << "sensitivityvalue1" << 8;
    QTest::newRow("2 parking") << 2 << "sensitivityvalue2" << 7;
    QTest::newRow("3 timer") << 3 << "timeoffvalue" << 0;
    QTest::newRow("4 12V") << 4 << "batteryvalue1" << 0;
    QTest::newRow("5 24V") << 5 << "batteryvalue2" << 0;
    QTest::newRow("6 LED") << 6 << "securityvalue" << 0;
}

void TestOptionDialogs::defaults()
{
    QFETCH(int, dialog);
    QFETCH(QString, field);
    QFETCH(int, value);
    Dialog d = makeDialog(dialog);
    // Must come before the lookup: operator[] on a missing name would insert a null pointer, and
    // the next line would read through it.
    QVERIFY(d.fields.count(field));
    QCOMPARE(*d.fields[field], value);
    // A dialog that has just been built must not look confirmed, or its caller could take over
    // values nobody chose.
    QVERIFY(!d.dialog->applied);
}

// The button places follow from the size: OK ends 20 pixels from the right edge and 11 from the
// bottom. For 554 x 260 that is 554 - 20 - 61 = 473 and 260 - 11 - 28 = 221; for the low dialogs,
// 147 - 11 - 28 = 108. Cancel stands 65 pixels further left, which leaves a gap of 4.
void TestOptionDialogs::frame_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("ok");
    QTest::addColumn<QRect>("cancel");
    QTest::addColumn<QRect>("close");
    QTest::addColumn<QRect>("titleBox");

    const QRect wideTitle(55, 10, 250, 24);
    const QRect close(510, 13, 21, 19);
    QTest::newRow("0") << 0 << QString::fromUtf8("영상 조절") << QSize(554, 260) << QRect(473, 221, 61, 28)
                       << QRect(408, 221, 61, 28) << close << wideTitle;
    QTest::newRow("1") << 1 << QString::fromUtf8("영상 덮어 쓰기") << QSize(554, 260) << QRect(473, 221, 61, 28)
                       << QRect(408, 221, 61, 28) << close << wideTitle;
    QTest::newRow("2") << 2 << QString::fromUtf8("상세설정") << QSize(554, 260) << QRect(473, 221, 61, 28)
                       << QRect(408, 221, 61, 28) << close << wideTitle;
    QTest::newRow("3") << 3 << QString::fromUtf8("타이머 방전 전압 차단") << QSize(554, 147)
                       << QRect(473, 108, 61, 28) << QRect(408, 108, 61, 28) << close << wideTitle;
    QTest::newRow("4") << 4 << QString::fromUtf8("12V 방전 전압 차단") << QSize(554, 147) << QRect(473, 108, 61, 28)
                       << QRect(408, 108, 61, 28) << close << wideTitle;
    QTest::newRow("5") << 5 << QString::fromUtf8("24V 방전 전압 차단") << QSize(554, 147) << QRect(473, 108, 61, 28)
                       << QRect(408, 108, 61, 28) << close << wideTitle;
    // The narrow dialog keeps the same margins: 241 - 20 - 61 = 160 for OK, and 160 - 65 = 95 for
    // Cancel. Its title box is cut to 100 pixels so that it ends before the close button at 197.
    QTest::newRow("6") << 6 << QString::fromUtf8("시큐리티 LED") << QSize(241, 260) << QRect(160, 221, 61, 28)
                       << QRect(95, 221, 61, 28) << QRect(197, 13, 21, 19) << QRect(55, 10, 100, 24);
    // The close button sits one pixel further left than in the other wide dialogs, 509 and not
    // 510, and the title box is the narrow one despite the width.
    QTest::newRow("7") << 7 << QString::fromUtf8("경고") << QSize(554, 260) << QRect(473, 221, 61, 28)
                       << QRect(408, 221, 61, 28) << QRect(509, 13, 21, 19) << QRect(55, 10, 100, 24);
}

void TestOptionDialogs::frame()
{
    QFETCH(int, dialog);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QRect, ok);
    QFETCH(QRect, cancel);
    QFETCH(QRect, close);
    QFETCH(QRect, titleBox);

    // The same rectangles are expected in all three languages, so a longer translation must not
    // move or resize anything. The dialog is built anew after each switch, because the language
    // has to be set before its texts are made.
    for (const char* language : {"en", "ru", "kr"}) {
        setCurrentLanguage(QString::fromLatin1(language));
        Dialog d = makeDialog(dialog);
        OptionDialog& w = *d.dialog;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        // windowType() masks out the hint flags, so this holds beside the frameless hint checked
        // above.
        QCOMPARE(w.windowType(), Qt::Dialog);
        QVERIFY(w.windowTitle().isEmpty());
        QCOMPARE(w.size(), size);
        QCOMPARE(w.okButton()->geometry(), ok);
        QCOMPARE(w.cancelButton()->geometry(), cancel);
        QCOMPARE(w.closeButton()->geometry(), close);
        // The title is the Korean text exactly in Korean, and has none of it
        // in the other languages; the buttons follow the catalogue.
        if (QByteArray(language) == "kr")
            QCOMPARE(w.titleLabel()->text(), title);
        else
            QVERIFY2(!hasHangul(w.titleLabel()->text()), language);
        QCOMPARE(w.titleLabel()->geometry(), titleBox);
        // uiText looks the text up in the language set at the top of the loop, so the expected
        // value changes along with the dialog.
        QCOMPARE(w.okButton()->text(), uiText(23));
        QCOMPARE(w.cancelButton()->text(), uiText(24));
        QVERIFY(w.closeButton()->text().isEmpty());
    }
    setCurrentLanguage(QStringLiteral("kr"));
    // A fixed text this time: comparing with uiText alone would also pass if the catalogue itself
    // held the wrong word.
    QCOMPARE(makeDialog(dialog).dialog->okButton()->text(), QString::fromUtf8("확인"));
    setCurrentLanguage(QStringLiteral("en"));
}

void TestOptionDialogs::memoryWarningTexts()
{
    setCurrentLanguage(QStringLiteral("ru"));
    {
        WindowBtn7 ru(nullptr);
        // The message must keep its line break in translation, which also proves that it is not
        // empty.
        QVERIFY(!hasHangul(ru.messageLabel()->text()) && ru.messageLabel()->text().contains(QChar(u'\n')));
        QVERIFY(!hasHangul(ru.cautionLabel()->text()) && !ru.cautionLabel()->text().isEmpty());
    }
    setCurrentLanguage(QStringLiteral("kr"));
    WindowBtn7 w(nullptr);
    // This dialog only warns: it has no rows of options, so there is no mark to place.
    QCOMPARE(w.rowCount(), 0);
    // The comparison is exact, down to the line break and the space at the end of the text.
    QCOMPARE(w.messageLabel()->text(),
             QString::fromUtf8("메모리 파티션 타입 변경 후 SD 메모리 카드를 블랙박스에 삽입하여\n"
                               "전원을 연결하면 포맷이 자동 진행 됩니다. "));
    QCOMPARE(w.messageLabel()->geometry(), QRect(36, 84, 481, 39));
    QCOMPARE(w.cautionLabel()->text(), QString::fromUtf8("-주  의-\n포맷시 블랙박스에 저장 된 모든 데이터가 삭제 됩니다. "));
    QCOMPARE(w.cautionLabel()->geometry(), QRect(21, 155, 481, 39));
    // A style sheet takes effect when a widget is polished, at the latest on showing, so the
    // alignment can be read only after this.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The style sheet centres the message.
    QCOMPARE(w.messageLabel()->alignment(), Qt::AlignCenter);
    setCurrentLanguage(QStringLiteral("en"));
}

// `handed` is put into the field before the dialog is shown, `mark` is where its check mark must
// be at that moment, and `returned` is what the field must hold after the click and OK. Row -1
// stands for a field with no mark of its own, whose mark is not checked.
void TestOptionDialogs::choose_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("handed");
    QTest::addColumn<QRect>("mark");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("returned");

    const Qt::MouseButton L = Qt::LeftButton;
    const Qt::MouseButton R = Qt::RightButton;
    const Qt::MouseButton M = Qt::MiddleButton;

    // Video adjustment: values 1..7 for the scale -3..3.
    QTest::newRow("0 bright 4, click the bottom edge of box 3")
        << 0 << "brightvalue" << 0 << 4 << markAt(319, 118) << QPoint(259, 128) << L << 3;
    QTest::newRow("0 bright 4, one pixel below box 3")
        << 0 << "brightvalue" << 0 << 4 << markAt(319, 118) << QPoint(259, 129) << L << 4;
    // Box 7 is centred at 119 + 350 = 469, so x 479 is 10 pixels to the right and still inside.
    QTest::newRow("0 bright 1, right edge of box 7")
        << 0 << "brightvalue" << 0 << 1 << markAt(169, 118) << QPoint(479, 118) << L << 7;
    QTest::newRow("0 bright 6 marked at its own place") << 0 << "brightvalue" << 0 << 6 << markAt(419, 118)
                                                        << noClick << L << 6;
    // 0 is not on the scale 1 to 7. It borrows the seventh place for its mark, but the field is
    // not corrected to 7: without a click, OK hands back what came in.
    QTest::newRow("0 contrast 0 marked at the seventh place, kept")
        << 0 << "contrastvalue" << 1 << 0 << markAt(469, 201) << noClick << L << 0;
    // The right button chooses just like the left one. The point is 10 pixels left of and above
    // the centre of box 1, (169, 201).
    QTest::newRow("0 contrast 7, right button on box 1")
        << 0 << "contrastvalue" << 1 << 7 << markAt(469, 201) << QPoint(159, 191) << R << 1;
    // The click hits brightness box 1, on the row above, and must not reach the contrast value.
    QTest::newRow("0 contrast unchanged by a brightness click")
        << 0 << "contrastvalue" << 1 << 2 << markAt(219, 201) << QPoint(169, 118) << L << 2;
    // The click lands on brightness box 1, so the dialog does change a value, just not this one. 9
    // would show up if the dialog limited the field to 1 to 7.
    QTest::newRow("0 reversal handed back unchanged") << 0 << "reversalvalue" << -1 << 9 << QRect() << QPoint(169, 118)
                                                      << L << 9;
    QTest::newRow("0 sharpness handed back unchanged") << 0 << "sharpnessvalue" << -1 << -3 << QRect()
                                                       << QPoint(169, 201) << L << -3;

    // Video overwrite: 1 use, 0 do not use.
    QTest::newRow("1 event 0, click use") << 1 << "evtoverwritevalue" << 0 << 0 << QRect(390, 81, 14, 14)
                                          << QPoint(300, 76) << L << 1;
    // The rows are 49 pixels apart: marks at y 81, 130 and 179. A click at y 76 belongs to the
    // event row and leaves the manual one at 0.
    QTest::newRow("1 manual untouched by the event row") << 1 << "manuoverwritevalue" << 1 << 0
                                                         << QRect(390, 130, 14, 14) << QPoint(300, 76) << L << 0;
    QTest::newRow("1 manual 1, click do not use") << 1 << "manuoverwritevalue" << 1 << 1 << QRect(294, 130, 14, 14)
                                                  << QPoint(390, 150) << L << 0;
    // y 110 falls between the event mark, which ends at 94, and the manual mark, which starts at
    // 130; neither row may react.
    QTest::newRow("1 event between two rows") << 1 << "evtoverwritevalue" << 0 << 0 << QRect(390, 81, 14, 14)
                                              << QPoint(300, 110) << L << 0;
    // A value that is neither 0 nor 1 is shown as do not use, and still goes back as 5.
    QTest::newRow("1 motion 5 marked as do not use, kept") << 1 << "motoverwritevalue" << 2 << 5
                                                           << QRect(390, 179, 14, 14) << noClick << L << 5;
    QTest::newRow("1 motion, middle button on use") << 1 << "motoverwritevalue" << 2 << 0 << QRect(390, 179, 14, 14)
                                                    << QPoint(314, 204) << M << 1;

    // Shock detail: 1..10.
    QTest::newRow("2 normal 6, click 10") << 2 << "sensitivityvalue1" << 0 << 6 << markAt(305, 117)
                                          << QPoint(497, 117) << L << 10;
    // Here value v is centred at x = 17 + 48v: 5 gives 257, and 10 gives 497.
    QTest::newRow("2 parking 5") << 2 << "sensitivityvalue2" << 1 << 5 << markAt(257, 198) << noClick << L << 5;
    QTest::newRow("2 parking 3, right button on 1") << 2 << "sensitivityvalue2" << 1 << 3 << markAt(161, 198)
                                                    << QPoint(54, 188) << R << 1;
    // 11 is past the end, so the mark stays at the place of 10. The click at x 30 is left of box
    // 1, centred at 65, and changes nothing.
    QTest::newRow("2 normal 11 marked at 10, kept") << 2 << "sensitivityvalue1" << 0 << 11 << markAt(497, 117)
                                                    << QPoint(30, 117) << L << 11;
    // x 470 lies between the centres 449 and 497 and belongs to neither box.
    QTest::newRow("2 normal, gap between 9 and 10") << 2 << "sensitivityvalue1" << 0 << 9 << markAt(449, 117)
                                                    << QPoint(470, 117) << L << 9;

    // Discharge timer: 1..8 for 1 to 48 hours.
    QTest::newRow("3 timer 0 marked at 1hr, kept") << 3 << "timeoffvalue" << 0 << 0 << markAt(108, 90) << noClick << L
                                                   << 0;
    // Value v is centred at x = 56 + 52v, so 48hr, value 8, is at 472. The box reaches 25 pixels
    // above the mark's centre line, 90 - 25 = 65, since it takes in more than the mark.
    QTest::newRow("3 timer 3, top edge of 48hr") << 3 << "timeoffvalue" << 0 << 3 << markAt(212, 90)
                                                 << QPoint(482, 65) << L << 8;
    // Below the centre line the box reaches 15 pixels: y 105 still chooses 2hr, and the next row
    // shows that y 106 does not.
    QTest::newRow("3 timer 3, bottom edge of 2hr") << 3 << "timeoffvalue" << 0 << 3 << markAt(212, 90)
                                                   << QPoint(150, 105) << L << 2;
    QTest::newRow("3 timer 3, below 2hr") << 3 << "timeoffvalue" << 0 << 3 << markAt(212, 90) << QPoint(150, 106) << L
                                          << 3;

    // 12 V and 24 V cut-off.
    QTest::newRow("4 12V 121, click Off") << 4 << "batteryvalue1" << 0 << 121 << QRect(381, 84, 14, 14)
                                          << QPoint(58, 70) << L << 0;
    // Values are tenths of a volt, so 12.3V is returned as 123, and 0 means Off.
    QTest::newRow("4 12V 0, right button on 12.3V") << 4 << "batteryvalue1" << 0 << 0 << QRect(51, 84, 14, 14)
                                                    << QPoint(508, 105) << R << 123;
    // 240 is no choice of the 12 V dialog; it is marked at Off but kept, as the click at (90, 90)
    // hits no box.
    QTest::newRow("4 12V 240 marked at Off, kept") << 4 << "batteryvalue1" << 0 << 240 << QRect(51, 84, 14, 14)
                                                   << QPoint(90, 90) << L << 240;
    QTest::newRow("5 24V 241 marked at Off, kept") << 5 << "batteryvalue2" << 0 << 241 << QRect(51, 84, 14, 14)
                                                   << noClick << L << 241;
    QTest::newRow("5 24V 232, click 24.6V") << 5 << "batteryvalue2" << 0 << 232 << QRect(106, 84, 14, 14)
                                            << QPoint(498, 90) << L << 246;
    // 121 is a proper choice in dialog 4 and foreign to this one, so the two dialogs must not
    // share one list of values.
    QTest::newRow("5 24V 121 (a 12V value) marked at Off") << 5 << "batteryvalue2" << 0 << 121
                                                          << QRect(51, 84, 14, 14) << noClick << L << 121;

    // Security LED: 0..3 in a column.
    QTest::newRow("6 LED 2, corner of Mode3") << 6 << "securityvalue" << 0 << 2 << QRect(145, 149, 14, 14)
                                              << QPoint(160, 187) << L << 3;
    // The box is wider than the mark: the mark ends at x 158, a click at x 160 still chooses
    // Mode3, and x 161 is the first to miss.
    QTest::newRow("6 LED 2, one pixel right of Mode3") << 6 << "securityvalue" << 0 << 2 << QRect(145, 149, 14, 14)
                                                       << QPoint(161, 187) << L << 2;
    // The places are 28 pixels apart from Off at y 93, so Mode2 is at 149. A value without a place
    // is marked at y 68, which is no option's place, so it does not look like a choice.
    QTest::newRow("6 LED 9 marked above Off, right button on Off")
        << 6 << "securityvalue" << 0 << 9 << QRect(145, 68, 14, 14) << QPoint(120, 83) << R << 0;
    QTest::newRow("6 LED 0, middle button on Mode1") << 6 << "securityvalue" << 0 << 0 << QRect(145, 93, 14, 14)
                                                     << QPoint(140, 120) << M << 1;
}

// The mark is checked before the dialog is shown, since markRect works from the field's current
// value. Then comes the click, if there is one, and OK, after which the field itself must hold the
// result.
void TestOptionDialogs::choose()
{
    QFETCH(int, dialog);
    QFETCH(QString, field);
    QFETCH(int, row);
    QFETCH(int, handed);
    QFETCH(QRect, mark);
    QFETCH(QPoint, click);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, returned);

    Dialog d = makeDialog(dialog);
    QVERIFY(d.fields.count(field));
    // A reference into the dialog, so that a change made by the click is seen at the end without
    // another lookup.
    int& value = *d.fields[field];
    value = handed;
    if (row >= 0)
        QCOMPARE(d.dialog->markRect(row), mark);

    d.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
    if (click != noClick)
        QTest::mouseClick(d.dialog.get(), button, {}, click);
    // A click on an option changes the value but must not count as confirming it.
    QVERIFY(!d.dialog->applied);
    // Calls the slot directly to keep the mouse out of this step; closing() presses the real
    // button.
    d.dialog->OnSlotsOK();
    QVERIFY(d.dialog->applied);
    QCOMPARE(value, returned);
}

void TestOptionDialogs::clickOnTheBackgroundChangesNothing()
{
    // Stops at 6, because dialog 7 has no fields to compare.
    for (int n = 0; n <= 6; ++n) {
        Dialog d = makeDialog(n);
        // A copy of the values, as `fields` holds pointers and would show the state after the
        // clicks.
        std::map<QString, int> before;
        for (auto& [name, field] : d.fields)
            before[name] = *field;
        d.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
        // The title and the symbol at the top left are background.
        for (const QPoint p : {QPoint(60, 20), QPoint(20, 20), QPoint(5, d.dialog->height() - 5)})
            QTest::mouseClick(d.dialog.get(), Qt::LeftButton, {}, p);
        for (auto& [name, field] : d.fields)
            QCOMPARE(*field, before[name]);
    }
}

// Eight dialogs with four ways out each make 32 rows; only OK may leave the flag set.
void TestOptionDialogs::closing_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("applied");
    for (int n = 0; n <= 7; ++n) {
        QTest::addRow("%d OK", n) << n << "ok" << true;
        QTest::addRow("%d Cancel", n) << n << "cancel" << false;
        QTest::addRow("%d close button", n) << n << "close" << false;
        QTest::addRow("%d Escape", n) << n << "escape" << false;
    }
}

void TestOptionDialogs::closing()
{
    QFETCH(int, dialog);
    QFETCH(QString, way);
    QFETCH(bool, applied);

    Dialog d = makeDialog(dialog);
    OptionDialog* w = d.dialog.get();
    // A set flag must be cleared by every way out but OK.
    w->OnSlotsApply();
    // Makes sure the flag is really set; if it were not, finding it cleared later would prove
    // nothing.
    QVERIFY(w->applied);

    // exec() blocks, so the way out is queued first and runs inside exec's event loop. With `w` as
    // context, a timer still pending when the dialog is destroyed is dropped.
    QTimer::singleShot(0, w, [w, way] {
        if (way == "ok")
            QTest::mouseClick(w->okButton(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (way == "cancel")
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (way == "close")
            QTest::mouseClick(w->closeButton(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(w, Qt::Key_Escape);
    });
    // Ends a run the way under test failed to end.
    QTimer::singleShot(5000, w, [w] { w->done(99); });
    // If the dialog was closed by the second timer, the result is 99, which is neither Accepted
    // (1) nor Rejected (0), so the next check fails instead of the run hanging.
    const int result = w->exec();
    QCOMPARE(result, applied ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(w->applied, applied);
    QVERIFY(!w->isVisible());
}

// Compares pictures of the LED dialog that differ only in the value, which makes the check
// independent of how the background looks.
void TestOptionDialogs::markPainted()
{
    const QPixmap check(QStringLiteral(":/gfx_r/2012/check.png"));
    // With a null picture nothing would be drawn, and the comparison below could not tell a mark
    // from none.
    if (check.isNull())
        QSKIP("the check mark picture is not built in");
    WindowBtn6 w(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // grab() renders the dialog at once, so writing the field is enough and no paint event has to
    // be waited for.
    const auto grabWith = [&w](int value) {
        w.securityvalue = value;
        return w.grab().toImage();
    };
    // Mode3, Off, and the place of a value without a position of its own.
    const QRect offPlace(145, 93, 14, 14);
    // Each tuple holds the value under test, another value that moves the mark away, and the
    // places of both marks. For 3 and 0 these are y 177 and y 93.
    for (const auto& [value, other, place, otherPlace] :
         {std::tuple{3, 0, QRect(145, 177, 14, 14), offPlace}, std::tuple{0, 3, offPlace, QRect(145, 177, 14, 14)},
          std::tuple{9, 0, QRect(145, 68, 14, 14), offPlace}}) {
        const QImage marked = grabWith(value);
        // With the mark at the other place, this picture shows the plain background at `place`.
        const QImage unmarked = grabWith(other);
        // The mark is the check picture drawn over the background at its place, and nothing
        // else of the dialog depends on the value but the two marks.
        QImage expected = unmarked.copy(place);
        {
            // The inner block ends the painter before `expected` is compared.
            QPainter painter(&expected);
            painter.drawPixmap(QRect(QPoint(0, 0), place.size()), check);
        }
        // Guards the next line: if the check picture changed nothing here, a dialog that painted
        // no mark would pass as well.
        QVERIFY(expected != unmarked.copy(place));
        QCOMPARE(marked.copy(place), expected);

        // Takes its image by value, so blacking out the two places leaves the caller's picture
        // alone.
        const auto withoutMarks = [&](QImage image) {
            QPainter painter(&image);
            painter.fillRect(place, Qt::black);
            painter.fillRect(otherPlace, Qt::black);
            return image;
        };
        QCOMPARE(withoutMarks(marked), withoutMarks(unmarked));
    }
}

void TestOptionDialogs::textsLightOverTheSettingsWindow_data()
{
    QTest::addColumn<int>("dialog");
    for (int n = 0; n < 8; ++n)
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestOptionDialogs::textsLightOverTheSettingsWindow()
{
    // Over the real settings window, which sets its colours through its
    // palette: a dialog is a window of its own and inherits none of it.
    QFETCH(int, dialog);
    // Declared and installed ahead of the settings windows, so it is in place when they are built
    // and outlives them.
    FakeDrives drives;
    drives.install();
    for (const char* language : {"kr", "en", "ru"}) {
        setCurrentLanguage(QString::fromLatin1(language));
        ConfigWindow settings;
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        // Takes the dialog out of the temporary Dialog. It is declared after its parent `settings`
        // and so destroyed first, which keeps the parent from deleting it a second time.
        std::unique_ptr<OptionDialog> d = makeDialog(dialog, &settings).dialog;
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // Both pictures get the same size and pixel format, so they can be compared point by
        // point.
        const QImage shown = d->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage bare(shown.size(), QImage::Format_RGB32);
        bare.fill(Qt::black);
        {
            QPainter p(&bare);
            // Paints only the dialog's background picture, found by the dialog's number, so that
            // light parts of the artwork are not counted as text.
            p.drawPixmap(bare.rect(), QPixmap(QLatin1String(art::PicturePrefix) + art::DialogFrames[dialog].background));
        }
        // Pixels that are light in the dialog and not in its background picture.
        const auto lightPixels = [&](const QRect& box) {
            int n = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    // Light means that all three colours reach 150: (200, 200, 200) is light,
                    // (255, 255, 100) is not.
                    const auto light = [](QRgb c) { return qMin(qRed(c), qMin(qGreen(c), qBlue(c))) >= 150; };
                    // A text box may reach past the dialog, where pixel() must not be called; the
                    // test for being inside therefore comes first.
                    if (shown.rect().contains(x, y) && light(shown.pixel(x, y)) && !light(bare.pixel(x, y)))
                        ++n;
                }
            return n;
        };
        QList<QRect> boxes{d->titleLabel()->geometry()};
        for (const OptionDialog::Text& t : d->paintedTexts())
            boxes << t.box;
        // Only dialog 7 has a caution label, and it is a widget of its own, so its box is added by
        // hand.
        if (auto* warning = qobject_cast<WindowBtn7*>(d.get()))
            boxes << warning->cautionLabel()->geometry();
        for (const QRect& box : boxes) {
            const QString where = QStringLiteral("%1 box %2,%3").arg(language).arg(box.x()).arg(box.y());
            // Eight light pixels are enough to show that the text is there and readable in colour;
            // a failure names the language and the box, such as "kr box 55,10".
            QVERIFY2(lightPixels(box) >= 8, qPrintable(where));
        }
    }
    setCurrentLanguage(QStringLiteral("en"));
}

// Widgets need a full QApplication, which this main creates before the test object runs.
QTEST_MAIN(TestOptionDialogs)
#include "test_option_dialogs.moc"
