// The preview stream's states as a table: each row replays, on one thread and
// in a fixed order, what the window, the bus handler and the pad probes tell
// the stream, and checks the state it ends in, the lines it reports, the
// events it queues for the window and the messages it posts. The orders that
// went wrong before are rows: an echo of a failure taken for a new one, a
// failure while the trial is taken down to wait, an error before the window
// registered, and a source taken from PLAYING to PAUSED and back.
#include "backends/gstreamer/stream/stream_life.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using gst_media::StreamLife;
using State = StreamLife::State;
using Change = StreamLife::Change;

// A handle value for the post callback to recognise. There is no real window behind it.
constexpr OAHWND kWindow = 0x4242;

// A StreamLife whose two callbacks write into this object, so a test can read afterwards what was
// reported and posted. Both callbacks hold this object's address, so it has to stay where it was
// built.
class Recorded {
 public:
  Recorded()
      : life({[this](std::string_view step, std::string_view device, std::string_view reason) {
                // Joins the three parts as "step device: reason", the form that the rows expect,
                // and copies them into a string because the arguments are only views.
                lines.push_back(std::string(step) + " " + std::string(device) + ": " + std::string(reason));
              },
              [this](OAHWND window, LONG, LONG_PTR) { posted += window == kWindow; }}) {}

  // The open as the graph runs it: READY, then the trial until its first frame.
  void OpenWithFrame() {
    life.Lay("/dev/video7");
    life.BeginStep("open");
    // EndStep takes whether the state change was refused and returns whether the step failed, so
    // false is the good result here.
    EXPECT_FALSE(life.EndStep(false));
    life.StartTrial();
    EXPECT_FALSE(life.AtRenderer(false)) << "the stream's first events are kept from the renderer";
    EXPECT_FALSE(life.AtRenderer(true)) << "the trial's frame is kept from the renderer";
    // No wait is needed, because the frame has already passed through AtRenderer above and nothing
    // else runs meanwhile.
    EXPECT_TRUE(life.AwaitTrial(0ms, false));
  }
  // Run only opens the way to the renderer here, since the pipeline already plays from the trial.
  // The frame let through afterwards counts as shown: from then on a failure is reported as a line
  // but queues no event.
  void OpenAndPlay() {
    OpenWithFrame();
    EXPECT_EQ(life.Run(), Change::kNone);
    EXPECT_TRUE(life.AtRenderer(true));
  }
  // Empties the queue as it counts, so a second call would find nothing. The timeout of 0 makes
  // TakeEvent return at once when no event is left.
  int Events() {
    int count = 0;
    LONG code = 0;
    LONG_PTR param = 0;
    while (life.TakeEvent(code, param, 0)) {
      EXPECT_EQ(code, EC_ERRORABORT);
      ++count;
    }
    return count;
  }

  std::vector<std::string> lines;
  int posted = 0;
  // Declared last so that the lines and the counter its callbacks write to are built before it and
  // destroyed after it.
  StreamLife life;
};

