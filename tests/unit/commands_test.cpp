// The window's commands: Open, Play, Pause, Position Up and Down, Device Close,
// and the control states each leaves behind.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/unit/fixtures.h"

namespace {

using commands = WindowTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// Calls that go to the capture graph, leaving out the listing and the releases.
std::vector<std::string> GraphCalls() {
  return Platform().LogOf({"IMediaControl::", "IVideoWindow::", "IMediaEventEx::"});
}

TEST_F(commands, open_lists_opens_the_first_device_and_starts_it) {
  platform.AddDevice(Camera("A"));
  platform.AddDevice(Camera("B"));
  std::string buttons_when_starting;
  // The hook takes the button states at the moment Run is logged. This shows the order: the
  // just-opened states are in place before the graph starts, and the started states follow only
  // after the request.
  platform.on_call = [&](const std::string& entry) {
    if (entry == "IMediaControl::Run()") buttons_when_starting = EnabledButtons();
  };
  form->Button1->Click();
  // The hook holds a reference to a local string, so it is removed before that string goes out of
  // scope; later calls would otherwise still run it.
  platform.on_call = nullptr;

  EXPECT_EQ(BoxEntries(), "A|B");
  EXPECT_EQ(buttons_when_starting, kJustOpenedButtons);
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
  EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
  EXPECT_THAT(platform.Log(), Contains("IMoniker::BindToObject(A, IBaseFilter)"));
  EXPECT_EQ(platform.Log().back(), "IMediaControl::Run()");
  EXPECT_THAT(application->message_boxes, IsEmpty());
}

TEST_F(commands, open_always_opens_the_first_listed_device) {
  platform.AddDevice(Camera("A"));
  platform.AddDevice(Camera("B"));
  // Fills the box without opening anything, so a choice can be made before Open. The click lists
  // the devices again and puts the selection back to entry 0, which is why A is bound and not B.
  form->EnumerateDevices();
  form->ComboBox1->ItemIndex = 1;  // the user chose B
  platform.ClearLog();
  form->Button1->Click();
  EXPECT_THAT(platform.LogOf({"IMoniker::BindToObject"}),
              ElementsAre("IMoniker::BindToObject(A, IBaseFilter)"));
  EXPECT_EQ(form->ComboBox1->ItemIndex, 0);
}

TEST_F(commands, failed_open_shows_the_message_and_keeps_the_states) {
  FakeDevice busy = Camera("A");
  busy.binds = false;
  platform.AddDevice(busy);
  form->Button1->Click();
  ASSERT_EQ(application->message_boxes.size(), 1u);
  EXPECT_EQ(application->message_boxes[0].text, kOpenFailedText);
  EXPECT_EQ(application->message_boxes[0].caption, "Error");
  EXPECT_EQ(application->message_boxes[0].flags, MB_OK);
  EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
  EXPECT_EQ(HeldGraphFields(), "");
  // The listing comes before the open and is kept when the open fails, while no graph field stays
  // held.
  EXPECT_EQ(BoxEntries(), "A");
  EXPECT_THAT(platform.Log(), Not(Contains("IMediaControl::Run()")));
}

TEST_F(commands, open_after_a_failed_open_retries_the_first_device) {
  platform.AddDevice(Camera("A"));
  // Only the first bind fails. The message list is not cleared between the clicks, so a size still
  // at 1 after the second click means that no further message was shown.
  platform.SetResult("IMoniker::BindToObject", E_FAIL, 1);
  form->Button1->Click();
  ASSERT_EQ(application->message_boxes.size(), 1u);
  platform.ClearLog();
  form->Button1->Click();
  EXPECT_EQ(application->message_boxes.size(), 1u);
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
  EXPECT_THAT(platform.Log(), Contains("CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)"));
  EXPECT_THAT(platform.LogOf({"IMoniker::BindToObject"}),
              ElementsAre("IMoniker::BindToObject(A, IBaseFilter)"));
}

TEST_F(commands, open_with_nothing_selected_opens_nothing_and_says_nothing) {
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    // In the second case the 101-character name ends the listing after A. A stays in the box, but
    // nothing is selected, so Open has no device to open although one is listed.
    std::string entries;
  } cases[] = {
      {"no device", {}, ""},
      {"listing cut short by a long name", {Camera("A"), Camera(std::string(101, 'n'))}, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    for (const FakeDevice& device : c.devices) platform.AddDevice(device);
    form->Button1->Click();
    EXPECT_EQ(BoxEntries(), c.entries);
    EXPECT_EQ(form->ComboBox1->ItemIndex, -1);
    EXPECT_THAT(platform.Log(), Not(Contains("CoCreateInstance(FilterGraph, IGraphBuilder)")));
    EXPECT_THAT(application->message_boxes, IsEmpty());
    EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
  }
}

TEST_F(commands, open_while_open_refreshes_the_list_and_opens_nothing) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  platform.AddDevice(Camera("B"));
  platform.ClearLog();
  // Calls the handler directly, so the check does not hang on the state of the button.
  form->Button1Click(form->Button1);
  EXPECT_EQ(BoxEntries(), "A|B");
  EXPECT_THAT(platform.Log(), Not(Contains("CoCreateInstance(FilterGraph, IGraphBuilder)")));
  // The running graph must not be touched: a second Open only lists again, with no Run, no window
  // call and no change of the buttons.
  EXPECT_THAT(GraphCalls(), IsEmpty());
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
}

