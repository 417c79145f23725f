#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Clip;
class QDialog;
class QWidget;

// The offer to rescue a clip the camera could not finish: when the user
// picks a clip that will not open because it was cut short, a question
// with "Rescue a copy"; then where to save the copy, the rescue on a worker
// thread, and what came of it. The clip itself is never changed.
// GUI thread only.
class RescueOffer : public QObject {
    Q_OBJECT
public:
    using DialogRunner = std::function<int(QDialog&)>;
    RescueOffer(QWidget* window, DialogRunner runDialog, QObject* parent = nullptr);

    // The clip failed to open: true when it was cut short and the user was
    // offered the rescue (whatever they chose), false when it is no cut clip.
    bool offer(const Clip* clip);
    bool busy() const { return running; }

signals:
    // A rescue ended: the copy written (target) or not (empty), and the
    // line told to the user.
    void finished(const QString& target, const QString& told);

private:
    void start(const QString& clip, const QString& target);

    QWidget* window;
    DialogRunner runDialog;
    bool running = false;
};
