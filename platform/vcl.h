// The component library: application, form, controls, bitmaps, exceptions.
//
// Controls keep their state as plain values, so a window can be built and
// inspected without a display; the widgets that show them exist only while the
// form is shown, and are brought up to date after every event the form handles
// (a click handler that sets `Enabled` is seen on screen when it returns).
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "platform/zeroed_allocator.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

// The library's exception. Raised for misuse (a scan line out of range, a list
// index out of bounds) and shown by TApplication::ShowException.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

// Colours are 0x00BBGGRR, or a system colour with the top byte 0xFF.
using TColor = std::uint32_t;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels
};

class TStrings {
 public:
  void Clear() { items_.clear(); }
  // Appends an entry and gives its index.
  int Add(std::string_view text) {
    items_.emplace_back(text);
    return static_cast<int>(items_.size()) - 1;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  // Throws Exception for an index out of bounds.
  const std::string& operator[](int index) const;

 private:
  std::vector<std::string> items_;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// A device-independent bitmap. With pf24bit each scan line holds Width pixels
// of three bytes, blue, green, red, and scan line 0 is the top row.
class TBitmap : public TObject {
 public:
  TPixelFormat PixelFormat() const { return pixel_format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the format or a size keeps no pixels: the bitmap becomes black.
  void SetPixelFormat(TPixelFormat format);
  void SetWidth(int width);
  void SetHeight(int height);

  // The bytes of row `row`, valid until the format or a size changes. Throws
  // Exception("Scan line index out of range") for a row outside 0..Height-1,
  // and for a bitmap that is not pf24bit.
  BYTE* ScanLine(int row);
  // The same bytes for reading; leaves Revision as it is.
  const BYTE* ScanLine(int row) const;
  // Bytes from one scan line to the next (Width * 3 rounded up to 4).
  int Stride() const;

  // Becomes a copy of source (format, size, pixels); null makes it empty.
  void Assign(const TBitmap* source);

  // Changes whenever the pixels may have changed, for whoever displays them.
  std::uint64_t Revision() const { return revision_; }

 private:
  // Becomes a black bitmap of that format and size; unchanged if that fails.
  void Reallocate(TPixelFormat format, int width, int height);

  TPixelFormat pixel_format_ = pfDevice;
  int width_ = 0;
  int height_ = 0;
  // Zero pages until written: a bitmap that is made but not yet drawn into
  // takes no resident memory.
  std::vector<BYTE, ZeroedAllocator<BYTE>> pixels_;
  std::uint64_t revision_ = 0;
};

class TPicture : public TObject {
 public:
  std::unique_ptr<TBitmap> Bitmap = std::make_unique<TBitmap>();
};

class TForm;
// What the toolkit keeps of a shown form and its controls (the FLTK backend's).
namespace fltk_vcl {
struct ControlPeer;  // the widget behind a control while its form is shown
struct FormPeer;     // the window behind a form while it is shown
}  // namespace fltk_vcl

class TControl : public TObject {
 public:
  explicit TControl(TForm* owner);
  ~TControl() override;

  TForm* Owner() const { return owner_; }

  std::string Name;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Enabled = true;
  bool Visible = true;
  std::string Hint;
  bool ShowHint = false;

  // Creates the widget inside the shown form, and brings it up to date.
  virtual void CreatePeer(fltk_vcl::FormPeer& form) = 0;
  virtual void UpdatePeer() = 0;
  void DestroyPeer();

 protected:
  std::unique_ptr<fltk_vcl::ControlPeer> peer_;

 private:
  TForm* owner_;
};

// A control that takes the keyboard focus, in TabOrder.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  int TabOrder = -1;  // -1: not in the tab order
  bool TabStop = true;
};

class TButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  std::string Caption;
  TNotifyEvent OnClick;
  // What a click on the button does: runs OnClick.
  void Click();

  void CreatePeer(fltk_vcl::FormPeer& form) override;
  void UpdatePeer() override;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// An edit field with a drop-down list. Setting ItemIndex shows that entry in the
// edit field; the user's choice in the list sets ItemIndex.
class TComboBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  std::unique_ptr<TStrings> Items = std::make_unique<TStrings>();
  int ItemIndex = -1;  // -1: nothing selected
  int ItemHeight = 13;
  TComboBoxStyle Style = csDropDown;

  void CreatePeer(fltk_vcl::FormPeer& form) override;
  void UpdatePeer() override;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  std::unique_ptr<TPicture> Picture = std::make_unique<TPicture>();
  bool Stretch = false;  // scale the picture to the control's size

  void CreatePeer(fltk_vcl::FormPeer& form) override;
  void UpdatePeer() override;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

// A window message as a form's WndProc gets it.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

class TForm : public TObject {
 public:
  explicit TForm(TObject* owner);
  ~TForm() override;

  // A message posted to the form's window (PostMessage); the form handles none.
  virtual void WndProc(TMessage& message) { message.Result = 0; }

  std::string Caption;
  TFormBorderStyle BorderStyle = bsSizeable;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TPosition Position = poDesigned;
  int Left = 0;
  int Top = 0;
  TColor Color = clBtnFace;
  TFont Font;
  bool DoubleBuffered = false;
  TNotifyEvent OnCreate;
  TCloseEvent OnClose;

  // Makes a control owned by this form; controls are kept in creation order.
  template <class Control>
  Control* Add(std::string name) {
    auto control = std::make_unique<Control>(this);
    control->Name = std::move(name);
    Control* made = control.get();
    controls_.push_back(std::move(control));
    return made;
  }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }

  // Runs OnCreate; the application calls it once the form is constructed.
  void DoCreate();
  // Shows the form in its own window; needs a display (throws Exception without).
  void Show();
  bool Showing() const { return peer_ != nullptr; }
  // Runs OnClose and, unless the action is caNone, hides the form; closing the
  // main form ends TApplication::Run.
  void Close();
  // The window system's id of the shown window; 0 while the form is not shown.
  HWND Handle() const;
  // Brings every shown control up to date with its values.
  void UpdatePeers();

 private:
  // Removes the window and every control's widget; the form stays as it is.
  void DestroyPeers();

  std::vector<std::unique_ptr<TControl>> controls_;
  std::unique_ptr<fltk_vcl::FormPeer> peer_;
};

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication() override;

  // Connects to the display; throws Exception when there is none.
  void Initialize();
  // Constructs the form (owned by the application), runs its OnCreate, and makes
  // the first form created the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>(this);
    reference = form.get();
    AdoptForm(std::move(form));
  }
  TForm* MainForm() const { return main_form_; }
  // The shown form whose window is that one; null for any other window.
  TForm* FindForm(HWND window) const;
  // Shows the main form and handles events until it closes. An exception raised
  // by an event handler is shown with ShowException and the loop goes on.
  void Run();
  // Ends Run after the current event.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // The library's standard error box: the exception's message, caption Title.
  // Without a display the message goes to standard error and the program's
  // exit status becomes 1: nothing was shown to anyone.
  virtual void ShowException(const Exception& error);
  // A modal box with the text, the caption and (for MB_OK) a single OK button;
  // gives the button pressed (IDOK).
  virtual int MessageBox(const char* text, const char* caption, int flags);

  std::string Title = "viewer";
  // What the process returns: 0, or 1 once an error could not be shown.
  int ExitCode = 0;

 private:
  void AdoptForm(std::unique_ptr<TForm> form);

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
};

// The running application; set by TApplication's constructor, cleared by its
// destructor.
extern TApplication* Application;
