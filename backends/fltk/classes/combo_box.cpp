#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>

#include <vector>

#include "backends/fltk/classes/peers.h"
#include "backends/fltk/toolkit/display.h"
#include "backends/fltk/toolkit/event_dispatch.h"
#include "backends/fltk/toolkit/list_entry.h"
#include "backends/fltk/toolkit/literal_label.h"
#include "backends/fltk/toolkit/style.h"

using fltk_vcl::AdoptNewWidget;
using fltk_vcl::ControlPeer;
using fltk_vcl::DispatchEvent;
using fltk_vcl::FaceFor;
using fltk_vcl::FormPeer;
using fltk_vcl::ListEntryText;
using fltk_vcl::LiteralLabel;
using fltk_vcl::ScaledLength;
using fltk_vcl::TakesTabFocus;
using fltk_vcl::UpdateCommonProperties;

namespace {

std::vector<std::string> ItemsOf(const TStrings& items) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(items.Count()));
  for (int i = 0; i < items.Count(); ++i) texts.push_back(items[i]);
  return texts;
}

// A combo box whose list Alt+Down or F4 opens from the edit field, as the
// library's combo boxes do; FLTK's opens only with the mouse. An empty list
// does not open.
class ComboBoxWidget : public Fl_Input_Choice {
 public:
  ComboBoxWidget(int x, int y, int width, int height) : Fl_Input_Choice(x, y, width, height) { Layout(); }

  void resize(int x, int y, int width, int height) override {
    Fl_Input_Choice::resize(x, y, width, height);
    Layout();
  }

  int handle(int event) override {
    if (event == FL_KEYBOARD && OpensList() && Fl::focus() == input()) {
      const Fl_Menu_Item* entries = menubutton()->menu();
      if (entries != nullptr && entries->text != nullptr) menubutton()->popup();
      return 1;
    }
    return Fl_Input_Choice::handle(event);
  }

 private:
  // FLTK's drop-down button is 20 pixels wide at any scale: it and the edit
  // field beside it are laid out again at the display's.
  void Layout() {
    const int button = ScaledLength(kDropDownWidth);
    if (button == kDropDownWidth) return;
    const int inner_x = x() + Fl::box_dx(box());
    const int inner_y = y() + Fl::box_dy(box());
    const int inner_h = h() - Fl::box_dh(box());
    input()->resize(inner_x, inner_y, w() - Fl::box_dw(box()) - button, inner_h);
    menubutton()->resize(x() + w() - Fl::box_dx(box()) - button, inner_y, button, inner_h);
  }

  static constexpr int kDropDownWidth = 20;

  static bool OpensList() {
    const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
    const int key = Fl::event_key();
    return (key == FL_Down && modifiers == FL_ALT) || (key == FL_F + 4 && modifiers == 0);
  }
};

struct ComboBoxPeer : ControlPeer {
  Fl_Input_Choice* choice = nullptr;
  Fl_Font sans_face = FL_HELVETICA;  // the form's face, for texts it can draw
  std::vector<std::string> shown_items;
  int shown_index = -1;
  // The drop-down list: FLTK keeps pointers to these, so they live as long as
  // the peer, and the list is detached before they go.
  std::vector<std::string> entries;
  std::vector<Fl_Menu_Item> menu;

  ~ComboBoxPeer() override {
    if (choice != nullptr) choice->menubutton()->menu(nullptr);
  }

  void ShowItems(std::vector<std::string> items, Fl_Font font, Fl_Fontsize size) {
    choice->menubutton()->menu(nullptr);
    shown_items = std::move(items);
    entries.clear();
    menu.clear();
    if (shown_items.empty()) return;
    for (const std::string& item : shown_items) entries.push_back(ListEntryText(item));
    for (const std::string& entry : entries) {
      Fl_Menu_Item item{};
      item.text = entry.c_str();
      item.labeltype_ = LiteralLabel();
      item.labelfont_ = FaceFor(entry, font);
      item.labelsize_ = size;
      menu.push_back(item);
    }
    menu.push_back(Fl_Menu_Item{});  // the end of the list
    choice->menubutton()->menu(menu.data());
  }
};

// The user chose an entry of the list.
void EntryChosen(Fl_Widget* widget, void* data) {
  auto& box = *static_cast<TComboBox*>(data);
  const int chosen = static_cast<Fl_Menu_Button*>(widget)->value();
  DispatchEvent(*box.Owner(), [&box, chosen] { box.ItemIndex = chosen; });
}

}  // namespace

void TComboBox::CreatePeer(FormPeer& form) {
  auto peer = std::make_unique<ComboBoxPeer>();
  auto& choice = AdoptNewWidget<ComboBoxWidget>(*this, form, *peer);
  peer->choice = &choice;
  choice.color(FL_BACKGROUND2_COLOR);
  peer->sans_face = form.font;
  choice.textfont(form.font);
  choice.textsize(form.font_size);
  choice.menubutton()->color(form.color);
  choice.menubutton()->textfont(form.font);
  choice.menubutton()->textsize(form.font_size);
  choice.menubutton()->callback(EntryChosen, this);
  // The edit field is where Tab stops; the list opens with the mouse, or
  // with Alt+Down or F4 from the edit field.
  choice.input()->visible_focus(TakesTabFocus(*this));
  choice.menubutton()->clear_visible_focus();
  peer_ = std::move(peer);
  UpdatePeer();
}

void TComboBox::UpdatePeer() {
  if (peer_ == nullptr) return;
  auto& peer = static_cast<ComboBoxPeer&>(*peer_);
  UpdateCommonProperties(*this, *peer.choice);
  std::vector<std::string> items = ItemsOf(*Items);
  const bool items_changed = items != peer.shown_items;
  if (items_changed) peer.ShowItems(std::move(items), peer.sans_face, peer.choice->textsize());
  if (items_changed || ItemIndex != peer.shown_index) {
    // Text the user typed stays until the program changes the list or the choice.
    const bool chosen = ItemIndex >= 0 && ItemIndex < Items->Count();
    const std::string& text = chosen ? (*Items)[ItemIndex] : std::string();
    peer.choice->textfont(FaceFor(text, peer.sans_face));
    peer.choice->value(text.c_str());
    // FLTK leaves the cursor after the text and scrolls to it: a name wider
    // than the field would show its end. Show its beginning, as it is read.
    peer.choice->input()->position(0);
    if (chosen) peer.choice->menubutton()->value(ItemIndex);
    peer.shown_index = ItemIndex;
  }
}
