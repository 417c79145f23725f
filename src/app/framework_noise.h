#pragma once

#include <QString>
#include <QtGlobal>

// What the toolkit and the web engine print at every start that tells a user
// nothing: the web engine's dump of its set-up (category
// "qt.webenginecontext", info), its note that the sandbox is off (which
// the program turns off on purpose when it runs as root) and the notes that
// there is no OpenGL (which the program goes without on purpose on a
// software OpenGL), and the note that a session without a runtime folder
// gets one in /tmp. Warnings and errors of every other kind are no noise.
bool isFrameworkNoise(QtMsgType type, const char* category, const QString& message);

// Unless QB731_DEBUG is set, keeps that noise (and the web engine's own
// internal log below fatal) out of the terminal; every other message goes to
// the handler that was there before. Call once, before the application object.
void quietFrameworkNoise();
