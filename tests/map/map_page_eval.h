#pragma once

#include "map/map_view.h"

#include <QCoreApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QWidget>
#include <QJsonObject>
#include <QTest>
#include <QVariant>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <memory>
#include <optional>

// Runs a script in the page and waits for its answer, a JSON value: an
// object, or an empty one when the page did not answer in time.
inline QJsonObject evalJson(QWebEnginePage* page, const QString& expression)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(expression),
                        [answer](const QVariant& v) { *answer = v; });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 10000))
        return QJsonObject();
    return QJsonDocument::fromJson(answer->value().toString().toUtf8()).object();
}

// Mouse events for the page's surface (the web view's focus proxy).
inline void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    // Real events carry their time; the page tells clicks and drags apart by it.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    e.setTimestamp(quint64(clock.elapsed()) + 1000000);
    QCoreApplication::sendEvent(w, &e);
    QTest::qWait(10);
}

// A drag from the middle of the map in eight steps; the press puts the
// focus into the page, as a real one does.
inline void dragMap(QWidget* surface, QPoint step)
{
    surface->setFocus(Qt::MouseFocusReason);
    // Apart in place and time from the last press: no double click.
    static int drags = 0;
    QTest::qWait(600);
    QPoint at(140 + 12 * (drags % 4), 90 + 8 * (drags % 3));
    ++drags;
    sendMouse(surface, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i)
        sendMouse(surface, QEvent::MouseMove, at += step, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Share of the picture's pixels that have the colour (within a small tolerance).
inline double shareOfColour(const QImage& image, const QColor& colour)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qint64 hits = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            hits += std::abs(qRed(p) - colour.red()) < 6 && std::abs(qGreen(p) - colour.green()) < 6
                && std::abs(qBlue(p) - colour.blue()) < 6;
        }
    return double(hits) / (img.width() * img.height());
}

// A map view at the page's size, shown, once its page has loaded; null when
// the load failed or did not end in time.
inline std::unique_ptr<MapView> loadedMapView()
{
    auto map = std::make_unique<MapView>();
    map->resize(320, 206);
    map->show();
    QSignalSpy loaded(map->webEngineView(), &QWebEngineView::loadFinished);
    if (!loaded.wait(20000) || !loaded.first().first().toBool())
        return nullptr;
    return map;
}
