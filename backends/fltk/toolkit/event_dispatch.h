// Where FLTK's callbacks enter the program.
#pragma once

#include <functional>

#include "platform/vcl.h"

namespace fltk_vcl {

// Runs an event handler of the form, then brings the form's widgets up to date.
// An exception from either is shown with Application->ShowException (one that is
// not the library's Exception as an Exception with an empty message), and the
// event loop goes on.
void DispatchEvent(TForm& form, const std::function<void()>& handler);

}  // namespace fltk_vcl
