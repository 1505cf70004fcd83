#include "backends/fltk/toolkit/literal_label.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

namespace fltk_vcl {

namespace {

constexpr Fl_Labeltype kLiteralLabel = FL_FREE_LABELTYPE;

// Turns FLTK's '&' underlining off for one drawing or measuring call.
class NoShortcutMarks {
 public:
  NoShortcutMarks() : saved_(fl_draw_shortcut) { fl_draw_shortcut = 0; }
  ~NoShortcutMarks() { fl_draw_shortcut = saved_; }
  NoShortcutMarks(const NoShortcutMarks&) = delete;
  NoShortcutMarks& operator=(const NoShortcutMarks&) = delete;

 private:
  char saved_;
};

void DrawLiteral(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  NoShortcutMarks no_marks;
  fl_font(label->font, label->size);
  fl_color(label->color);
  fl_draw(label->value, x, y, w, h, align, nullptr, 0);
}

void MeasureLiteral(const Fl_Label* label, int& w, int& h) {
  NoShortcutMarks no_marks;
  fl_font(label->font, label->size);
  fl_measure(label->value, w, h, 0);
}

}  // namespace

Fl_Labeltype LiteralLabel() {
  static const bool registered = [] {
    Fl::set_labeltype(kLiteralLabel, DrawLiteral, MeasureLiteral);
    return true;
  }();
  (void)registered;
  return kLiteralLabel;
}

}  // namespace fltk_vcl
