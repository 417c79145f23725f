#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <vector>

#include "gfx/art_tables.h"

class IconToolButton;
class QLabel;

// Common frame of the small option dialogs of the settings window: a frameless modal
// dialog painted from one background picture, a fixed title, OK, Cancel and close
// buttons, and rows of choices that each mark the position of their current value.
//
// Calling contract: the settings window sets the public value fields, runs exec(), and
// copies the fields back only when `applied` is set afterwards. Values change only inside
// the dialog until then. GUI thread only.
class OptionDialog : public QDialog {
    Q_OBJECT
public:
    // Set by OK; cleared by Cancel, the close button, Escape and any other rejection.
    bool applied = false;

    // Where the mark of row `row` stands for its current value (dialog pixels).
    QRect markRect(int row) const;
    int rowCount() const { return static_cast<int>(rows.size()); }

    IconToolButton* okButton() const { return okBtn; }
    IconToolButton* cancelButton() const { return cancelBtn; }
    IconToolButton* closeButton() const { return closeBtn; }
    QLabel* titleLabel() const { return titleLbl; }

    // A text the dialog paints, in dialog pixels.
    struct Text {
        QRect box;
        Qt::Alignment alignment;
        QString text;
    };
    const std::vector<Text>& paintedTexts() const { return texts; }

public slots:
    void OnSlotsOK();
    void OnSlotsCancel();
    // Marks the values as applied without closing; no control of the dialogs uses it.
    void OnSlotsApply();

public:
    // Already a slot of QDialog; overridden, not declared again.
    void reject() override;

protected:
    OptionDialog(QWidget* parent, const art::DialogFrame& frame, const QString& titleText);

    // `field` must outlive the dialog's use of it: the subclasses pass their own members.
    void addRow(int& field, const art::DialogRow& row);
    void addText(const QRect& box, Qt::Alignment horizontal, const QString& text);

    // Any mouse button chooses: every row takes the value of the hit box under the point.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Centred over the settings window.
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        int* field;
        const art::DialogRow* art;
    };

    std::vector<Row> rows;
    std::vector<Text> texts;
    QPixmap background;
    QPixmap check;
    IconToolButton* okBtn = nullptr;
    IconToolButton* cancelBtn = nullptr;
    IconToolButton* closeBtn = nullptr;
    QLabel* titleLbl = nullptr;
};

// The style sheet of the dialogs' light title-like labels.
extern const char* const OptionDialogTitleStyle;
// The colour of the texts the dialogs paint: the settings window's light grey.
extern const QColor OptionDialogTextColour;
