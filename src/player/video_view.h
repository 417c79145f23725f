#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>

class Player;
class RendererWidget;

// The widget one video channel is shown in: the channel `channel` of a
// player that someone else owns (the playback session). Its renderer
// surface is fitted to the view (narrowed and centred when the picture is
// relatively taller, letterboxed when it is relatively wider: a picture
// always keeps its proportions), zoomed from
// 1.0 to 4.0 in steps of 0.3 and, in pan mode, dragged. The view only
// shows: it opens nothing and changes no frame.
//
// Threads: GUI thread only.
class VideoView : public QLabel {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // What the view shows; a null player shows only the background. The
    // picture appears on the next fitVideo (or show, or resize).
    void setSource(Player* player, int channel);
    Player* sourcePlayer() const { return source; }
    int sourceChannel() const { return channel; }

    void setPictureSize(QSize size) { pictureSize = size; }
    QSize currentPictureSize() const { return pictureSize; }
    void setVideoShown(bool shown);
    // An inset (picture-in-picture) draws a thin border around its picture.
    void setInset(bool on);
    void setPanEnabled(bool enabled) { panEnabled = enabled; }

    void fitVideo();
    void zoomStep(int steps);
    // A zoom step that keeps the picture point under `anchor` (view pixels)
    // where it is, as a zoom by mouse wheel does.
    void zoomAt(int steps, QPointF anchor);
    bool panTo(int left, int top);

    float zoomFactor() const { return zoom; }
    RendererWidget* surface() const { return rendererSurface; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width / 2; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool showsVideo() const { return source && videoShown; }
    // The fitted rectangle; whether the view's own proportions match the
    // picture's (then zoom follows the view's size).
    QRect fittedRect(bool* viewShaped) const;
    // The channel this view keeps decoding while it shows it (see
    // Player::holdChannel); the player may go first, hence the guard.
    void hold(Player* player, int channel);
    void updateHold();

    static constexpr int ReferenceWidth = 640;
    static constexpr int ReferenceHeight = 360;

    float zoom = 1.0f;
    QSize pictureSize; // invalid until the main window sets it
    bool panEnabled = false;
    QPoint pressPos, lastPos;
    QPixmap background;
    bool backgroundOpaque = false;
    Player* source = nullptr;
    int channel = 0;
    bool videoShown = true;
    bool inset = false;
    RendererWidget* rendererSurface = nullptr;
    QPointer<Player> held;
    int heldChannel = 0;
};
