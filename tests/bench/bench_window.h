// The viewer's real main window for the benchmarks: TForm1 on the component
// library (FLTK) and the GStreamer backend, shown on the X server of DISPLAY,
// its buttons clicked the way the window dispatches a click, and a second X
// connection that reads the screen where the live picture shows.
#pragma once

#include <chrono>
#include <memory>

#include "app/Unit1.h"

struct _XDisplay;  // Xlib's Display; its macros (Button1 ...) would clash with the window's

// Keeps message boxes from opening modal dialogs; counts them.
class QuietApplication final : public TApplication {
 public:
  int MessageBox(const char*, const char*, int) override {
    ++messages;
    return IDOK;
  }
  void ShowException(const Exception&) override { ++messages; }

  int messages = 0;
};

class BenchWindow {
 public:
  // Creates the application and the main window as the program does, shows
  // the window and opens a connection of its own for reading the screen.
  BenchWindow();
  ~BenchWindow();
  BenchWindow(const BenchWindow&) = delete;
  BenchWindow& operator=(const BenchWindow&) = delete;

  TForm1& Form() { return *form_; }
  int Messages() const { return application_->messages; }

  // A click on the button: its handler, then the controls brought up to date,
  // as the window does for every event; the drawing is left to the loop.
  void Click(TButton* button);
  // Runs the event loop for the duration.
  void Pump(std::chrono::microseconds duration);
  // Waits until the X server has carried out everything the window sent it.
  void Sync();
  // Whether the grabber holds a frame.
  bool HasFrame();
  // Whether the live pane shows the virtual camera's picture: its red marker
  // (top left) read back from the X server.
  bool PaneShowsPicture();

 private:
  std::unique_ptr<QuietApplication> application_;
  TForm1* form_ = nullptr;
  _XDisplay* screen_ = nullptr;
};
