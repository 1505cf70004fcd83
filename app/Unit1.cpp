/*
 * Builds the window in code and turns its button clicks into calls on the capture graph. Open
 * lists the devices, builds a graph for the one chosen in ComboBox1 and starts it; Device Close,
 * closing the window or an abort reported by the graph releases it again. A null Graph means that
 * nothing is open, so the play, pause and position handlers test it before they touch the other
 * interfaces.
 */
#include "app/Unit1.h"

TForm1* Form1 = nullptr;

namespace {

struct ButtonDesign {
  // A pointer to member: the row names the form's field that make_button fills with the new
  // button.
  TButton* TForm1::* field;
  const char* name;
  int left, top, width, height;
  const char* caption;
  bool enabled;
  int tab_order;
  void (TForm1::*on_click)(TObject*);
};

}  // namespace

TForm1::TForm1(TObject* owner)
    : TForm(owner),
      Graph(nullptr),
      CaptureBuilder(nullptr),
      CaptureFilter(nullptr),
      MediaEvent(nullptr),
      GrabberFilter(nullptr),
      SampleGrabber(nullptr),
      MediaControl(nullptr),
      VideoWindow(nullptr) {
  Caption = "DirectShow Example";
  BorderStyle = bsSingle;
  ClientWidth = 1282;
  ClientHeight = 641;
  Position = poScreenCenter;
  Color = clBtnFace;
  Font.Name = "MS Sans Serif";
  Font.Height = -11;
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };

  ImageCal = Add<TImage>("ImageCal");
  // 642 + 640 = 1282, so the image ends exactly at the right edge of the client area.
  ImageCal->Left = 642;
  ImageCal->Top = 0;
  ImageCal->Width = 640;
  ImageCal->Height = 480;
  ImageCal->Hint = "ImageCal";
  ImageCal->ShowHint = false;
  ImageCal->Stretch = true;

  // The buttons and the box, in the design's creation order.
  static const ButtonDesign open = {&TForm1::Button1,     "Button1", 636, 516, 109, 31, "Open", true, 0,
                                    &TForm1::Button1Click};
  // Separate from open because ComboBox1 is created between them and takes tab order 1. These
  // start disabled, since they need an open graph.
  static const ButtonDesign later[] = {
      {&TForm1::Button3, "Button3", 930, 554, 115, 31, "Position Up", false, 2, &TForm1::Button3Click},
      {&TForm1::Button4, "Button4", 930, 516, 114, 29, "Position Down", false, 3, &TForm1::Button4Click},
      {&TForm1::Button5, "Button5", 750, 516, 115, 31, "Capture", false, 4, &TForm1::Button5Click},
      {&TForm1::Button2, "Button2", 636, 554, 109, 37, "Play", false, 5, &TForm1::Button2Click},
      {&TForm1::Button6, "Button6", 750, 554, 115, 37, "Pause", false, 6, &TForm1::Button6Click},
      {&TForm1::Button7, "Button7", 930, 600, 115, 31, "Device Close", false, 7, &TForm1::Button7Click},
  };
  auto make_button = [this](const ButtonDesign& design) {
    TButton* button = Add<TButton>(design.name);
    button->Left = design.left;
    button->Top = design.top;
    button->Width = design.width;
    button->Height = design.height;
    button->Caption = design.caption;
    button->Enabled = design.enabled;
    button->TabOrder = design.tab_order;
    button->OnClick = [this, handler = design.on_click](TObject* sender) { (this->*handler)(sender); };
    this->*design.field = button;
  };

  make_button(open);

  ComboBox1 = Add<TComboBox>("ComboBox1");
  ComboBox1->Left = 636;
  ComboBox1->Top = 486;
  ComboBox1->Width = 193;
  ComboBox1->Height = 21;
  ComboBox1->ItemHeight = 13;
  ComboBox1->Style = csDropDown;
  ComboBox1->TabOrder = 1;

  for (const ButtonDesign& design : later) make_button(design);

  DoubleBuffered = true;
}

TForm1::~TForm1() { ReleaseGraph(); }

void TForm1::FormCreate(TObject*) {
  // Each row takes (640 * 3 + 3) / 4 * 4 = 1920 bytes, so the finished bitmap holds 1920 * 480 =
  // 921600 bytes.
  FrameBitmap = std::make_unique<TBitmap>();
  FrameBitmap->SetPixelFormat(pf24bit);
  FrameBitmap->SetWidth(640);
  FrameBitmap->SetHeight(480);
}

void TForm1::FormClose(TObject*, TCloseAction&) {
  // TForm::Close calls this before it destroys the widgets, so the graph goes while its window
  // still exists.
  ReleaseGraph();
  FrameBitmap.reset();
}

void TForm1::Button1Click(TObject* sender) {
  EnumerateDevices();
  if (Graph != nullptr) return;
  // Read after the listing, so the position refers to the list as it now stands. With nothing
  // chosen it is negative, and the click has only refreshed the list.
  const int position = ComboBox1->ItemIndex;
  if (position < 0) return;
  if (!OpenDevice(position)) {
    Application->MessageBox("디바이스를 열지 못했습니다.", "Error", MB_OK);
    return;
  }
  Button2->Enabled = true;
  Button3->Enabled = true;
  Button4->Enabled = true;
  Button7->Enabled = true;
  Button1->Enabled = false;
  // Starts the stream at once, which also enables Capture and Pause.
  Button2Click(sender);
}

void TForm1::WndProc(TMessage& message) {
  if (message.Msg == WM_GRAPHNOTIFY) {
    GraphNotify();
    return;
  }
  TForm::WndProc(message);
}

void TForm1::GraphNotify() {
  bool aborted = false;
  LONG code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  // Empties the queue without waiting (timeout 0), as one message may stand for several events.
  // MediaEvent is null if the message arrives after the graph was released.
  while (MediaEvent != nullptr && MediaEvent->GetEvent(&code, &first, &second, 0) == S_OK) {
    MediaEvent->FreeEventParams(code, first, second);
    if (code == EC_ERRORABORT) aborted = true;
  }
  if (!aborted) return;
  // Waits until the loop is done, because closing releases the MediaEvent the loop reads from. The
  // buttons are back in their closed state before the message appears.
  Button7Click(this);
  Application->MessageBox("디바이스를 열지 못했습니다.", "Error", MB_OK);
}

// Also called by Button1Click after an open, and resumes a paused stream.
void TForm1::Button2Click(TObject*) {
  if (Graph == nullptr) return;
  MediaControl->Run();
  Button5->Enabled = true;
  Button6->Enabled = true;
}

void TForm1::Button6Click(TObject*) {
  if (Graph == nullptr) return;
  MediaControl->Pause();
}

void TForm1::Button3Click(TObject*) {
  if (Graph == nullptr) return;
  VideoWindow->SetWindowPosition(0, 0, 640, 480);
}

void TForm1::Button4Click(TObject*) {
  if (Graph == nullptr) return;
  // Same size as Position Up, but 240 lower: the video spans 240 to 720 instead of 0 to 480.
  VideoWindow->SetWindowPosition(0, 240, 640, 480);
}

// Reverses the button states set by Button1Click and Button2Click; a button newly enabled there
// must be disabled here too.
void TForm1::Button7Click(TObject*) {
  ReleaseGraph();
  Button1->Enabled = true;
  Button7->Enabled = false;
  Button2->Enabled = false;
  Button5->Enabled = false;
  Button6->Enabled = false;
  Button3->Enabled = false;
  Button4->Enabled = false;
}