TEST_F(commands, commands_on_an_open_graph) {
  const struct {
    const char* name;
    // A pointer to member lets the table name a button of the form; it is resolved against the
    // form when the case runs.
    TButton* TForm1::* button;
    std::vector<std::string> calls;
  } cases[] = {
      {"Play", &TForm1::Button2, {"IMediaControl::Run()"}},
      {"Pause", &TForm1::Button6, {"IMediaControl::Pause()"}},
      {"Position Up", &TForm1::Button3, {"IVideoWindow::SetWindowPosition(0, 0, 640, 480)"}},
      {"Position Down", &TForm1::Button4, {"IVideoWindow::SetWindowPosition(0, 240, 640, 480)"}},
  };
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.ClearLog();
    (form->*c.button)->Click();
    // The whole log is compared, so each command makes exactly this one call and creates or
    // releases nothing. The cases share one open graph, with only the log cleared between them.
    EXPECT_THAT(platform.Log(), ElementsAreArray(c.calls));
    EXPECT_EQ(EnabledButtons(), kStartedButtons);
  }
}

TEST_F(commands, play_enables_capture_and_pause_after_the_run_request) {
  platform.AddDevice(Camera("A"));
  // OpenDevice is called without the Open command, so the graph is built but not yet run. Play is
  // then enabled by hand, which leaves Capture and Pause off and makes visible what the Play
  // command itself switches on.
  ASSERT_TRUE(form->OpenDevice(0));
  form->Button2->Enabled = true;
  std::string buttons_during_run;
  platform.on_call = [&](const std::string& entry) {
    if (entry == "IMediaControl::Run()") buttons_during_run = EnabledButtons();
  };
  platform.SetResult("IMediaControl::Run", E_FAIL);  // not examined
  form->Button2->Click();
  platform.on_call = nullptr;
  EXPECT_EQ(buttons_during_run, "Open Play");
  // Capture and Pause come on although Run returned E_FAIL: the states follow the request, not its
  // outcome.
  EXPECT_EQ(EnabledButtons(), "Open Play Capture Pause");
}

TEST_F(commands, pause_then_play_resumes_with_capture_and_pause_enabled) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  platform.ClearLog();
  form->Button6->Click();
  // Pausing leaves the buttons as they were, so Capture can still be used on a paused graph and
  // Play needs nothing enabled again.
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
  form->Button2->Click();
  EXPECT_THAT(GraphCalls(), ElementsAre("IMediaControl::Pause()", "IMediaControl::Run()"));
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
}

TEST_F(commands, position_twice_asks_for_the_same_place) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  platform.ClearLog();
  form->Button4->Click();
  // The position is absolute: a second Position Down asks for a top of 240 again, not 480, and
  // Position Up goes back to 0 however often Down was pressed.
  form->Button4->Click();
  form->Button3->Click();
  form->Button3->Click();
  EXPECT_THAT(GraphCalls(), ElementsAre("IVideoWindow::SetWindowPosition(0, 240, 640, 480)",
                                        "IVideoWindow::SetWindowPosition(0, 240, 640, 480)",
                                        "IVideoWindow::SetWindowPosition(0, 0, 640, 480)",
                                        "IVideoWindow::SetWindowPosition(0, 0, 640, 480)"));
}

