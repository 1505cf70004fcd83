// The main window as its design gives it: window properties and the control
// table, before the window is ever shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/fixtures.h"

namespace {

using main_window = WindowTest;

// One expected control. Rows are matched to the form's controls by index, so the table must follow
// creation order exactly. A tab order of -1 and a caption of "" are also what TabOrderOf and
// CaptionOf return for a control of another kind.
struct ControlRow {
  const char* name;
  int left, top, width, height;
  const char* caption;  // "" for controls without one
  bool enabled;
  int tab_order;  // -1: none
};

// In the order the design creates the controls.
const ControlRow kControlTable[] = {
    {"ImageCal", 642, 0, 640, 480, "", true, -1},
    {"Button1", 636, 516, 109, 31, "Open", true, 0},
    {"ComboBox1", 636, 486, 193, 21, "", true, 1},
    {"Button3", 930, 554, 115, 31, "Position Up", false, 2},
    {"Button4", 930, 516, 114, 29, "Position Down", false, 3},
    {"Button5", 750, 516, 115, 31, "Capture", false, 4},
    {"Button2", 636, 554, 109, 37, "Play", false, 5},
    {"Button6", 750, 554, 115, 37, "Pause", false, 6},
    {"Button7", 930, 600, 115, 31, "Device Close", false, 7},
};

// The cast works on a pointer, so a control that is not a TWinControl yields null instead of
// throwing, and the answer is -1. ImageCal is the one row that expects this.
int TabOrderOf(const TControl& control) {
  const auto* focusable = dynamic_cast<const TWinControl*>(&control);
  return focusable != nullptr ? focusable->TabOrder : -1;
}

// Asks TButton alone for a caption. ComboBox1 therefore gives "" even though it takes part in the
// tab order.
std::string CaptionOf(const TControl& control) {
  const auto* button = dynamic_cast<const TButton*>(&control);
  return button != nullptr ? button->Caption : "";
}

}  // namespace

TEST_F(main_window, window_properties) {
  EXPECT_EQ(form->Caption, "DirectShow Example");
  EXPECT_EQ(form->BorderStyle, bsSingle);
  // The width ends exactly at the right edge of ImageCal: 642 + 640 = 1282. Moving or widening the
  // image means changing this value too.
  EXPECT_EQ(form->ClientWidth, 1282);
  EXPECT_EQ(form->ClientHeight, 641);
  EXPECT_EQ(form->Position, poScreenCenter);
  EXPECT_EQ(form->Color, clBtnFace);
  EXPECT_EQ(form->Font.Name, "MS Sans Serif");
  EXPECT_EQ(form->Font.Height, -11);
  EXPECT_TRUE(form->DoubleBuffered);
  EXPECT_TRUE(form->OnCreate);
  EXPECT_TRUE(form->OnClose);
  EXPECT_EQ(application->MainForm(), form);
  EXPECT_FALSE(form->Showing());
  EXPECT_EQ(form->Handle(), 0u);
  EXPECT_EQ(HeldGraphFields(), "");
}

TEST_F(main_window, control_table) {
  const auto& controls = form->Controls();
  // Must stop the test on a mismatch: the loop runs over the form's controls and indexes the table
  // with the same number, so one extra control would read past the table's end, and a missing last
  // one would go unnoticed.
  ASSERT_EQ(controls.size(), std::size(kControlTable));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const TControl& control = *controls[i];
    const ControlRow& row = kControlTable[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(control.Name, row.name);
    EXPECT_EQ(control.Owner(), form);
    EXPECT_EQ(control.Left, row.left);
    EXPECT_EQ(control.Top, row.top);
    EXPECT_EQ(control.Width, row.width);
    EXPECT_EQ(control.Height, row.height);
    EXPECT_EQ(CaptionOf(control), row.caption);
    EXPECT_EQ(control.Enabled, row.enabled);
    EXPECT_TRUE(control.Visible);
    EXPECT_EQ(TabOrderOf(control), row.tab_order);
  }
}

TEST_F(main_window, fields_name_their_controls) {
  const std::pair<const TControl*, const char*> fields[] = {
      {form->ImageCal, "ImageCal"}, {form->Button1, "Button1"}, {form->ComboBox1, "ComboBox1"},
      {form->Button3, "Button3"},   {form->Button4, "Button4"}, {form->Button5, "Button5"},
      {form->Button2, "Button2"},   {form->Button6, "Button6"}, {form->Button7, "Button7"},
  };
  for (const auto& [control, name] : fields) {
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->Name, name);
  }
  for (const TButton* button : {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5,
                                form->Button6, form->Button7}) {
    EXPECT_TRUE(button->OnClick) << button->Name << " has no click handler";
  }
}

TEST_F(main_window, tab_order_runs_from_open_to_device_close) {
  std::vector<const TWinControl*> focusable;
  for (const auto& control : form->Controls()) {
    if (const auto* win = dynamic_cast<const TWinControl*>(control.get())) focusable.push_back(win);
  }
  // Sorting by TabOrder makes the result independent of creation order, which happens to be the
  // same today. The values must be distinct, since std::sort leaves the order of equal ones open.
  std::sort(focusable.begin(), focusable.end(),
            [](const TWinControl* a, const TWinControl* b) { return a->TabOrder < b->TabOrder; });
  std::vector<std::string> names;
  for (const TWinControl* control : focusable) {
    EXPECT_TRUE(control->TabStop) << control->Name;
    names.push_back(control->Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Button1", "ComboBox1", "Button3", "Button4", "Button5",
                                             "Button2", "Button6", "Button7"}));
}

TEST_F(main_window, image_pane_and_device_box) {
  const TImage& image = *form->ImageCal;
  EXPECT_EQ(image.Hint, "ImageCal");
  EXPECT_FALSE(image.ShowHint);
  EXPECT_TRUE(image.Stretch);
  EXPECT_EQ(image.Picture->Bitmap->Width(), 0) << "the pane starts empty";

  const TComboBox& box = *form->ComboBox1;
  EXPECT_EQ(box.Style, csDropDown);
  EXPECT_EQ(box.ItemHeight, 13);
  EXPECT_EQ(box.Items->Count(), 0);
  EXPECT_EQ(box.ItemIndex, -1);
}

TEST_F(main_window, no_control_covers_the_video_area) {
  for (const auto& control : form->Controls()) {
    // Being clear on one axis is enough. ImageCal at (642, 0) passes by its left edge; Button1 at
    // (636, 516) starts left of 640 but passes by its top. The area is the one where OpenDevice
    // places the video window, at 0, 0 with 640 x 480.
    const bool apart = control->Left >= 640 || control->Top >= 480;
    EXPECT_TRUE(apart) << control->Name << " overlaps the top-left 640 x 480";
  }
}
