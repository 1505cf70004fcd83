// ReleaseGraph: stops the graph, detaches the video window and releases every
// held reference in its fixed order, whatever was built and whatever the calls
// answer.
#include <gmock/gmock.h>

#include "tests/unit/fake_capture_filter.h"
#include "tests/unit/fake_graph.h"
#include "tests/unit/fake_sample_grabber.h"
#include "tests/unit/fixtures.h"

namespace {

using release_graph = WindowTest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Puts fake capture graphs into the form's fields, calls ReleaseGraph and compares the platform's
// log with the exact calls expected. A mask of these bits tells Build which references to create
// besides the graph, and an empty HeldGraphFields afterwards means that no field still holds one.
// The log records calls and releases in one sequence, so the comparisons check the order between
// them as well as within them. The full sequence is shared by the test where calls succeed and the
// one where they fail.
enum Part : unsigned {
  kMediaControl = 1 << 0,
  kVideoWindow = 1 << 1,
  kMediaEvent = 1 << 2,
  kCaptureBuilder = 1 << 3,
  kCaptureFilter = 1 << 4,
  kGrabberFilter = 1 << 5,
  kSampleGrabber = 1 << 6,
  // Bits 0 to 6 together: (1 << 7) - 1 is 127. A further part needs the shift raised, or this mask
  // will leave it out.
  kEverything = (1 << 7) - 1,
};

// Puts a capture graph into the window's fields as OpenDevice leaves it after
// acquiring `parts` besides the graph.
void Build(TForm1& form, unsigned parts) {
  // The graph is created even when parts is 0, because ReleaseGraph takes a null Graph to mean
  // that there is nothing to release.
  auto* graph = new FakeFilterGraph();
  form.Graph = graph;
  if (parts & kMediaControl) form.MediaControl = new FakeMediaControl(graph);
  if (parts & kVideoWindow) form.VideoWindow = new FakeVideoWindow(graph);
  if (parts & kMediaEvent) form.MediaEvent = new FakeMediaEvent(graph);
  if (parts & kCaptureBuilder) form.CaptureBuilder = new FakeCaptureBuilder();
  if (parts & kCaptureFilter)
    form.CaptureFilter = new FakeCaptureFilter(std::make_shared<FakeDevice>(Camera("A")));
  // The filter is created whichever bits are set, since the sample grabber fake is constructed
  // from it. Held owns the first reference and gives it up when Build returns.
  Held<FakeGrabberFilter> grabber = Held<FakeGrabberFilter>::Adopt(new FakeGrabberFilter());
  if (parts & kSampleGrabber) form.SampleGrabber = new FakeSampleGrabber(grabber.Get());
  if (parts & kGrabberFilter) {
    // The form's field needs a reference of its own, as the one in Held ends with this function.
    // It is added quietly because the table test clears the log before Build, so an entry made
    // here would spoil the comparison.
    grabber->AddRefQuietly();
    form.GrabberFilter = grabber.Get();
  }
}

// Stopping comes first, then the notifications and the video window are detached, and only then
// are references released. The comparison is exact, so an added, dropped or moved call fails it.
const std::vector<std::string> kWholeGraphRelease = {
    "IMediaControl::StopWhenReady()",
    "IMediaEventEx::SetNotifyWindow(0, 0, 0)",
    "IVideoWindow::put_Visible(OAFALSE)",
    "IVideoWindow::put_Owner(0)",
    "Release(capture filter A)",
    "Release(media control)",
    "Release(video window)",
    "Release(media event)",
    "Release(capture builder)",
    "Release(graph)",
    "Release(grabber filter)",
    "Release(sample grabber)",
};

TEST_F(release_graph, empty_graph_makes_no_call) {
  form->ReleaseGraph();
  EXPECT_THAT(platform.Log(), IsEmpty());
  EXPECT_EQ(HeldGraphFields(), "");
}

TEST_F(release_graph, only_graph_is_tested_for_an_open_graph) {
  // A stray reference without Graph is not looked at.
  auto* stray = new FakeMediaControl(nullptr);
  form->MediaControl = stray;
  form->ReleaseGraph();
  EXPECT_THAT(platform.Log(), IsEmpty());
  EXPECT_EQ(form->MediaControl, stray);
  // ReleaseGraph left this reference alone, so the test still owns it. The field is cleared first
  // so that the form does not keep a pointer to a released object.
  form->MediaControl = nullptr;
  stray->ReleaseQuietly();
}

TEST_F(release_graph, whole_graph_calls_and_release_order) {
  Build(*form, kEverything);
  form->ReleaseGraph();
  EXPECT_THAT(platform.Log(), ElementsAreArray(kWholeGraphRelease));
  EXPECT_EQ(HeldGraphFields(), "");
}

TEST_F(release_graph, partly_built_graph_releases_only_what_is_held) {
  const struct {
    const char* name;
    unsigned parts;
    std::vector<std::string> log;
  } cases[] = {
      {"graph alone", 0, {"Release(graph)"}},
      {"control without video window",
       kMediaControl,
       {"IMediaControl::StopWhenReady()", "Release(media control)", "Release(graph)"}},
      {"the graph's interfaces",
       kMediaControl | kVideoWindow | kMediaEvent,
       {"IMediaControl::StopWhenReady()", "IMediaEventEx::SetNotifyWindow(0, 0, 0)",
        "IVideoWindow::put_Visible(OAFALSE)", "IVideoWindow::put_Owner(0)", "Release(media control)",
        "Release(video window)", "Release(media event)", "Release(graph)"}},
      {"up to the capture filter",
       kMediaControl | kVideoWindow | kMediaEvent | kCaptureBuilder | kCaptureFilter,
       {"IMediaControl::StopWhenReady()", "IMediaEventEx::SetNotifyWindow(0, 0, 0)",
        "IVideoWindow::put_Visible(OAFALSE)", "IVideoWindow::put_Owner(0)", "Release(capture filter A)",
        "Release(media control)", "Release(video window)", "Release(media event)", "Release(capture builder)",
        "Release(graph)"}},
      {"grabber filter without its interface",
       kCaptureBuilder | kGrabberFilter,
       {"Release(capture builder)", "Release(graph)", "Release(grabber filter)"}},
      {"video window without control",
       kVideoWindow,
       {"IVideoWindow::put_Visible(OAFALSE)", "IVideoWindow::put_Owner(0)", "Release(video window)",
        "Release(graph)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one form, so each relies on the previous ReleaseGraph having emptied the
    // fields; the log has to be cleared separately.
    platform.ClearLog();
    Build(*form, c.parts);
    form->ReleaseGraph();
    EXPECT_THAT(platform.Log(), ElementsAreArray(c.log));
    EXPECT_EQ(HeldGraphFields(), "");
  }
}

TEST_F(release_graph, failing_calls_do_not_stop_the_release) {
  for (const char* call : {"IMediaControl::StopWhenReady", "IMediaEventEx::SetNotifyWindow",
                           "IVideoWindow::put_Visible", "IVideoWindow::put_Owner"}) {
    // The failures are set before the release, and the expected log is the same as for success: no
    // failed call may cut the sequence short.
    platform.SetResult(call, E_FAIL);
  }
  Build(*form, kEverything);
  form->ReleaseGraph();
  EXPECT_THAT(platform.Log(), ElementsAreArray(kWholeGraphRelease));
  EXPECT_EQ(HeldGraphFields(), "");
}

TEST_F(release_graph, second_release_does_nothing) {
  Build(*form, kEverything);
  form->ReleaseGraph();
  platform.ClearLog();
  form->ReleaseGraph();
  EXPECT_THAT(platform.Log(), IsEmpty());
  EXPECT_EQ(HeldGraphFields(), "");
}

}  // namespace
