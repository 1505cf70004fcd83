/*
 * Converts the 26-byte stream control to and from its fields and settles the host's proposals
 * against the camera's frames and intervals. Negotiate replaces what the camera does not offer
 * with something it does instead of refusing, and the constructor seeds both the probe and the
 * committed value with the default. Minimum and Maximum follow the current probe, since each frame
 * size has its own intervals.
 */
#include "tests/uvc/stream_negotiation.h"

#include <cstdlib>

#include "tests/uvc/byte_order.h"
#include "tests/uvc/usb_descriptors.h"

std::optional<StreamControl> DecodeStreamControl(std::span<const uint8_t> data) {
  // Longer data is accepted and its tail ignored.
  if (data.size() < kStreamControlSize) return std::nullopt;
  const uint8_t* bytes = data.data();
  StreamControl control;
  control.hint = GetLittle16(bytes);
  control.format_index = bytes[2];
  control.frame_index = bytes[3];
  control.frame_interval = GetLittle32(bytes + 4);
  control.key_frame_rate = GetLittle16(bytes + 8);
  control.p_frame_rate = GetLittle16(bytes + 10);
  control.compression_quality = GetLittle16(bytes + 12);
  control.compression_window = GetLittle16(bytes + 14);
  control.delay = GetLittle16(bytes + 16);
  control.max_frame_bytes = GetLittle32(bytes + 18);
  control.max_payload_bytes = GetLittle32(bytes + 22);
  return control;
}

// The appends must keep the order of the offsets that DecodeStreamControl reads, as the position
// of each field follows from those before it.
std::vector<uint8_t> EncodeStreamControl(const StreamControl& control) {
  std::vector<uint8_t> out;
  out.reserve(kStreamControlSize);
  Append16(out, control.hint);
  out.push_back(control.format_index);
  out.push_back(control.frame_index);
  Append32(out, control.frame_interval);
  Append16(out, control.key_frame_rate);
  Append16(out, control.p_frame_rate);
  Append16(out, control.compression_quality);
  Append16(out, control.compression_window);
  Append16(out, control.delay);
  Append32(out, control.max_frame_bytes);
  Append32(out, control.max_payload_bytes);
  return out;
}

StreamNegotiation::StreamNegotiation(const CameraKind& camera) : camera_(camera) {
  probe_ = Default();
  committed_ = probe_;
}

StreamControl StreamNegotiation::Negotiate(const StreamControl& proposal) const {
  StreamControl answer;
  answer.hint = proposal.hint;
  answer.format_index = descriptors::kFormatIndex;
  // Frame indexes count from 1. Zero or an index past the list falls back to frame 1, which keeps
  // the subtraction below in range.
  const bool frame_known = proposal.frame_index >= 1 && proposal.frame_index <= camera_.frames.size();
  answer.frame_index = frame_known ? proposal.frame_index : 1;
  const FrameSize& frame = camera_.frames[answer.frame_index - 1];
  answer.frame_interval = frame.intervals.front();
  if (proposal.frame_interval != 0) {
    for (uint32_t interval : frame.intervals) {
      const auto distance = [&proposal](uint32_t candidate) {
        // Widened to signed 64 bits, as a 32-bit unsigned difference would wrap when the proposal
        // is the larger.
        return std::llabs(int64_t{candidate} - int64_t{proposal.frame_interval});
      };
      // For 500000 against 333333, 666666 and 1000000 the distances are 166667, 166666 and 500000,
      // so 666666 wins. On a tie the earlier interval stays.
      if (distance(interval) < distance(answer.frame_interval)) answer.frame_interval = interval;
    }
  }
  answer.compression_quality = proposal.compression_quality;
  answer.max_frame_bytes = MaxFrameBytes(frame);
  answer.max_payload_bytes = kMaxPayloadBytes;
  return answer;
}

StreamControl StreamNegotiation::Default() const { return Negotiate(StreamControl{}); }

StreamControl StreamNegotiation::Minimum() const {
  StreamControl control = probe_;
  // Relies on the intervals being listed shortest first; Maximum takes the other end.
  control.frame_interval = camera_.frames[probe_.frame_index - 1].intervals.front();
  return control;
}

StreamControl StreamNegotiation::Maximum() const {
  StreamControl control = probe_;
  control.frame_interval = camera_.frames[probe_.frame_index - 1].intervals.back();
  return control;
}

const FrameSize& StreamNegotiation::CommittedFrame() const {
  // Usable before a commit too, as committed_ starts as the default.
  return camera_.frames[committed_.frame_index - 1];
}
