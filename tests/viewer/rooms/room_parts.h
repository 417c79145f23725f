#pragma once

// What the tests of the viewer's rooms share: the real parts a room acts on
// (a playback session with a test clip open, the views, the note), made the
// way the window makes them, without the window.

#include "clips/clip.h"
#include "map/web_engine_environment.h"
#include "player/clip_paths.h"
#include "player/playback_session.h"
#include "player/player.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <gst/gst.h>

#include <memory>

// A test clip opened in a session as the viewer opens one.
struct OpenedClip {
    PlaybackSession session;
    std::unique_ptr<Clip> clip;

    bool open(const QString& name)
    {
        session.close();
        clip = std::make_unique<Clip>(QFileInfo(clipPath(name)));
        return session.open(clip.get());
    }
};

// main() of a room's test: the media framework and a widget application
// (set up for a map's web engine, as the viewer starts).
#define QB731_ROOM_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        prepareWebEngineEnvironment();                                                                                 \
        gst_init(&argc, &argv);                                                                                        \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
