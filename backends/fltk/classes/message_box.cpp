#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>

#include "backends/fltk/toolkit/display.h"
#include "backends/fltk/toolkit/literal_label.h"
#include "backends/fltk/toolkit/style.h"

using fltk_vcl::DisplayConnected;
using fltk_vcl::HangulFace;
using fltk_vcl::LiteralLabel;
using fltk_vcl::MapColor;
using fltk_vcl::ScaledLength;

namespace {

// The messages may be Korean.
constexpr Fl_Fontsize kMessageSize = 13;

constexpr int kMargin = 16;
constexpr int kLabelInset = 3;     // FLTK keeps a left- or right-aligned label this far from each side
constexpr int kLongestLine = 480;  // longer texts wrap
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;

void CloseDialog(Fl_Widget* widget, void*) {
  Fl_Window* dialog = widget->as_window() != nullptr ? widget->as_window() : widget->window();
  dialog->hide();
}

}  // namespace

int TApplication::MessageBox(const char* text, const char* caption, int) {
  const char* message = text != nullptr ? text : "";
  const char* title = caption != nullptr ? caption : "";
  if (!DisplayConnected()) {
    std::fprintf(stderr, "%s: %s\n", title, message);
    return IDOK;
  }

  // The box waits in the middle of an event handler: show the main window as
  // the handler has left it so far (a refilled device list, say) behind it.
  if (MainForm() != nullptr) MainForm()->UpdatePeers();

  // The box's sizes at the display's scale.
  const auto message_size = static_cast<Fl_Fontsize>(ScaledLength(kMessageSize));
  const int margin = ScaledLength(kMargin);
  const int label_inset = ScaledLength(kLabelInset);
  const int longest_line = ScaledLength(kLongestLine);
  const int button_width = ScaledLength(kButtonWidth);
  const int button_height = ScaledLength(kButtonHeight);
  int screen_x, screen_y, screen_w, screen_h;
  Fl::screen_xywh(screen_x, screen_y, screen_w, screen_h, 0);
  fl_font(HangulFace(), message_size);
  int text_w = longest_line;
  int text_h = 0;
  fl_measure(message, text_w, text_h, 0);
  // A word too long to wrap, or too many lines, is cut at the screen's edge.
  const int room_w = screen_w - 2 * margin;
  const int room_h = screen_h - 3 * margin - button_height;
  text_w = std::clamp(text_w, button_width, std::max(button_width, room_w));
  text_h = std::clamp(text_h, int{message_size}, std::max(int{message_size}, room_h));
  const int box_w = text_w + 2 * label_inset;
  const int width = box_w + 2 * margin;
  const int height = margin + text_h + margin + button_height + margin;

  Fl_Group::current(nullptr);
  Fl_Window dialog(width, height);
  dialog.copy_label(title);
  dialog.color(MapColor(clBtnFace));
  auto* label = new Fl_Box(margin, margin, box_w, text_h);
  label->labeltype(LiteralLabel());
  label->labelfont(HangulFace());
  label->labelsize(message_size);
  label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
  label->copy_label(message);
  auto* ok = new Fl_Button((width - button_width) / 2, height - margin - button_height, button_width,
                           button_height, "OK");
  ok->color(MapColor(clBtnFace));
  ok->labelfont(HangulFace());
  ok->labelsize(message_size);
  ok->shortcut(FL_Enter);
  ok->callback(CloseDialog);
  dialog.end();
  dialog.callback(CloseDialog);
  dialog.size_range(width, height, width, height);
  dialog.set_modal();

  dialog.position(screen_x + std::max(0, (screen_w - width) / 2),
                  screen_y + std::max(0, (screen_h - height) / 2));
  dialog.show();
  while (dialog.shown()) Fl::wait();
  return IDOK;
}
