#include "settings/option_dialog.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui_text.h"
#include "widgets/hidpi_picture.h"
#include "widgets/icon_tool_button.h"
#include "widgets/interface_font.h"

const char* const OptionDialogTitleStyle =
    "color: rgb(220,220,220); font-family: \"Segoe UI\", Arial; font-size: 11pt;";
const QColor OptionDialogTextColour(220, 220, 220);

namespace {

QString picture(const char* name)
{
    return QLatin1String(art::PicturePrefix) + QLatin1String(name);
}

QRect toRect(const art::Box& box)
{
    return QRect(box.x, box.y, box.w, box.h);
}

} // namespace

OptionDialog::OptionDialog(QWidget* parent, const art::DialogFrame& frame, const QString& titleText)
    : QDialog(parent, Qt::FramelessWindowHint)
    , background(loadPicture(picture(frame.background)))
    , check(loadPicture(picture("check.png")))
{
    setFont(interfaceFont(8, QFont::Normal));
    setFixedSize(frame.size.w, frame.size.h);

    const auto makeButton = [this](const char* normal, const char* pressed, const char* hover,
                                   const art::Box& box) {
        auto* button = new IconToolButton(this, picture(normal), picture(pressed), picture(hover), picture(normal),
                                          box.w, box.h);
        button->setGeometry(toRect(box));
        button->show();
        return button;
    };
    okBtn = makeButton("OK1.png", "OK3.png", "OK2.png", frame.ok);
    okBtn->setText(uiText(23));
    connect(okBtn, &QToolButton::clicked, this, &OptionDialog::OnSlotsOK);
    cancelBtn = makeButton("cancel1.png", "cancel3.png", "cancel2.png", frame.cancel);
    cancelBtn->setText(uiText(24));
    connect(cancelBtn, &QToolButton::clicked, this, &OptionDialog::OnSlotsCancel);
    closeBtn = makeButton("exit_1.png", "exit_3.png", "exit_2.png", frame.close);
    connect(closeBtn, &QToolButton::clicked, this, &OptionDialog::OnSlotsCancel);

    titleLbl = new QLabel(titleText, this);
    titleLbl->setStyleSheet(QLatin1String(OptionDialogTitleStyle));
    titleLbl->setGeometry(toRect(frame.title));
}

QRect OptionDialog::markRect(int row) const
{
    const Row& r = rows.at(row);
    return toRect(r.art->markFor(*r.field));
}

void OptionDialog::OnSlotsOK()
{
    applied = true;
    accept();
}

void OptionDialog::OnSlotsCancel()
{
    applied = false;
    close();
}

void OptionDialog::OnSlotsApply()
{
    applied = true;
}

void OptionDialog::reject()
{
    // Escape and closing the window both come here: whatever ends a run without OK
    // must not leave the values looking confirmed.
    applied = false;
    QDialog::reject();
}

void OptionDialog::showEvent(QShowEvent* event)
{
    // QDialog places a dialog by a guessed window frame (10 by 40 pixels on
    // X11 before the frame is known); these have none, nor has their parent.
    if (QWidget* owner = parentWidget()) {
        const QRect over = owner->window()->geometry();
        move(over.x() + (over.width() - width()) / 2, over.y() + (over.height() - height()) / 2);
    }
    QDialog::showEvent(event);
}

void OptionDialog::addRow(int& field, const art::DialogRow& row)
{
    rows.push_back({&field, &row});
}

void OptionDialog::addText(const QRect& box, Qt::Alignment horizontal, const QString& text)
{
    texts.push_back({box, horizontal | Qt::AlignVCenter, text});
}

void OptionDialog::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    for (Row& row : rows)
        *row.field = row.art->valueAt(p.x(), p.y(), *row.field);
    update();
}

void OptionDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!background.isNull())
        painter.drawPixmap(rect(), background);
    // A dialog is a window of its own: it does not inherit the settings
    // window's palette, so the light grey is set here, not taken from it.
    painter.setPen(OptionDialogTextColour);
    painter.setFont(font());
    for (const Text& text : texts)
        painter.drawText(text.box, int(text.alignment), text.text);
    if (check.isNull())
        return;
    for (int row = 0; row < rowCount(); ++row)
        painter.drawPixmap(markRect(row), check);
}
