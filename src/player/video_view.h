#pragma once

#include "player/frame_adjuster.h"
#include "player/sample_filter.h"

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QSize>

#include <memory>

class Clip;
class Player;
class RendererWidget;
class SampleHandler;

// The widget a clip's video is shown in. Its renderer surface is fitted to
// the view's height (narrowed and centred when the picture is relatively
// taller), zoomed from 1.0 to 4.0 in steps of 0.3 and, in pan mode, dragged.
// It also adjusts brightness and contrast of every frame of its player's
// clip on the way to the renderer.
//
// The main view's own player plays the clip; a second view given that
// player as its shared player shows the player's channel 1.
//
// Threads: GUI thread, except sampleReceived (streaming threads, see
// FrameAdjuster), which touches no widget.
class VideoView : public QLabel, public SampleFilter {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    bool loadClip(const Clip* clip);
    Player* player() const { return ownPlayer.get(); }
    void closeClip();

    void setAdjustment(int brightness, int contrast, int thirdValue);
    void setPictureSize(QSize size) { pictureSize = size; }
    void setSharedPlayer(Player* player) { sharedPlayer = player; }
    void setVideoShown(bool shown);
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

    void sampleReceived(int channel, double sampleTime, uint8_t* buffer, int length) override;

signals:
    void clicked();
    void doubleClicked();
    void fileOpened();
    void fileDropped(Clip* clip);
    void playingUpdated(bool playing);
    void clipStopped(const Clip* clip);
    void clipJustPaused();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The player and channel that zoom and pan act on.
    Player* targetPlayer() const;
    bool targetIsSecond() const;

    static constexpr int ReferenceWidth = 640;
    static constexpr int ReferenceHeight = 360;

    float zoom = 1.0f;
    QSize pictureSize; // invalid until the main window sets it
    bool panEnabled = false;
    QPoint pressPos, lastPos;
    QPixmap background;
    std::unique_ptr<Player> ownPlayer;
    int brightness = 0, thirdValue = 0, contrast = 100;
    Player* sharedPlayer = nullptr;
    bool videoShown[2] = {true, true};
    std::unique_ptr<SampleHandler> handlers[2];
    FrameAdjuster adjuster;
    RendererWidget* rendererSurface = nullptr;
};
