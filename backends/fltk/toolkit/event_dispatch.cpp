#include "backends/fltk/toolkit/event_dispatch.h"

#include <cstdio>

namespace fltk_vcl {

namespace {

// Nothing may leave an FLTK callback by an exception, not even from the display
// of one.
void Show(const Exception& error) {
  try {
    if (Application != nullptr) {
      Application->ShowException(error);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "error: %s\n", error.Message().c_str());
}

// Shows the exception being handled by the enclosing catch block.
void ShowCurrentException() {
  try {
    throw;
  } catch (const Exception& error) {
    Show(error);
  } catch (...) {
    Show(Exception(""));
  }
}

}  // namespace

void DispatchEvent(TForm& form, const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowCurrentException();
  }
  try {
    form.UpdatePeers();
  } catch (...) {
    ShowCurrentException();
  }
}

}  // namespace fltk_vcl
