// Test fixtures: a fresh fake platform for every test and the check that the test
// left no fake object alive; the main window created the way the program creates
// it; and the devices most tests start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/Unit1.h"
#include "tests/unit/fake_application.h"
#include "tests/unit/fake_platform.h"

// Checks, when the test leaves the platform in strict mode, that everything it
// scripted was consumed.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  FakePlatform& platform = Platform();

 private:
  long live_at_start_ = 0;
};

class WindowTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Closes the window as the user does: FormClose runs.
  void CloseWindow();
  // The enabled buttons in the order Open, Play, Up, Down, Capture, Pause, Close,
  // e.g. "Play Up Down Close".
  std::string EnabledButtons() const;
  // The capture-graph fields that hold a reference, in their declaration order;
  // "" for an empty capture graph.
  std::string HeldGraphFields() const;
  // The device box's entries, joined by '|'.
  std::string BoxEntries() const;

  FakeApplication* application = nullptr;
  TForm1* form = nullptr;

 private:
  std::unique_ptr<FakeApplication> owned_application_;
  bool closed_ = false;
};

// The control states of the three situations of the window.
inline constexpr std::string_view kNoGraphButtons = "Open";
inline constexpr std::string_view kJustOpenedButtons = "Play Up Down Close";
inline constexpr std::string_view kStartedButtons = "Play Up Down Capture Pause Close";
inline constexpr std::string_view kAllGraphFields =
    "Graph CaptureBuilder CaptureFilter MediaEvent GrabberFilter SampleGrabber MediaControl VideoWindow";

inline constexpr char kOpenFailedText[] = "디바이스를 열지 못했습니다.";

std::u16string Wide(std::string_view ascii);

FakeCapability Capability(LONG width, LONG height, GUID subtype = MEDIASUBTYPE_RGB24,
                          GUID format_type = FORMAT_VideoInfo);
// A camera listed by its friendly name `label`, with one 640 x 480 RGB24 VideoInfo
// capability and no crossbar.
FakeDevice Camera(std::string label);
// A camera with a crossbar found through the interleaved search: inputs tuner,
// composite, S-Video; one video decoder output.
FakeDevice CaptureCard(std::string label);
