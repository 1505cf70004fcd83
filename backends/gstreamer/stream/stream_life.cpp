#include "backends/gstreamer/stream/stream_life.h"

#include <tuple>

#include "backends/gstreamer/base/failure_report.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "platform/win32.h"

namespace gst_media {

namespace {

const char* NameOf(StreamLife::State state) {
  switch (state) {
    case StreamLife::State::kLaid:
      return "laid";
    case StreamLife::State::kStarting:
      return "starting";
    case StreamLife::State::kHeld:
      return "held for Run";
    case StreamLife::State::kWaiting:
      return "waiting in READY";
    case StreamLife::State::kPlaying:
      return "playing";
    case StreamLife::State::kPaused:
      return "paused";
    case StreamLife::State::kFailed:
      return "failed";
    case StreamLife::State::kStopped:
      return "stopped";
  }
  return "?";
}

StreamLife::Outlets DefaultOutlets() {
  return {[](std::string_view step, std::string_view device, std::string_view reason) {
            ReportFailure(step, device, reason);
          },
          [](OAHWND window, LONG message, LONG_PTR data) {
            PostMessage(static_cast<HWND>(window), static_cast<UINT>(message), 0, data);
          }};
}

}  // namespace

StreamLife::StreamLife() : StreamLife(DefaultOutlets()) {}

StreamLife::StreamLife(Outlets outlets) : outlets_(std::move(outlets)) {}

StreamLife::State StreamLife::Current() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void StreamLife::MoveTo(State state) {
  MEDIA_DEBUG("stream: %s -> %s", NameOf(state_), NameOf(state));
  state_ = state;
}

void StreamLife::Lay(std::string device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
  seen_ = shown_ = opened_ = false;
  MoveTo(State::kLaid);
}

void StreamLife::BeginStep(const char* step) {
  std::lock_guard lock(mutex_);
  step_ = step;
  target_ = state_;
  step_error_.clear();
}

bool StreamLife::EndStep(bool refused) {
  std::lock_guard lock(mutex_);
  const char* step = step_;
  step_ = nullptr;
  if (step == nullptr) return false;  // stopped meanwhile
  if (!refused && step_error_.empty()) {
    if (target_ != state_) MoveTo(target_);
    return false;
  }
  Fail(step, step_error_.empty() ? "the state change was refused" : step_error_);
  return true;
}

void StreamLife::StartTrial() {
  std::lock_guard lock(mutex_);
  step_ = "start";
  step_error_.clear();
  MoveTo(State::kStarting);
}

bool StreamLife::AwaitTrial(std::chrono::milliseconds wait, bool refused) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return refused || seen_ || !step_error_.empty(); });
  step_ = nullptr;
  // An error that came with the first frame has failed the stream all the
  // same: nothing of it was shown.
  if (refused || !step_error_.empty()) {
    Fail("start", step_error_.empty() ? "the state change was refused" : step_error_);
    return false;
  }
  MEDIA_DEBUG("start: %s", seen_ ? "first frame" : "no frame yet");
  opened_ = true;
  MoveTo(State::kHeld);
  return true;
}

void StreamLife::BeginWaiting() {
  std::lock_guard lock(mutex_);
  step_ = "start";
  step_error_.clear();
  target_ = State::kWaiting;
}

StreamLife::Change StreamLife::Command(State target, const char* step) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::kHeld:
    case State::kPlaying:
    case State::kPaused:
      // The source plays on: only which frames pass changes.
      MoveTo(target);
      return Change::kNone;
    case State::kFailed:
      // What failed is reported already; the window closes the device.
      return Change::kNone;
    case State::kLaid:
    case State::kStarting:
    case State::kWaiting:
    case State::kStopped:
      break;
  }
  // From READY or NULL the stream begins anew; a Pause starts it too, its
  // frames stopped behind the source, so that no later Run goes from PAUSED.
  if (state_ == State::kStopped) seen_ = shown_ = false;
  opened_ = true;
  step_ = step;
  step_error_.clear();
  target_ = target;
  return Change::kToPlaying;
}

StreamLife::Change StreamLife::Run() { return Command(State::kPlaying, "play"); }

StreamLife::Change StreamLife::Pause() { return Command(State::kPaused, "pause"); }

void StreamLife::Stop() {
  std::lock_guard lock(mutex_);
  step_ = nullptr;
  if (state_ != State::kStopped) MoveTo(State::kStopped);
}

void StreamLife::OnError(std::string reason) {
  std::lock_guard lock(mutex_);
  if (step_ != nullptr) {
    if (step_error_.empty()) step_error_ = std::move(reason);
    changed_.notify_all();
    return;
  }
  switch (state_) {
    case State::kHeld:
    case State::kWaiting:
    case State::kPlaying:
    case State::kPaused:
      Fail("stream", reason);
      return;
    case State::kFailed:
      MEDIA_DEBUG("stream: after the failure: %s", reason.c_str());
      return;
    case State::kLaid:
    case State::kStarting:
    case State::kStopped:
      MEDIA_DEBUG("stream %s: %s", NameOf(state_), reason.c_str());
      return;
  }
}

bool StreamLife::AtRenderer(bool buffer) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::kStarting:
    case State::kHeld:
      if (buffer && !seen_) {
        seen_ = true;
        changed_.notify_all();
      }
      // The renderer would open a window of its own for a stream it sees
      // before it has the video window.
      return false;
    case State::kPlaying:
    case State::kPaused:
      if (buffer) seen_ = shown_ = true;
      return true;
    case State::kLaid:
    case State::kWaiting:
    case State::kFailed:
    case State::kStopped:
      return true;
  }
  return true;
}

bool StreamLife::AtSource() {
  std::lock_guard lock(mutex_);
  return state_ != State::kPaused;
}

bool StreamLife::TakeEvent(LONG& code, LONG_PTR& param1, long timeout) {
  std::unique_lock lock(mutex_);
  const auto waiting = [this] { return !events_.empty(); };
  if (timeout < 0) {
    changed_.wait(lock, waiting);
  } else if (timeout > 0) {
    changed_.wait_for(lock, std::chrono::milliseconds(timeout), waiting);
  }
  if (events_.empty()) return false;
  std::tie(code, param1) = events_.front();
  events_.pop_front();
  return true;
}

void StreamLife::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR data) {
  std::lock_guard lock(mutex_);
  notify_window_ = window;
  notify_message_ = window != 0 ? message : 0;
  notify_data_ = window != 0 ? data : 0;
  // Events that came before the window asked are its to hear of too.
  if (window != 0 && !events_.empty()) outlets_.notify(window, message, data);
}

void StreamLife::Fail(const char* step, const std::string& reason) {
  outlets_.report(step, device_, reason);
  // The open's own steps fail the open itself; later, a stream that has not
  // shown a frame is the window's to close.
  if (opened_ && !shown_) QueueAbort();
  MoveTo(State::kFailed);
  changed_.notify_all();
}

void StreamLife::QueueAbort() {
  if (events_.size() >= kMaxEvents) return;
  events_.emplace_back(EC_ERRORABORT, E_FAIL);
  changed_.notify_all();
  if (notify_window_ != 0) outlets_.notify(notify_window_, notify_message_, notify_data_);
}

}  // namespace gst_media
