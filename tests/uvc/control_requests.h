// The camera's answers on its control endpoint: the standard requests the
// host's USB stack makes (descriptors, configuration, interface, endpoint
// halt) and the class requests of the probe and commit controls. Whatever
// else comes is refused with a stall, as a device does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/uvc/camera_kinds.h"
#include "tests/uvc/stream_negotiation.h"

struct SetupPacket {
  uint8_t request_type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
};

SetupPacket ParseSetup(const std::array<uint8_t, 8>& bytes);

struct ControlReply {
  bool stall = false;
  std::vector<uint8_t> data;  // IN data, at most the request's length
};

class ControlRequests {
 public:
  explicit ControlRequests(const CameraKind& camera);

  // The answer to one request; `out_data` is what came with an OUT request.
  ControlReply Handle(const SetupPacket& setup, std::span<const uint8_t> out_data);

  // Whether the host has committed a stream and not stopped it since (a
  // bulk camera's stop is CLEAR_FEATURE(ENDPOINT_HALT) on its endpoint).
  bool Streaming() const { return streaming_; }
  // How many streams have been committed: a new one starts its frames afresh.
  uint64_t StreamsStarted() const { return streams_started_; }
  const StreamNegotiation& Negotiation() const { return negotiation_; }

 private:
  ControlReply Standard(const SetupPacket& setup);
  ControlReply StreamingControl(const SetupPacket& setup, std::span<const uint8_t> out_data);

  const CameraKind& camera_;
  StreamNegotiation negotiation_;
  uint8_t configuration_ = 0;
  bool streaming_ = false;
  uint64_t streams_started_ = 0;
};
