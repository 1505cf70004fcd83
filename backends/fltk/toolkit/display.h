// FLTK's connection to the X display.
#pragma once

namespace fltk_vcl {

// Connects FLTK to the display named by DISPLAY, once; throws Exception when
// there is none (FLTK itself would end the process instead). The connection
// stays open for the rest of the process: FLTK keeps fonts and graphics
// contexts for it.
void ConnectDisplay();
bool DisplayConnected();

// A length of a window's design as it is drawn: larger by the desktop's
// factor on a dense screen (backends/x11/desktop_scale.h), as it is on an
// ordinary one.
int ScaledLength(int length);

}  // namespace fltk_vcl
