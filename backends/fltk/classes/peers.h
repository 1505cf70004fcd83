// The FLTK side of forms and controls while a form is shown.
#pragma once

#include <FL/Enumerations.H>

#include "platform/vcl.h"

class Fl_Widget;
class Fl_Window;

namespace fltk_vcl {

// The window of a shown form, and the look its controls take from the form.
struct FormPeer {
  Fl_Window* window = nullptr;  // owned; handed to Fl::delete_widget when the form hides
  Fl_Color color = FL_BACKGROUND_COLOR;
  Fl_Font font = FL_HELVETICA;
  Fl_Fontsize font_size = 11;
  std::string shown_caption;

  // Puts a control's new widget into the window, after the ones added before.
  void Adopt(Fl_Widget& widget) const;
};

// The widget of a shown control; each kind of control extends it with what it
// needs to tell whether the widget is up to date.
struct ControlPeer {
  virtual ~ControlPeer() = default;
  Fl_Widget* widget = nullptr;  // owned by the form's window while it is in it
};

// Where a control's widget goes: its place and size at the display's scale.
struct Place {
  int x, y, w, h;
};
Place ScaledPlace(const TControl& control);

// Makes the widget of a control being shown, at the control's scaled place and
// size, hands it to the peer and puts it into the form's window.
template <typename Widget>
Widget& AdoptNewWidget(const TControl& control, const FormPeer& form, ControlPeer& peer) {
  const Place place = ScaledPlace(control);
  auto* widget = new Widget(place.x, place.y, place.w, place.h);
  peer.widget = widget;
  form.Adopt(*widget);
  return *widget;
}

// Brings the properties every control shares (place, size, enabled, visible,
// hint) over to its widget, redrawing only what changed.
void UpdateCommonProperties(const TControl& control, Fl_Widget& widget);
// Whether Tab should stop at the control.
bool TakesTabFocus(const TControl& control);

}  // namespace fltk_vcl
