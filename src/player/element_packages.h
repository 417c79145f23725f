#pragma once

#include <QString>
#include <QStringList>

// Which Debian package brings a GStreamer element, so that a failure can tell
// the user what to install. Any thread.

// The package of `factory` ("textoverlay" -> "gstreamer1.0-x"); empty
// for an element this program does not use.
QString packageOfElement(const char* factory);

// The elements of `factories` that the framework cannot make, each named with
// its package: "textoverlay (gstreamer1.0-x), appsrc (gstreamer1.0-plugins-base)".
// Empty when every one is there.
QString missingElements(const QList<const char*>& factories);
