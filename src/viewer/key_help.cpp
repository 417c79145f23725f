/*
 * Paints the key list as a card over the window. The rows are read from the key table at every
 * paint, as key names and help text joined by a tab, so a repaint is enough to pick up another
 * language. Painting first measures the texts, then derives columns and card size from the widest
 * ones, and draws last. The mouse handlers keep both halves of a click from the window underneath.
 */
#include "viewer/key_help.h"

#include "app/extra_text.h"
#include "viewer/key_table.h"
#include "widgets/interface_font.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kOuter = 12;   // least room between the card and the window's edge
constexpr int kMargin = 24;  // inside the card
constexpr int kColumnGap = 36;
constexpr int kKeyTextGap = 14;
const QColor kCardColour(14, 14, 14);
const QColor kBorderColour(62, 62, 59); // the clip list's border
const QColor kKeyColour(38, 160, 218); // the accent colour of the picture set
const QColor kTextColour(220, 220, 220);
}

// Keeps only a reference, so the table must exist for as long as the overlay can list or paint it.
KeyHelp::KeyHelp(QWidget* window, const KeyTable& keys)
    : QWidget(window)
    , keys(keys)
{
    setObjectName(QStringLiteral("keyHelp"));
    setAttribute(Qt::WA_NoSystemBackground);
    // An explicit hide keeps the overlay from appearing together with its parent.
    hide();
}

void KeyHelp::showOver()
{
    setGeometry(parentWidget()->rect());
    raise();
    show();
    // Needed when the overlay is already visible, since show() then does nothing.
    update();
}

QStringList KeyHelp::lines() const
{
    QStringList out;
    for (const KeyRow& row : keys.rows())
        out << keyNames(row) + QLatin1Char('\t') + extraText(row.help);
    return out;
}

void KeyHelp::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

// Closes on release, not on press, so the whole click ends here; the window would take a release
// in full screen as the sign to leave it.
void KeyHelp::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    hide();
}

void KeyHelp::paintEvent(QPaintEvent*)
{
    const QFont titleFont = interfaceFont(14, QFont::DemiBold);
    const QFont keyFont = interfaceFont(10, QFont::DemiBold);
    const QFont textFont = interfaceFont(10, QFont::Normal);
    const QFontMetrics titleMetrics(titleFont), keyMetrics(keyFont), textMetrics(textFont);

    QList<QStringList> lines;
    int keyWidth = 0, textWidth = 0;
    for (const QString& line : this->lines()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        keyWidth = qMax(keyWidth, keyMetrics.horizontalAdvance(parts[0]));
        textWidth = qMax(textWidth, textMetrics.horizontalAdvance(parts[1]));
        lines << parts;
    }

    // Two columns, more when the rows need them to fit the height.
    const int lineHeight = qMax(keyMetrics.height(), textMetrics.height()) + 5;
    const int titleHeight = titleMetrics.height() + kMargin / 2;
    const int room = height() - 2 * kOuter - 2 * kMargin - titleHeight;
    // At least 1, so a very low window causes no division by zero below.
    const int perColumn = qMax(1, room / lineHeight);
    const int columns = qMax(int(lines.size()) > 1 ? 2 : 1, (int(lines.size()) + perColumn - 1) / perColumn);
    const int rowsInColumn = (int(lines.size()) + columns - 1) / columns;
    const int columnWidth = keyWidth + kKeyTextGap + textWidth;
    const int contentWidth = columns * columnWidth + (columns - 1) * kColumnGap;
    const QSize card(contentWidth + 2 * kMargin, titleHeight + rowsInColumn * lineHeight + 2 * kMargin);
    // Centred, but the top never goes above the outer margin, so the title stays in view when the
    // card is too tall.
    const QRect cardRect(QPoint((width() - card.width()) / 2, qMax(kOuter, (height() - card.height()) / 2)), card);

    // An opaque card: over the map's web view a translucent shade would not
    // show (the view is composed apart from the other widgets).
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(kBorderColour);
    p.setBrush(kCardColour);
    // The half-pixel inset puts the one-pixel border on pixel centres, which keeps its straight
    // edges sharp under antialiasing.
    p.drawRoundedRect(QRectF(cardRect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    p.setFont(titleFont);
    p.setPen(kTextColour);
    p.drawText(QRect(cardRect.left(), cardRect.top() + kMargin / 2, cardRect.width(), titleHeight), Qt::AlignCenter,
               extraText(ExtraText::KeyHelpTitle));
    const int top = cardRect.top() + kMargin + titleHeight;
    const int left = cardRect.left() + kMargin;
    for (int i = 0; i < lines.size(); ++i) {
        // Fills column by column: with 17 rows in a column, entry 20 lands in column 1, row 3.
        const int x = left + (i / rowsInColumn) * (columnWidth + kColumnGap);
        const int y = top + (i % rowsInColumn) * lineHeight;
        p.setFont(keyFont);
        p.setPen(kKeyColour);
        p.drawText(QRect(x, y, keyWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter, lines[i][0]);
        p.setFont(textFont);
        p.setPen(kTextColour);
        p.drawText(QRect(x + keyWidth + kKeyTextGap, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   lines[i][1]);
    }
}
