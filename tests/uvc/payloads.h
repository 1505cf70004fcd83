// One frame cut into the bulk payloads a UVC camera sends: each answers one
// bulk request with a 2-byte header (its length, then end-of-header, the
// frame id that toggles from one frame to the next and end-of-frame on the
// last) and as many of the frame's bytes as fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr std::size_t kPayloadHeaderSize = 2;

class PayloadSplitter {
 public:
  // Starts on a frame, which must stay as it is until the next Start; `fid`
  // is the frame id bit.
  void Start(std::span<const uint8_t> frame, bool fid);
  // Whether every payload of the frame has been taken (true before the first Start).
  bool Done() const { return done_; }
  // The next payload for a request of `request_bytes`, at most
  // `max_payload_bytes` long; empty when Done() or the request cannot hold
  // a header.
  std::vector<uint8_t> Next(std::size_t request_bytes, std::size_t max_payload_bytes);

 private:
  std::span<const uint8_t> frame_;
  std::size_t offset_ = 0;
  bool fid_ = false;
  bool done_ = true;
};
