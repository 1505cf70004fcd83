// The main window: its controls, the capture graph it holds, the frame bitmap,
// and the commands behind its buttons.
#pragma once

#include "platform/dshow.h"
#include "platform/vcl.h"

// The message the capture graph posts to the window when it has an event.
inline constexpr UINT WM_GRAPHNOTIFY = WM_APP + 1;

class TForm1 : public TForm {
 public:
  explicit TForm1(TObject* owner);
  // Releases a capture graph that is still held (a window destroyed without
  // being closed).
  ~TForm1() override;

  // Controls, in the order the window's design creates them.
  TImage* ImageCal;
  TButton* Button1;  // Open
  TComboBox* ComboBox1;
  TButton* Button3;  // Position Up
  TButton* Button4;  // Position Down
  TButton* Button5;  // Capture
  TButton* Button2;  // Play
  TButton* Button6;  // Pause
  TButton* Button7;  // Device Close

  // Event handlers, in app/Unit1.cpp but for Capture.
  void FormCreate(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void Button1Click(TObject* sender);  // Open
  void Button2Click(TObject* sender);  // Play
  void Button3Click(TObject* sender);  // Position Up
  void Button4Click(TObject* sender);  // Position Down
  void Button5Click(TObject* sender);  // Capture: frames/still_frame.cpp
  void Button6Click(TObject* sender);  // Pause
  void Button7Click(TObject* sender);  // Device Close
  // The graph's events, posted to the window as WM_GRAPHNOTIFY: a stream that
  // failed after the open, before its first frame, closes the device with the
  // failed open's message.
  void WndProc(TMessage& message) override;
  void GraphNotify();

  // Device listing into ComboBox1: capture/device_enumeration.cpp.
  void EnumerateDevices();
  // The capture graph: built for the device at a list position, released whole.
  bool OpenDevice(int position);                    // capture/graph_construction.cpp
  HRESULT SetCaptureFormat(int width, int height);  // capture/capture_format.cpp
  bool RouteCrossbar();                             // capture/crossbar_routing.cpp
  void ReleaseGraph();                              // capture/capture_graph.cpp
  // Still frames: frames/still_frame.cpp.
  bool GrabFrame(BYTE*& buffer, LONG& size);
  void ShowFrame(int width, int height, const BYTE* buffer, LONG size);

  // The capture graph: open exactly while Graph is held. Each field owns one
  // reference; OpenDevice stores them and only ReleaseGraph releases them.
  IGraphBuilder* Graph;
  ICaptureGraphBuilder2* CaptureBuilder;
  IBaseFilter* CaptureFilter;
  IMediaEventEx* MediaEvent;
  IBaseFilter* GrabberFilter;
  ISampleGrabber* SampleGrabber;
  IMediaControl* MediaControl;
  IVideoWindow* VideoWindow;

  // The last captured frame, 640 x 480 at 24 bits; exists from FormCreate to
  // FormClose.
  std::unique_ptr<TBitmap> FrameBitmap;

 private:
  // The steps of OpenDevice after the old graph is gone: true when every step
  // passed its test (capture/graph_construction.cpp).
  bool BuildGraph(int position, OAHWND owner);
};

extern TForm1* Form1;
