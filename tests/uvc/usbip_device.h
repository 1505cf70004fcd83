// The camera on its end of a USB/IP connection: reads the host's requests,
// answers control requests at once, keeps bulk IN requests until a frame's
// payloads are due, and cancels a kept request on CMD_UNLINK.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "tests/uvc/camera_kinds.h"
#include "tests/uvc/control_requests.h"
#include "tests/uvc/frame_source.h"
#include "tests/uvc/handover_log.h"
#include "tests/uvc/payloads.h"
#include "tests/uvc/unique_fd.h"
#include "tests/uvc/usbip_messages.h"

class UsbipDevice {
 public:
  // `handovers` notes each frame as its first payload goes out.
  UsbipDevice(UniqueFd connection, const CameraKind& camera, HandoverLog handovers = HandoverLog());

  // Serves the host until it closes the connection, sends what the camera
  // cannot take, or `stop_fd` becomes readable; then closes the connection,
  // which unplugs the camera. Gives why it ended.
  std::string Run(int stop_fd);

  // Frames sent and seconds streamed since the camera was plugged in.
  uint64_t FramesSent() const { return frames_sent_; }
  double SecondsStreamed() const { return std::chrono::duration<double>(streamed_).count(); }

 private:
  using Clock = std::chrono::steady_clock;

  std::string Serve(int stop_fd);

  // False, with `why` set, when the connection is to end.
  bool ReadCommand(std::string& why);
  bool Submit(const usbip::Command& submit, std::string& why);
  bool Unlink(const usbip::Command& unlink);
  bool Send(const std::vector<uint8_t>& message);
  // Answers kept bulk requests with payloads of the frame that is due.
  bool Stream();
  // Counts the time the host streams.
  void NoteStreaming(bool streaming);
  int PollTimeoutMs() const;

  UniqueFd connection_;
  const CameraKind& camera_;
  ControlRequests controls_;
  std::deque<usbip::Command> bulk_requests_;
  uint64_t stream_ = 0;  // the stream the frames below belong to
  std::unique_ptr<FrameSource> source_;
  PayloadSplitter payloads_;
  HandoverLog handovers_;
  bool frame_begun_ = false;  // whether the frame's first payload has gone out
  uint64_t frame_number_ = 0;
  uint64_t frames_sent_ = 0;
  bool streaming_ = false;
  Clock::time_point stream_started_;
  Clock::duration streamed_{};
  bool fid_ = false;
  Clock::time_point frame_due_;
};
