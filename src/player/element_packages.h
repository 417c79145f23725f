#pragma once

#include <QString>
#include <QStringList>

// Which Debian package brings a GStreamer element, so that a failure can tell
// the user what to install. Any thread.

// The package of `factory` ("x264enc" -> "gstreamer1.0-plugins-ugly"); empty
// for an element this program does not use.
QString packageOfElement(const char* factory);

// The elements of `factories` that the framework cannot make, each named with
// its package: "textoverlay (gstreamer1.0-x), x264enc (gstreamer1.0-plugins-ugly)".
// Empty when every one is there.
QString missingElements(const QList<const char*>& factories);
