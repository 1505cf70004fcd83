// The VideoStreaming interface's probe and commit controls (UVC 1.0, 26
// bytes): the host proposes a format, frame and interval with SET_CUR PROBE,
// the camera answers what it will do with GET_CUR, and SET_CUR COMMIT fixes
// it for the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tests/uvc/camera_kinds.h"

constexpr std::size_t kStreamControlSize = 26;
// The most payload bytes of one bulk transfer: the host's largest bulk
// request (32 packets of 512 bytes), so that each request is one payload.
constexpr uint32_t kMaxPayloadBytes = 32 * 512;

struct StreamControl {
  uint16_t hint = 0;
  uint8_t format_index = 0;
  uint8_t frame_index = 0;
  uint32_t frame_interval = 0;
  uint16_t key_frame_rate = 0;
  uint16_t p_frame_rate = 0;
  uint16_t compression_quality = 0;
  uint16_t compression_window = 0;
  uint16_t delay = 0;
  uint32_t max_frame_bytes = 0;
  uint32_t max_payload_bytes = 0;

  bool operator==(const StreamControl&) const = default;
};

// The control from a SET_CUR's data; nothing when it is shorter than 26 bytes
// (longer, the bytes beyond are later versions' fields).
std::optional<StreamControl> DecodeStreamControl(std::span<const uint8_t> data);
std::vector<uint8_t> EncodeStreamControl(const StreamControl& control);

class StreamNegotiation {
 public:
  explicit StreamNegotiation(const CameraKind& camera);

  // What the camera makes of a proposal: the frame named, else the default
  // one; the frame's interval nearest the one asked, the frame's default
  // when none is asked; the frame's size and the payload size filled in.
  StreamControl Negotiate(const StreamControl& proposal) const;

  StreamControl Default() const;
  // The current probe's frame at its fastest and its slowest interval.
  StreamControl Minimum() const;
  StreamControl Maximum() const;

  void SetProbe(const StreamControl& proposal) { probe_ = Negotiate(proposal); }
  void Commit(const StreamControl& proposal) { committed_ = Negotiate(proposal); }
  const StreamControl& Probe() const { return probe_; }
  const StreamControl& Committed() const { return committed_; }
  const FrameSize& CommittedFrame() const;

 private:
  const CameraKind& camera_;
  StreamControl probe_;
  StreamControl committed_;
};
