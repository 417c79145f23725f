#pragma once

#include <QPixmap>
#include <QWidget>

// The sound level bar beside the volume button: levels 1 to 10 as marks,
// dragged with the mouse, applied to the process-wide sound volume. Disabled
// means muted. GUI thread only.
class WidgetVolume : public QWidget {
    Q_OBJECT
public:
    explicit WidgetVolume(QWidget* parent = nullptr);

    // Off: silence, the level is kept. On: the level (at least 1) again.
    void setSound(bool on);
    int level() const { return currentLevel; }
    // Sets the level (kept within 1 to 10) and applies it.
    void setLevel(int level);

    // Level to the 32-bit volume word, the same value on both channels.
    static quint32 volumeForLevel(int level);
    static int levelForVolume(quint32 volume);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    QPixmap barPicture;
    QPixmap levelPicture;
    int currentLevel = 9;
};
