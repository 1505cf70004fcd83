// Endurance of the real viewer in this process: Open -> Capture -> Device
// Close again and again, many Captures on one open device, and a long preview
// with a Capture every second, on the virtual camera through the GStreamer
// backend under a private Xvfb. What the process
// holds after the run (resident memory, descriptors, threads, X windows) stays
// within a few percent of what it held after the first rounds, and no COM
// object outlives the graph.
//
// Under AddressSanitizer, freed memory is held back in quarantine, so resident
// memory grows whatever the program does: there LeakSanitizer checks memory
// instead, and the resident-memory bound is left out. Through a user-mode
// emulator (qemu-user 7.2 on another architecture) each thread a process
// starts and joins leaves some 240 KiB of the emulator's own behind, and
// every Open starts the screen converter's band threads and every Device
// Close joins them: there the open-and-close rounds leave the bound out too.
//
//   soak_test [--cycles=N] [--captures=N] [--preview-seconds=N] [gtest flags]
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com_object.h"
#include "tests/gst/gst_test_support.h"
#include "tests/live/live_viewer.h"
#include "tests/soak/process_figures.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsQuarantined = true;
#else
constexpr bool kMemoryIsQuarantined = false;
#endif

int cycles = 100;
int captures = 1000;
int preview_seconds = 6;
// The rounds after which the process is taken to have settled (caches,
// fonts, GStreamer's registry and thread pool).
constexpr int kFirstCycles = 10;
constexpr int kFirstCaptures = 100;

void ExpectWithinAFewPercent(const ProcessFigures& before, const ProcessFigures& after,
                             bool threads_come_and_go = false) {
  const std::string emulator = threads_come_and_go ? UserEmulator() : "";
  if (!emulator.empty()) {
    std::printf("resident memory not compared: threads come and go, and %s keeps some of each\n",
                emulator.c_str());
  } else if (!kMemoryIsQuarantined) {
    EXPECT_PRED2(WithinAFewPercent, before.resident_kb, after.resident_kb);
  }
  EXPECT_PRED2(WithinAFewPercent, before.open_files, after.open_files);
  EXPECT_PRED2(WithinAFewPercent, before.threads, after.threads);
  EXPECT_PRED2(WithinAFewPercent, before.x_windows, after.x_windows);
  EXPECT_GE(after.x_windows, 0) << "the display could not be reached";
}

class soak : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VIRTUALCAM_DEVICES", "camera", 1); }
  void TearDown() override { unsetenv("VIRTUALCAM_DEVICES"); }
};

// Opens the device and waits until a frame arrives.
void OpenAndStream(LiveViewer& viewer) {
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  ASSERT_TRUE(viewer.WaitForFrame());
}

// A Capture that replaces the picture; `when` names the moment in a failure.
void CaptureReplacesPicture(LiveViewer& viewer, const std::string& when) {
  const std::uint64_t before = viewer.PictureRevision();
  viewer.Capture();
  ASSERT_NE(viewer.PictureRevision(), before) << when << ": the picture was not replaced";
}

// The end of a run that streamed throughout: the last picture upright, the
// figures steady, and the device closed with nothing left alive and no
// message shown.
void ExpectSteadyAndClose(LiveViewer& viewer, const ProcessFigures& before, const ProcessFigures& after) {
  EXPECT_TRUE(viewer.PictureIsUpright());
  ExpectWithinAFewPercent(before, after);
  viewer.CloseDevice();
  EXPECT_EQ(LiveComObjects(), 0);
  EXPECT_TRUE(viewer.Recorder().messages.empty());
}

