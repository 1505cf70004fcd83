// Start-up and close of the main window: the empty capture graph, the frame
// bitmap, and what closing releases.
#include <gmock/gmock.h>

#include "tests/unit/fixtures.h"

namespace {

using startup = WindowTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the main window at its two ends: the state it starts in, and what closing it gives up.
// Closing has to release an open graph first and the frame bitmap after it, while without a device
// only the bitmap goes. The log shows the graph's calls, and the form's fields show what is still
// held.
TEST_F(startup, window_starts_with_an_empty_graph_and_a_640x480_24_bit_bitmap) {
  EXPECT_EQ(HeldGraphFields(), "");
  EXPECT_TRUE(form->DoubleBuffered);
  ASSERT_NE(form->FrameBitmap, nullptr);
  EXPECT_EQ(form->FrameBitmap->PixelFormat(), pf24bit);
  EXPECT_EQ(form->FrameBitmap->Width(), 640);
  EXPECT_EQ(form->FrameBitmap->Height(), 480);
  EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
  EXPECT_TRUE(form->ComboBox1->Enabled);
  EXPECT_TRUE(form->ImageCal->Enabled);
  EXPECT_THAT(platform.Log(), IsEmpty());
}

TEST_F(startup, close_without_a_device_destroys_only_the_bitmap) {
  CloseWindow();
  EXPECT_EQ(form->FrameBitmap, nullptr);
  EXPECT_THAT(platform.Log(), IsEmpty());
}

TEST_F(startup, close_with_an_open_device_releases_the_graph_before_the_bitmap) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  ASSERT_EQ(HeldGraphFields(), kAllGraphFields);
  platform.ClearLog();

  bool bitmap_alive_while_stopping = false;
  // The bitmap leaves no log entry, so its lifetime is sampled from inside the log. The sample
  // grabber is the last graph reference released; a bitmap present then outlived the whole graph.
  platform.on_call = [&](const std::string& entry) {
    if (entry == "Release(sample grabber)") bitmap_alive_while_stopping = form->FrameBitmap != nullptr;
  };
  CloseWindow();
  // The hook captures a local variable by reference, so it must not outlast this test.
  platform.on_call = nullptr;

  EXPECT_THAT(platform.Log(),
              ElementsAre("IMediaControl::StopWhenReady()", "IMediaEventEx::SetNotifyWindow(0, 0, 0)",
                          "IVideoWindow::put_Visible(OAFALSE)", "IVideoWindow::put_Owner(0)",
                          "Release(capture filter A)", "Release(media control)", "Release(video window)",
                          "Release(media event)", "Release(capture builder)", "Release(graph)",
                          "Release(grabber filter)", "Release(sample grabber)"));
  EXPECT_TRUE(bitmap_alive_while_stopping);
  EXPECT_EQ(HeldGraphFields(), "");
  EXPECT_EQ(form->FrameBitmap, nullptr);
}

}  // namespace
