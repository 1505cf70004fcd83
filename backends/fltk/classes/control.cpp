/*
 * Links each control to its FLTK widget through peer_. Properties flow one way, from control to
 * widget, and a setter runs only where the two differ, so updates can be repeated cheaply.
 * Positions and sizes are scaled to the display before they are compared.
 */
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <cstring>

#include "backends/fltk/classes/peers.h"
#include "backends/fltk/toolkit/display.h"

TControl::TControl(TForm* owner) : owner_(owner) {}

TControl::~TControl() { DestroyPeer(); }

void TControl::DestroyPeer() {
  if (peer_ == nullptr) return;
  Fl_Widget* widget = peer_->widget;
  if (widget != nullptr) {
    // Out of the window at once, so that the window never deletes it as well;
    // deleted later, because this may run inside the widget's own callback.
    if (widget->parent() != nullptr) widget->parent()->remove(widget);
    Fl::delete_widget(widget);
  }
  // The widget still exists here, its deletion only queued, so a peer's destructor can use it, as
  // the combo box's does to detach its list.
  peer_.reset();
}

namespace fltk_vcl {

void FormPeer::Adopt(Fl_Widget& widget) const { window->add(widget); }

// A TabOrder of -1 keeps a control out of the Tab sequence even with TabStop set.
bool TakesTabFocus(const TControl& control) {
  const auto* focusable = dynamic_cast<const TWinControl*>(&control);
  return focusable != nullptr && focusable->TabStop && focusable->TabOrder >= 0;
}

Place ScaledPlace(const TControl& control) {
  return {ScaledLength(control.Left), ScaledLength(control.Top), ScaledLength(control.Width),
          ScaledLength(control.Height)};
}

void UpdateCommonProperties(const TControl& control, Fl_Widget& widget) {
  const Place place = ScaledPlace(control);
  if (widget.x() != place.x || widget.y() != place.y || widget.w() != place.w || widget.h() != place.h) {
    // The whole window is redrawn, since the area the widget leaves must be repainted too.
    if (widget.window() != nullptr) widget.window()->damage(FL_DAMAGE_ALL);
    widget.resize(place.x, place.y, place.w, place.h);
  }
  if (control.Enabled && !widget.active()) widget.activate();
  if (!control.Enabled && widget.active()) widget.deactivate();
  if (control.Visible && !widget.visible()) widget.show();
  if (!control.Visible && widget.visible()) widget.hide();

  // Null stands for no hint, so hiding or emptying one clears the tooltip.
  const char* hint = control.ShowHint && !control.Hint.empty() ? control.Hint.c_str() : nullptr;
  const char* shown = widget.tooltip();
  const bool same = (hint == nullptr && shown == nullptr) ||
                    (hint != nullptr && shown != nullptr && std::strcmp(hint, shown) == 0);
  if (!same) widget.copy_tooltip(hint);
}

}  // namespace fltk_vcl
