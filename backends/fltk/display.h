// FLTK's connection to the X display.
#pragma once

namespace fltk_vcl {

// Connects FLTK to the display named by DISPLAY, once; throws Exception when
// there is none (FLTK itself would end the process instead). The connection
// stays open for the rest of the process: FLTK keeps fonts and graphics
// contexts for it.
void ConnectDisplay();
bool DisplayConnected();

}  // namespace fltk_vcl
