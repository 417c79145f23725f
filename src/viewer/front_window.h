#pragma once

class QWidget;

// Brings a top-level window to the front when a second start of the same run
// mode asks for the focus: out of the minimised state, raised and activated.
// GUI thread only.
void bringToFront(QWidget* window);
