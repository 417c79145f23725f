#pragma once

#include <QAbstractButton>

// The small button by the progress bar that turns trip mode on and off:
// three clips joined into one bar, lit while trip mode is on. Drawn by
// code; checkable. GUI thread only.
class TripModeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TripModeButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered = false;
};
