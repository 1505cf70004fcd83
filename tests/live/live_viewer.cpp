/*
 * Drives the real form from a test: commands call its handlers directly, Pump gives FLTK time to
 * draw and deliver events, and the queries read the grabber, the captured bitmap or the X server.
 * Everything runs on the calling thread, so queued window events are handled only while something
 * pumps. The recording application stands in for modal dialogs, which would otherwise block a
 * command until someone answered.
 */
#include "tests/live/live_viewer.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cstdlib>

#include "tests/gst/gst_test_support.h"
#include "tests/window/enabled_buttons.h"

int RecordingApplication::MessageBox(const char* text, const char* caption, int) {
  messages.push_back({text != nullptr ? text : "", caption != nullptr ? caption : ""});
  return IDOK;
}

void RecordingApplication::ShowException(const Exception& error) { exceptions.push_back(error.Message()); }

LiveViewer::LiveViewer() : application_(std::make_unique<RecordingApplication>()) {
  // Open takes the device at position 0: never a camera of the machine.
  gst_test::ListOnlyVirtualDevices();
  application_->Initialize();
  application_->CreateForm(Form1);
  form_ = Form1;
  form_->Show();
  Pump(std::chrono::milliseconds(20));
}

// The form may already be closed, by a test or because its window was destroyed, so Close runs
// only while it shows. The global is cleared last, leaving no stale form for the next viewer in
// the process.
LiveViewer::~LiveViewer() {
  if (form_->Showing()) form_->Close();
  Pump(std::chrono::milliseconds(5));
  application_.reset();
  Form1 = nullptr;
}

void LiveViewer::Command(void (TForm1::*handler)(TObject*), TButton* button) {
  (form_->*handler)(button);
  form_->UpdatePeers();
  Pump(std::chrono::milliseconds(2));
}

void LiveViewer::Open() { Command(&TForm1::Button1Click, form_->Button1); }
void LiveViewer::Play() { Command(&TForm1::Button2Click, form_->Button2); }
void LiveViewer::Pause() { Command(&TForm1::Button6Click, form_->Button6); }
void LiveViewer::Capture() { Command(&TForm1::Button5Click, form_->Button5); }
void LiveViewer::CloseDevice() { Command(&TForm1::Button7Click, form_->Button7); }

void LiveViewer::Click(TButton* button) {
  button->Click();
  form_->UpdatePeers();
}

// Fl::wait can return early on an event, hence the loop. It turns at least once even for a zero
// duration, and the clamp covers the deadline passing between the check and the wait.
void LiveViewer::Pump(std::chrono::microseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  do {
    const std::chrono::duration<double> left = end - std::chrono::steady_clock::now();
    Fl::wait(std::max(0.0, left.count()));
  } while (std::chrono::steady_clock::now() < end);
}

// The null buffer asks for the size alone, so no frame is copied.
bool LiveViewer::HasFrame() const {
  LONG size = 0;
  return form_->SampleGrabber != nullptr && form_->SampleGrabber->GetCurrentBuffer(&size, nullptr) == S_OK &&
         size > 0;
}

// The frame is checked before the deadline, so even a zero limit gets one look.
bool LiveViewer::WaitForFrame(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (form_->SampleGrabber != nullptr) {
    if (HasFrame()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(std::chrono::milliseconds(5));
  }
  return false;
}

std::string LiveViewer::EnabledButtons() const { return ::EnabledButtons(*form_); }

std::uint64_t LiveViewer::PictureRevision() const { return form_->ImageCal->Picture->Bitmap->Revision(); }

bool LiveViewer::PictureIsUpright() const {
  const TBitmap& picture = *form_->ImageCal->Picture->Bitmap;
  if (picture.PixelFormat() != pf24bit || picture.Width() != 640 || picture.Height() != 480) return false;
  // Centres of the markers at 640 x 480; pixels are blue, green, red.
  auto pixel_is = [&picture](int x, int y, int blue, int green, int red) {
    // Each channel may be off by up to 48: the red marker passes with red from 207 and blue and
    // green up to 48.
    const BYTE* bgr = picture.ScanLine(y) + x * 3;
    const int want[] = {blue, green, red};
    for (int c = 0; c < 3; ++c) {
      if (std::abs(bgr[c] - want[c]) > 48) return false;
    }
    return true;
  };
  return pixel_is(80, 80, 0, 0, 255) && pixel_is(80, 320, 255, 0, 0);
}

std::array<int, 3> LiveViewer::ScreenPixel(int x, int y) const {
  return screen_.Pixel(static_cast<unsigned long>(form_->Handle()), x, y);
}

bool LiveViewer::PaneShowsPicture() const {
  // The middle of the virtual camera's red marker at 640 x 480.
  const std::array<int, 3> rgb = ScreenPixel(80, 80);
  // A failed read gives -1 for red and so counts as no picture.
  return rgb[0] > 180 && rgb[1] >= 0 && rgb[1] < 80 && rgb[2] >= 0 && rgb[2] < 80;
}
