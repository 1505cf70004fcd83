#include <FL/Fl.H>
#include <FL/Fl_Button.H>

#include "backends/fltk/classes/peers.h"
#include "backends/fltk/toolkit/event_dispatch.h"

using fltk_vcl::AdoptNewWidget;
using fltk_vcl::ControlPeer;
using fltk_vcl::DispatchEvent;
using fltk_vcl::FormPeer;
using fltk_vcl::TakesTabFocus;
using fltk_vcl::UpdateCommonProperties;

namespace {

struct ButtonPeer : ControlPeer {
  std::string shown_caption;
};

// A button that Enter presses as well as Space while it has the focus, as the
// library's buttons do. FLTK's own presses only on Space.
class ButtonWidget : public Fl_Button {
 public:
  using Fl_Button::Fl_Button;

  int handle(int event) override {
    const int key = Fl::event_key();
    const bool plain = (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0;
    if (event == FL_KEYBOARD && Fl::focus() == this && plain && (key == FL_Enter || key == FL_KP_Enter)) {
      simulate_key_action();  // drawn pressed for a moment, as Space does
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

void ButtonPressed(Fl_Widget*, void* data) {
  auto& button = *static_cast<TButton*>(data);
  DispatchEvent(*button.Owner(), [&button] { button.Click(); });
}

}  // namespace

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TButton::CreatePeer(FormPeer& form) {
  auto peer = std::make_unique<ButtonPeer>();
  auto& button = AdoptNewWidget<ButtonWidget>(*this, form, *peer);
  button.color(form.color);
  button.labelfont(form.font);
  button.labelsize(form.font_size);
  button.visible_focus(TakesTabFocus(*this));
  button.callback(ButtonPressed, this);
  peer_ = std::move(peer);
  UpdatePeer();
}

void TButton::UpdatePeer() {
  if (peer_ == nullptr) return;
  auto& peer = static_cast<ButtonPeer&>(*peer_);
  UpdateCommonProperties(*this, *peer.widget);
  if (peer.shown_caption != Caption) {
    // '&' marks the underlined letter, as in the captions of the library.
    peer.widget->copy_label(Caption.c_str());
    peer.widget->redraw();
    peer.shown_caption = Caption;
  }
}