TEST(gst, stream_life_moves_through_its_states_as_the_table_says) {
  // The expected lines are compared as a whole list, so an extra report fails a row just as a
  // missing one does.
  const struct {
    const char* name;
    std::function<void(Recorded&)> script;
    State state;
    std::vector<std::string> lines;
    int events;
    int posted;  // before and after the window registers at the end
  } rows[] = {
      {"open, trial, Run: frames reach the renderer",
       [](Recorded& r) { r.OpenAndPlay(); },
       State::kPlaying,
       {},
       0,
       0},
      {"no frame within the trial's wait: taken as working, held",
       [](Recorded& r) {
         r.life.Lay("/dev/video7");
         r.life.StartTrial();
         // No frame ever comes, so the wait runs out. That counts as success: a slow device must
         // not fail the open.
         EXPECT_TRUE(r.life.AwaitTrial(1ms, false));
       },
       State::kHeld,
       {},
       0,
       0},
      {"Pause and Play, again and again, never change the pipeline's state",
       [](Recorded& r) {
         r.OpenWithFrame();
         for (int round = 0; round < 3; ++round) {
           EXPECT_EQ(r.life.Pause(), Change::kNone);
           EXPECT_FALSE(r.life.AtSource()) << "a paused source's frames stop before the chain";
           EXPECT_TRUE(r.life.AtRenderer(true)) << "a frame on its way still reaches the renderer";
           EXPECT_EQ(r.life.Run(), Change::kNone);
           EXPECT_TRUE(r.life.AtSource());
         }
       },
       State::kPlaying,
       {},
       0,
       0},
      {"the failure's echoes are not failures of their own",
       [](Recorded& r) {
         r.OpenAndPlay();
         r.life.OnError("Device was unplugged");
         r.life.OnError("Internal data stream error.");
         // Run neither revives a failed stream nor clears its failure, so the error that follows
         // still adds no second line.
         EXPECT_EQ(r.life.Run(), Change::kNone);
         r.life.OnError("Internal data stream error.");
       },
       State::kFailed,
       {"stream /dev/video7: Device was unplugged"},
       0,
       0},
      {"a failure after the open, before a frame was shown, is the window's event",
       [](Recorded& r) {
         r.OpenWithFrame();
         // No step is under way at this point, so the line names the step "stream".
         r.life.OnError("Device stopped before its first frame");
       },
       State::kFailed,
       {"stream /dev/video7: Device stopped before its first frame"},
       1,
       1},
      {"a failure while the trial is taken down to wait in READY is the start's",
       [](Recorded& r) {
         r.OpenWithFrame();
         r.life.BeginWaiting();
         r.life.OnError("streaming stopped");
         // The state change itself was accepted, yet the step fails because an error arrived
         // before it ended.
         EXPECT_TRUE(r.life.EndStep(false));
       },
       State::kFailed,
       {"start /dev/video7: streaming stopped"},
       1,
       1},
      {"waiting in READY, then Run plays from READY as the step \"play\"",
       [](Recorded& r) {
         r.OpenWithFrame();
         r.life.BeginWaiting();
         EXPECT_FALSE(r.life.EndStep(false));
         EXPECT_EQ(r.life.Current(), State::kWaiting);
         // The caller makes the state change that Run asks for and then closes the step with
         // EndStep. An error in between belongs to "play".
         EXPECT_EQ(r.life.Run(), Change::kToPlaying);
         r.life.OnError("Failed to allocate required memory.");
         EXPECT_TRUE(r.life.EndStep(false));
       },
       State::kFailed,
       {"play /dev/video7: Failed to allocate required memory."},
       1,
       1},
      {"Pause while waiting in READY starts the stream with its frames stopped",
       [](Recorded& r) {
         r.OpenWithFrame();
         r.life.BeginWaiting();
         r.life.EndStep(false);
         // Pause also has to take the pipeline to PLAYING from here. What makes it a pause is that
         // AtSource turns the frames away.
         EXPECT_EQ(r.life.Pause(), Change::kToPlaying);
         EXPECT_FALSE(r.life.EndStep(false));
         EXPECT_FALSE(r.life.AtSource());
         EXPECT_EQ(r.life.Run(), Change::kNone) << "then Run only lets the frames on";
       },
       State::kPlaying,
       {},
       0,
       0},
      {"an error with the trial's first frame fails the open, with no event",
       [](Recorded& r) {
         r.life.Lay("/dev/video7");
         r.life.StartTrial();
         r.life.AtRenderer(true);
         r.life.OnError("Device was unplugged");
         // The error outweighs the frame that came before it. The caller learns of the failure
         // from this return value, and no event is queued.
         EXPECT_FALSE(r.life.AwaitTrial(0ms, false));
       },
       State::kFailed,
       {"start /dev/video7: Device was unplugged"},
       0,
       0},
      {"a refused trial start without a reason says so",
       [](Recorded& r) {
         r.life.Lay("/dev/video7");
         r.life.StartTrial();
         // The second argument says that the state change was refused. With no error posted, a
         // stock reason fills the line.
         EXPECT_FALSE(r.life.AwaitTrial(0ms, true));
       },
       State::kFailed,
       {"start /dev/video7: the state change was refused"},
       0,
       0},
      {"a refused open takes the error posted meanwhile as its reason",
       [](Recorded& r) {
         r.life.Lay("/dev/video7");
         r.life.BeginStep("open");
         r.life.OnError("Device is busy");
         r.life.OnError("Internal data stream error.");
         // Of the two errors the first becomes the reason, and the refusal adds no line of its
         // own.
         EXPECT_TRUE(r.life.EndStep(true));
       },
       State::kFailed,
       {"open /dev/video7: Device is busy"},
       0,
       0},
      {"after the stop, errors are only traced",
       [](Recorded& r) {
         r.OpenAndPlay();
         r.life.Stop();
         r.life.OnError("Device was unplugged");
         // Once stopped, both probes let everything through again, although the stream itself is
         // over.
         EXPECT_TRUE(r.life.AtRenderer(true));
         EXPECT_TRUE(r.life.AtSource());
       },
       State::kStopped,
       {},
       0,
       0},
      {"Run after a stop begins the stream anew: its failure before a frame is an event again",
       [](Recorded& r) {
         r.OpenAndPlay();
         r.life.Stop();
         // A stop leaves the pipeline down, so Run has to ask for PLAYING again. It also forgets
         // that a frame was shown, which is why the failure below is an event.
         EXPECT_EQ(r.life.Run(), Change::kToPlaying);
         EXPECT_FALSE(r.life.EndStep(false));
         r.life.OnError("Device was unplugged");
       },
       State::kFailed,
       {"stream /dev/video7: Device was unplugged"},
       1,
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a new stream, so no state carries over from the row before.
    Recorded recorded;
    row.script(recorded);
    EXPECT_EQ(recorded.life.Current(), row.state);
    EXPECT_EQ(recorded.lines, row.lines);
    EXPECT_EQ(recorded.posted, 0) << "no window has registered yet";
    recorded.life.SetNotifyWindow(kWindow, 0x8001, 0);
    EXPECT_EQ(recorded.posted, row.posted) << "events that came first are posted when the window registers";
    // Counted after the posts: posting tells the window about an event but leaves it in the queue
    // to be taken.
    EXPECT_EQ(recorded.Events(), row.events);
  }
}

// Each round opens the stream again and fails it before a frame is shown, which makes one event a
// round, and nothing takes them out meanwhile.
TEST(gst, stream_life_posts_to_a_registered_window_and_queues_a_bounded_number_of_events) {
  Recorded recorded;
  recorded.life.SetNotifyWindow(kWindow, 0x8001, 0);
  for (std::size_t i = 0; i < StreamLife::kMaxEvents + 10; ++i) {
    recorded.life.Lay("/dev/video7");
    recorded.life.StartTrial();
    // Ends the trial first, so that the error counts as a failure after the open. During the trial
    // it would fail the open and queue no event.
    recorded.life.AwaitTrial(0ms, false);
    recorded.life.OnError("Device stopped before its first frame");
  }
  // The last ten failures find the queue full, and an event that is not queued is not posted
  // either.
  EXPECT_EQ(recorded.posted, static_cast<int>(StreamLife::kMaxEvents));
  EXPECT_EQ(recorded.Events(), static_cast<int>(StreamLife::kMaxEvents));
}

}  // namespace
