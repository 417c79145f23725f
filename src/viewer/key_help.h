#pragma once

#include <QWidget>

class KeyTable;

// The help overlay: every key of the window's key table with what it does,
// in the interface language, on a card in the middle of the window. It
// covers the whole window, so a click anywhere closes it; the table's own
// keys (F1, ?, Esc) toggle and close it.
// GUI thread only.
class KeyHelp : public QWidget {
    Q_OBJECT
public:
    KeyHelp(QWidget* window, const KeyTable& keys);

    // Covers the window, on top of every other child, and takes the texts
    // of the current language.
    void showOver();
    // What it lists, one "keys<tab>text" per row of the table.
    QStringList lines() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const KeyTable& keys;
};