// One round: the device opens and starts, a frame arrives, Capture shows it
// upright, Device Close releases the whole graph.
void OpenCaptureClose(LiveViewer& viewer, int round) {
  viewer.Open();
  ASSERT_NE(viewer.Form().Graph, nullptr) << "round " << round;
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons) << "round " << round;
  ASSERT_TRUE(viewer.WaitForFrame()) << "round " << round;
  ASSERT_NO_FATAL_FAILURE(CaptureReplacesPicture(viewer, "round " + std::to_string(round)));
  ASSERT_TRUE(viewer.PictureIsUpright()) << "round " << round;
  viewer.CloseDevice();
  ASSERT_EQ(viewer.Form().Graph, nullptr) << "round " << round;
}

TEST_F(soak, cycles) {
  LiveViewer viewer;
  for (int round = 0; round < kFirstCycles; ++round) ASSERT_NO_FATAL_FAILURE(OpenCaptureClose(viewer, round));
  viewer.Pump(std::chrono::milliseconds(100));
  const ProcessFigures before = MeasureProcess();
  for (int round = kFirstCycles; round < cycles; ++round)
    ASSERT_NO_FATAL_FAILURE(OpenCaptureClose(viewer, round));
  viewer.Pump(std::chrono::milliseconds(100));
  const ProcessFigures after = MeasureProcess();
  std::printf("%s", DescribeFigures("soak.cycles", before, after).c_str());

  ExpectWithinAFewPercent(before, after, /*threads_come_and_go=*/true);
  EXPECT_EQ(LiveComObjects(), 0);
  EXPECT_TRUE(viewer.Recorder().messages.empty());
  EXPECT_TRUE(viewer.Recorder().exceptions.empty());
}

TEST_F(soak, captures) {
  LiveViewer viewer;
  ASSERT_NO_FATAL_FAILURE(OpenAndStream(viewer));
  auto capture = [&viewer](int round) { CaptureReplacesPicture(viewer, "capture " + std::to_string(round)); };
  for (int round = 0; round < kFirstCaptures; ++round) ASSERT_NO_FATAL_FAILURE(capture(round));
  const ProcessFigures before = MeasureProcess();
  for (int round = kFirstCaptures; round < captures; ++round) ASSERT_NO_FATAL_FAILURE(capture(round));
  const ProcessFigures after = MeasureProcess();
  std::printf("%s", DescribeFigures("soak.captures", before, after).c_str());
  ExpectSteadyAndClose(viewer, before, after);
}

// The device streams to the window for the whole run, as a user leaves it
// open; a Capture comes every second. The first figures are taken once the
// first third of the run has passed.
TEST_F(soak, preview_with_a_capture_a_second) {
  LiveViewer viewer;
  ASSERT_NO_FATAL_FAILURE(OpenAndStream(viewer));
  const int first_seconds = preview_seconds / 3;
  ProcessFigures before;
  for (int second = 0; second < preview_seconds; ++second) {
    if (second == first_seconds) before = MeasureProcess();
    ASSERT_NO_FATAL_FAILURE(CaptureReplacesPicture(viewer, "second " + std::to_string(second)));
    viewer.Pump(std::chrono::seconds(1));
  }
  const ProcessFigures after = MeasureProcess();
  std::printf(
      "%s",
      DescribeFigures("soak.preview (" + std::to_string(preview_seconds) + " s)", before, after).c_str());
  ExpectSteadyAndClose(viewer, before, after);
}

// "--name=N" from the command line into count.
void ReadCount(int argc, char** argv, const char* name, int& count) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) count = std::atoi(argv[i] + prefix.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // glibc gives a thread that finds every malloc arena locked a new one, a
  // step of a few MiB that comes with the machine's load, once, and is no
  // growth of what the viewer keeps: two arenas hold this process's threads.
  mallopt(M_ARENA_MAX, 2);
  ::testing::InitGoogleTest(&argc, argv);
  ReadCount(argc, argv, "cycles", cycles);
  ReadCount(argc, argv, "captures", captures);
  ReadCount(argc, argv, "preview-seconds", preview_seconds);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  gst_test::UsePrivateHome();
  gst_test::PrivateXServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "soak_test: Xvfb did not start\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
