#pragma once

#include <QObject>

class OnScreenNote;
class PlaybackSession;

// The playing speed: a step up or down the list of speeds (0.25 to 8 times),
// or back to normal, said on screen. The choice holds for the clips that
// follow until the program ends. GUI thread only.
class PlayingSpeed : public QObject {
    Q_OBJECT
public:
    PlayingSpeed(PlaybackSession* session, OnScreenNote* note, QObject* parent = nullptr);

    // Steps up (positive) or down the list, stopping at its ends.
    void step(int steps);
    void reset();
    double rate() const { return current; }
    // Gives the clip just opened the speed chosen.
    void applyToOpenClip();

private:
    void apply(double rate);

    PlaybackSession* session;
    OnScreenNote* note;
    double current = 1.0;
};
