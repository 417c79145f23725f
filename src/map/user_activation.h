#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWebEnginePage;

// Whether the user has just acted on a page's view: pressed a mouse button,
// a key or ended a touch on it. As browsers do, a page may leave for a link
// only right after such an act, and one act allows one link; a script on its
// own never can. GUI thread only.
class UserActivation : public QObject {
    Q_OBJECT
public:
    // How long an act allows a link, as long as browsers allow it.
    static constexpr int lifetimeMs = 5000;

    // Watches the input of the view that shows `page`.
    explicit UserActivation(QWebEnginePage* page);
    // True, once, within lifetimeMs of the user's last act on the view.
    bool consume();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWebEnginePage* page;
    QElapsedTimer since;
};
