// A label type that draws its text exactly as given. FLTK's normal labels read
// '&' as an underline mark and '@' as the start of a symbol; device names and
// messages are shown as they are.
#pragma once

#include <FL/Enumerations.H>

namespace fltk_vcl {

Fl_Labeltype LiteralLabel();

}  // namespace fltk_vcl
