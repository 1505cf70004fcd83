// The life of the preview stream, from the open's trial start to the stop, in
// one object: its states, the events that move it, and what each state
// promises the window. The filter graph asks it what to do with the pipeline;
// the bus handler, the renderer's pad probe and the source's pad probe tell it
// what happened on GStreamer's threads.
//
//   state     pipeline  frames                       entered by
//   kLaid     READY     none                         Lay (the device opened)
//   kStarting PLAYING   kept from the renderer       StartTrial
//   kHeld     PLAYING   kept from the renderer       the trial's first frame, or its wait over
//   kWaiting  READY     none                         the trial, for a device with inputs to switch
//   kPlaying  PLAYING   reach the renderer           Run
//   kPaused   PLAYING   stopped behind the source    Pause
//   kFailed   any       whatever still comes         an error, or a refused step
//   kStopped  NULL      none                         Stop
//
// A live source is never taken from PLAYING to PAUSED and back: from 1.24 on,
// GStreamer's base source can lose its streaming task when PLAYING follows
// PAUSED closely, with nothing on the bus. Pause keeps the source playing and
// drops its frames before the chain, so the renderer and the grabber keep the
// last picture; the open's trial keeps playing, held from the renderer, until
// Run. Only a step from READY or NULL changes the pipeline's state.
//
// Threads: the window's thread calls Lay, the steps (BeginStep ... EndStep,
// StartTrial ... AwaitTrial), Run, Pause, Stop, TakeEvent and SetNotifyWindow;
// the bus handler calls OnError from whichever thread posts; the probes call
// AtRenderer and AtSource on streaming threads. Every call takes the one
// mutex for its whole length, reports and posts included, so each event sees
// the effect of every event before it; the outlets it calls never call back.
//
// Failures are said once, as one line through the reporter: the step's ("open",
// "start", "play", "pause") when they come while the window's thread changes
// the pipeline's state, "stream" when they come on their own. The errors that
// follow the first (the source's "Internal data stream error") are its echoes.
// A stream that fails before a frame reached the renderer after the open
// (kHeld, kWaiting, a play from READY) also queues EC_ERRORABORT for the window
// and posts its message; one that had shown frames keeps its last picture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dshow.h"

namespace gst_media {

class StreamLife {
 public:
  enum class State { kLaid, kStarting, kHeld, kWaiting, kPlaying, kPaused, kFailed, kStopped };
  // What the graph does to the pipeline after a call from the window.
  enum class Change { kNone, kToPlaying };

  // Where failures and the window's notices go; by default the failure line on
  // standard error and PostMessage.
  struct Outlets {
    std::function<void(std::string_view step, std::string_view device, std::string_view reason)> report;
    std::function<void(OAHWND window, LONG message, LONG_PTR data)> notify;
  };
  static constexpr std::size_t kMaxEvents = 64;

  StreamLife();
  explicit StreamLife(Outlets outlets);
  StreamLife(const StreamLife&) = delete;
  StreamLife& operator=(const StreamLife&) = delete;

  State Current() const;

  // The device opened (or is about to): a stream for it begins anew, named
  // as device in failure lines.
  void Lay(std::string device);

  // The window's thread changes the pipeline's state for step; the errors
  // posted meanwhile are the step's. EndStep says whether it failed (refused:
  // the pipeline refused the state) and reports it.
  void BeginStep(const char* step);
  bool EndStep(bool refused);

  // The trial start ("start"): the pipeline goes PLAYING with its frames kept
  // from the renderer. AwaitTrial waits at most `wait` for the first frame at
  // the renderer or an error; false, reported, when the stream failed; true
  // when a frame came or none came in time (kHeld).
  void StartTrial();
  bool AwaitTrial(std::chrono::milliseconds wait, bool refused);
  // A device with inputs to switch waits in READY instead, since a V4L2 driver
  // switches no input while it streams: a step the graph takes down.
  void BeginWaiting();

  // The window's commands. Run lets frames reach the renderer and Pause stops
  // them behind the source; each says whether the graph must set PLAYING
  // first (from READY or NULL), as the step "play" or "pause".
  Change Run();
  Change Pause();
  // The graph is taken down: what is posted from now on is only traced.
  void Stop();

  // On any thread: an element posted an error.
  void OnError(std::string reason);
  // On a streaming thread: a buffer (or a serialized event) is on its way to
  // the renderer; true lets it through.
  bool AtRenderer(bool buffer);
  // On the source's streaming thread: a buffer leaves the source; true lets
  // it through.
  bool AtSource();

  // The window's events: the oldest in code and param1, waiting at most
  // timeout ms (forever when negative); false when there is none.
  bool TakeEvent(LONG& code, LONG_PTR& param1, long timeout);
  void SetNotifyWindow(OAHWND window, LONG message, LONG_PTR data);

 private:
  // Under the mutex.
  void MoveTo(State state);
  // Run's and Pause's one path: target reached by frames alone, or by a step.
  Change Command(State target, const char* step);
  void Fail(const char* step, const std::string& reason);
  void QueueAbort();

  Outlets outlets_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a frame at the renderer, an error, an event
  State state_ = State::kStopped;
  std::string device_;
  const char* step_ = nullptr;      // the window's step under way, if any
  State target_ = State::kStopped;  // where it leads
  std::string step_error_;          // the first error posted during it
  bool opened_ = false;             // the open has handed the stream to the window
  bool seen_ = false;               // a frame reached the renderer's feed since Lay
  bool shown_ = false;              // a frame went on to the renderer since Lay
  std::deque<std::pair<LONG, LONG_PTR>> events_;
  OAHWND notify_window_ = 0;
  LONG notify_message_ = 0;
  LONG_PTR notify_data_ = 0;
};

}  // namespace gst_media
