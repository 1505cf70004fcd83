// The viewer's real main window in this process, for every test and benchmark
// that needs one: the program's TForm1 on the component library (FLTK), the
// GStreamer backend behind it, shown on the X server named by DISPLAY. Tests
// call its commands the way its buttons do and pump the event loop in between,
// so that thousands of commands take seconds; a second X connection reads back
// what the screen shows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "tests/live/screen_reader.h"

struct ShownMessage {
  std::string text;
  std::string caption;
};

// Records message boxes and shown exceptions instead of opening modal dialogs.
class RecordingApplication final : public TApplication {
 public:
  int MessageBox(const char* text, const char* caption, int flags) override;
  void ShowException(const Exception& error) override;

  std::vector<ShownMessage> messages;
  std::vector<std::string> exceptions;
};

class LiveViewer {
 public:
  // Creates the application and the main window, as the program's entry point
  // does, and shows the window; only the virtual devices are listed (see
  // gst_test::ListOnlyVirtualDevices).
  LiveViewer();
  // Closes the window as the user does (FormClose runs), then the application.
  ~LiveViewer();
  LiveViewer(const LiveViewer&) = delete;
  LiveViewer& operator=(const LiveViewer&) = delete;

  TForm1& Form() { return *form_; }
  const TForm1& Form() const { return *form_; }
  const RecordingApplication& Recorder() const { return *application_; }

  // The buttons' commands, each followed by a brief turn of the event loop.
  void Open();
  void Play();
  void Pause();
  void Capture();
  void CloseDevice();
  // A click on the button: its handler, then the controls brought up to date,
  // as the window does for every event; the drawing is left to the loop.
  void Click(TButton* button);

  // Runs the event loop for the duration.
  void Pump(std::chrono::microseconds duration);
  // Waits until the X server has carried out everything the window sent it.
  void Sync() const { SyncToolkitConnection(); }
  // Whether the grabber holds a frame.
  bool HasFrame() const;
  // Runs the event loop until the grabber holds a frame; false when none
  // came within the limit (or no device is open).
  bool WaitForFrame(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

  // The enabled buttons in the order Open, Play, Up, Down, Capture, Pause,
  // Close, e.g. "Play Up Down Capture Pause Close".
  std::string EnabledButtons() const;
  // Revision of the captured picture in the right-hand pane.
  std::uint64_t PictureRevision() const;
  // Whether the captured picture shows the virtual camera's test picture the
  // right way up and not mirrored: its red marker top left, its blue marker
  // bottom left.
  bool PictureIsUpright() const;
  // The colour the screen shows at a point of the window's client area, as
  // red, green, blue; all -1 when it cannot be read.
  std::array<int, 3> ScreenPixel(int x, int y) const;
  // Whether the live pane shows the virtual camera's picture: its red marker
  // (top left) read back from the X server.
  bool PaneShowsPicture() const;

 private:
  // Runs the button's handler, brings the controls up to date and turns the
  // event loop briefly.
  void Command(void (TForm1::*handler)(TObject*), TButton* button);

  std::unique_ptr<RecordingApplication> application_;
  TForm1* form_ = nullptr;
  ScreenReader screen_;
};

// The buttons of a window with a started device, and of one with none.
inline constexpr char kStartedButtons[] = "Play Up Down Capture Pause Close";
inline constexpr char kNoDeviceButtons[] = "Open";
inline constexpr char kOpenFailedText[] = "디바이스를 열지 못했습니다.";