TEST_F(commands, device_close_releases_then_switches_the_states) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  platform.ClearLog();
  std::string buttons_while_releasing;
  // The sample grabber is the last thing released. Buttons still in their started states at that
  // point show that they are switched only once the whole graph is gone.
  platform.on_call = [&](const std::string& entry) {
    if (entry == "Release(sample grabber)") buttons_while_releasing = EnabledButtons();
  };
  form->Button7->Click();
  platform.on_call = nullptr;
  EXPECT_EQ(buttons_while_releasing, kStartedButtons);
  EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
  EXPECT_EQ(HeldGraphFields(), "");
  // The graph is asked to stop before any of its interfaces is released.
  EXPECT_EQ(platform.Log().front(), "IMediaControl::StopWhenReady()");
  EXPECT_EQ(platform.Log().back(), "Release(sample grabber)");
}

TEST_F(commands, device_close_then_open_builds_a_fresh_graph) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  // Closing from the paused state must leave nothing behind: the next Open creates a new graph and
  // runs it as after a first start.
  form->Button6->Click();  // paused
  form->Button7->Click();
  platform.ClearLog();
  form->Button1->Click();
  EXPECT_THAT(platform.Log(), Contains("CoCreateInstance(FilterGraph, IGraphBuilder)"));
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
  EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
}

TEST_F(commands, graph_commands_without_a_graph_do_nothing) {
  // No device is open, so none of these commands may reach the platform or change a button. The
  // log is checked after each click, so the trace names the button at fault.
  for (TButton* button : {form->Button2, form->Button6, form->Button3, form->Button4, form->Button5}) {
    SCOPED_TRACE(button->Caption);
    button->Click();
    EXPECT_THAT(platform.Log(), IsEmpty());
    EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
  }
}

TEST_F(commands, device_close_without_a_graph_keeps_the_no_graph_states) {
  form->Button7->Click();
  // Not even a stop request is made when there is no graph to close.
  EXPECT_THAT(platform.Log(), IsEmpty());
  EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
}

}  // namespace

// The graph's notification: only an aborted stream closes the device, with the
// failed open's message; other events, or none, change nothing.
TEST_F(commands, graph_notification_closes_the_device_only_for_an_aborted_stream) {
  struct Case {
    const char* name;
    // The events wait in this order. With 0x01 ahead of EC_ERRORABORT, the handler has to read
    // past the first one to find the abort, so looking at a single event per notification would
    // miss it.
    std::vector<LONG> events;
    bool closes;
  };
  const Case cases[] = {
      {"aborted", {EC_ERRORABORT}, true},
      {"aborted after another event", {0x01, EC_ERRORABORT}, true},
      {"another event", {0x01}, false},
      {"no event", {}, false},
  };
  platform.AddDevice(Camera("A"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form and the message list carry over from case to case, so earlier messages are dropped
    // to let the size of 1 below count only this one.
    application->message_boxes.clear();
    form->Button1->Click();
    ASSERT_EQ(EnabledButtons(), kStartedButtons);
    // The queue is filled after the device has started, and the notification is then handed
    // straight to WndProc, so no message loop is needed.
    platform.graph_events.assign(c.events.begin(), c.events.end());
    TMessage message{WM_GRAPHNOTIFY, 0, 0, 0};
    form->WndProc(message);
    // The queue must be empty in every case, also when an abort closes the device.
    EXPECT_TRUE(platform.graph_events.empty()) << "events left waiting";
    if (c.closes) {
      ASSERT_EQ(application->message_boxes.size(), 1u);
      EXPECT_EQ(application->message_boxes[0].text, kOpenFailedText);
      EXPECT_EQ(EnabledButtons(), kNoGraphButtons);
      EXPECT_EQ(HeldGraphFields(), "");
    } else {
      EXPECT_TRUE(application->message_boxes.empty());
      EXPECT_EQ(EnabledButtons(), kStartedButtons);
      // The device is still open here. Without this close, the Open of the next case would only
      // refresh the list instead of building a new graph.
      form->Button7->Click();
    }
  }
  // A notification that comes after the device was closed finds nothing to read.
  application->message_boxes.clear();
  platform.ClearLog();
  TMessage late{WM_GRAPHNOTIFY, 0, 0, 0};
  // A notification may already be on its way when the device closes. The handler must cope with
  // having no graph: it makes no platform call and shows no message.
  form->WndProc(late);
  EXPECT_THAT(platform.Log(), IsEmpty());
  EXPECT_TRUE(application->message_boxes.empty());
}
