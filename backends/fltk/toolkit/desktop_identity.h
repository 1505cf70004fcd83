// How a desktop tells the program's windows from other programs': the window
// class, which a dock matches with the menu entry's StartupWMClass, and the
// icon the window carries.
#pragma once

namespace fltk_vcl {

// The class of the program's windows, as WM_CLASS's instance name; FLTK gives
// the class part the same name with a capital letter ("Capture-viewer").
inline constexpr const char* kWindowClass = "capture-viewer";

// Gives every window shown from now on that class and the program's icon.
void SetDesktopIdentity();

}  // namespace fltk_vcl
