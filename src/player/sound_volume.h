#pragma once

#include <QObject>

// The process-wide sound volume that every playing pipeline follows.
// Layout as the camera software has always used it: low 16 bits the left
// channel, high 16 bits the right, each 0..0xFFFF.
// GUI thread only; pipelines pick up changes through `changed`.
class SoundVolume : public QObject {
    Q_OBJECT
public:
    static SoundVolume& instance();

    quint32 value() const { return current; }
    void setValue(quint32 volume);

    // Linear gain 0.0..1.0 for one channel (0 left, 1 right).
    static double channelGain(quint32 volume, int channel);
    // The one gain a pipeline's `volume` element takes: the louder side, as
    // the wave-out volume is set with both sides equal in practice.
    static double gain(quint32 volume);

signals:
    void changed(quint32 volume);

private:
    SoundVolume() = default;
    quint32 current = 0xFFFFFFFFu;
};
