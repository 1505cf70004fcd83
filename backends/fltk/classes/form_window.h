// The FLTK window of a shown form.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace fltk_vcl {

// A window whose client area keeps its size when fixed. The size hints ask the
// window manager for that; where no window manager enforces them (Xvfb, some
// tiling managers) a resize that reaches the window is undone.
template <class Base>
class FormWindow : public Base {
 public:
  FormWindow(int width, int height, bool fixed_size) : Base(width, height), fixed_size_(fixed_size) {
    Base::resizable(nullptr);  // controls keep their places whatever the size
    if (fixed_size_) {
      Base::size_range(width, height, width, height);
    } else {
      Base::size_range(1, 1);
    }
  }

  void resize(int x, int y, int width, int height) override {
    if (!fixed_size_ || (width == Base::w() && height == Base::h())) {
      Base::resize(x, y, width, height);
      return;
    }
    Base::resize(x, y, Base::w(), Base::h());
    if (Base::shown()) XResizeWindow(fl_display, fl_xid(this), Base::w(), Base::h());
  }

 private:
  bool fixed_size_;
};

}  // namespace fltk_vcl
