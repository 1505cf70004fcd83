// FLTK's connection to the X display.
#pragma once

namespace fltk_vcl {

// Connects FLTK to the display named by DISPLAY, once; throws Exception when
// there is none (FLTK itself would end the process instead). The connection
// stays open for the rest of the process: FLTK keeps fonts and graphics
// contexts for it.
void ConnectDisplay();
bool DisplayConnected();

// The factor by which windows are drawn larger than their design on a dense
// screen (backends/x11/desktop_scale.h); 1 on an ordinary one.
double DisplayScale();
// A length of the design at that factor.
int ScaledLength(int length);

}  // namespace fltk_vcl
