#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <climits>

#include "backends/fltk/classes/form_window.h"
#include "backends/fltk/classes/peers.h"
#include "backends/fltk/toolkit/display.h"
#include "backends/fltk/toolkit/event_dispatch.h"
#include "backends/fltk/toolkit/style.h"

using fltk_vcl::ConnectDisplay;
using fltk_vcl::DispatchEvent;
using fltk_vcl::FontChoice;
using fltk_vcl::FormPeer;
using fltk_vcl::FormWindow;
using fltk_vcl::MapColor;
using fltk_vcl::MapFont;
using fltk_vcl::ScaledLength;

namespace {

// Where Tab takes a control: FLTK moves the focus through a window's widgets in
// the order they were added, so they are added in TabOrder, the others last.
int TabPosition(const TControl& control) {
  const auto* focusable = dynamic_cast<const TWinControl*>(&control);
  return focusable != nullptr && focusable->TabOrder >= 0 ? focusable->TabOrder : INT_MAX;
}

std::vector<TControl*> InTabOrder(const std::vector<std::unique_ptr<TControl>>& controls) {
  std::vector<TControl*> ordered;
  for (const auto& control : controls) ordered.push_back(control.get());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TControl* a, const TControl* b) { return TabPosition(*a) < TabPosition(*b); });
  return ordered;
}

// The window system asks the window to close.
void WindowClosing(Fl_Widget*, void* data) {
  // FLTK calls this for the Escape key as well; a form does not close on it.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto& form = *static_cast<TForm*>(data);
  DispatchEvent(form, [&form] { form.Close(); });
}

void Place(Fl_Window& window, TPosition position, int left, int top) {
  switch (position) {
    case poDesigned:
      window.position(left, top);
      break;
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter: {
      int screen_x, screen_y, screen_w, screen_h;
      Fl::screen_xywh(screen_x, screen_y, screen_w, screen_h, 0);
      window.position(screen_x + std::max(0, (screen_w - window.w()) / 2),
                      screen_y + std::max(0, (screen_h - window.h()) / 2));
      break;
    }
    case poDefault:
    case poDefaultPosOnly:
    case poDefaultSizeOnly:
      break;  // the window manager's choice
  }
}

}  // namespace

TForm::TForm(TObject*) {}

TForm::~TForm() { DestroyPeers(); }

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::Show() {
  if (peer_ != nullptr) {
    peer_->window->show();  // raises it
    return;
  }
  ConnectDisplay();

  const int width = std::max(1, ScaledLength(ClientWidth));
  const int height = std::max(1, ScaledLength(ClientHeight));
  const bool fixed_size = BorderStyle != bsSizeable && BorderStyle != bsSizeToolWin;
  Fl_Group::current(nullptr);
  Fl_Window* window =
      DoubleBuffered ? static_cast<Fl_Window*>(new FormWindow<Fl_Double_Window>(width, height, fixed_size))
                     : new FormWindow<Fl_Window>(width, height, fixed_size);
  window->end();
  peer_ = std::make_unique<FormPeer>();
  peer_->window = window;
  peer_->color = MapColor(Color);
  const FontChoice font = MapFont(Font);
  peer_->font = font.face;
  peer_->font_size = static_cast<Fl_Fontsize>(ScaledLength(font.size));
  peer_->shown_caption = Caption;
  window->copy_label(Caption.c_str());
  window->color(peer_->color);
  if (BorderStyle == bsNone) window->border(0);
  window->callback(WindowClosing, this);
  try {
    Place(*window, Position, ScaledLength(Left), ScaledLength(Top));
    for (TControl* control : InTabOrder(controls_)) control->CreatePeer(*peer_);
    window->show();
  } catch (...) {
    DestroyPeers();
    throw;
  }
  // The window exists on the server before anyone else uses its id.
  XSync(fl_display, False);
}

void TForm::Close() {
  TCloseAction action = caFree;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  DestroyPeers();
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

HWND TForm::Handle() const { return peer_ != nullptr ? fl_xid(peer_->window) : 0; }

void TForm::UpdatePeers() {
  if (peer_ == nullptr) return;
  if (peer_->shown_caption != Caption) {
    peer_->window->copy_label(Caption.c_str());
    peer_->shown_caption = Caption;
  }
  for (const auto& control : controls_) control->UpdatePeer();
}

void TForm::DestroyPeers() {
  if (peer_ == nullptr) return;
  for (const auto& control : controls_) control->DestroyPeer();
  // Hidden now, deleted later: this may run inside the window's own callback.
  Fl::delete_widget(peer_->window);
  peer_.reset();
}
