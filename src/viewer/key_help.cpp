#include "viewer/key_help.h"

#include "app/extra_text.h"
#include "viewer/key_table.h"
#include "widgets/interface_font.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kMargin = 28;
constexpr int kColumnGap = 36;
constexpr int kKeyTextGap = 16;
const QColor kShade(0, 0, 0, 220);
const QColor kKeyColour(255, 196, 64); // the accent of the picture set
const QColor kTextColour(220, 220, 220);
}

KeyHelp::KeyHelp(QWidget* window, const KeyTable& keys)
    : QWidget(window)
    , keys(keys)
{
    setObjectName(QStringLiteral("keyHelp"));
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void KeyHelp::showOver()
{
    setGeometry(parentWidget()->rect());
    raise();
    show();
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

void KeyHelp::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    hide();
}

void KeyHelp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kShade);

    const QFont titleFont = interfaceFont(14, QFont::DemiBold);
    const QFont keyFont = interfaceFont(10, QFont::DemiBold);
    const QFont textFont = interfaceFont(10, QFont::Normal);
    const QFontMetrics titleMetrics(titleFont), keyMetrics(keyFont), textMetrics(textFont);

    p.setFont(titleFont);
    p.setPen(kTextColour);
    p.drawText(QRect(0, kMargin / 2, width(), titleMetrics.height() + kMargin / 2), Qt::AlignCenter,
               extraText(ExtraText::KeyHelpTitle));

    QList<QStringList> lines;
    int keyWidth = 0, textWidth = 0;
    for (const QString& line : this->lines()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        keyWidth = qMax(keyWidth, keyMetrics.horizontalAdvance(parts[0]));
        textWidth = qMax(textWidth, textMetrics.horizontalAdvance(parts[1]));
        lines << parts;
    }

    // As many columns as the rows need to fit the height, centred.
    const int lineHeight = qMax(keyMetrics.height(), textMetrics.height()) + 5;
    const int top = kMargin + titleMetrics.height() + kMargin / 2;
    const int perColumn = qMax(1, (height() - top - kMargin) / lineHeight);
    const int columns = (int(lines.size()) + perColumn - 1) / perColumn;
    const int rowsInColumn = columns > 0 ? (int(lines.size()) + columns - 1) / columns : 0;
    const int columnWidth = keyWidth + kKeyTextGap + textWidth;
    const int totalWidth = columns * columnWidth + (columns - 1) * kColumnGap;
    const int left = qMax(kMargin, (width() - totalWidth) / 2);
    for (int i = 0; i < lines.size(); ++i) {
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
