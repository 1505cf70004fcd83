/*
 * Walks an offset through one frame, handing out a header and the next slice on each call. Start
 * only views the frame, so its bytes must outlive the calls to Next.
 */
#include "tests/uvc/payloads.h"

#include <algorithm>

namespace {

constexpr uint8_t kFrameId = 0x01, kEndOfFrame = 0x02, kEndOfHeader = 0x80;

}  // namespace

void PayloadSplitter::Start(std::span<const uint8_t> frame, bool fid) {
  frame_ = frame;
  offset_ = 0;
  fid_ = fid;
  done_ = false;
}

std::vector<uint8_t> PayloadSplitter::Next(std::size_t request_bytes, std::size_t max_payload_bytes) {
  const std::size_t room = std::min(request_bytes, max_payload_bytes);
  if (done_ || room < kPayloadHeaderSize) return {};
  // With room for 16384, a frame of 614400 bytes makes 37 payloads carrying 16382 bytes and a last
  // one carrying 8266.
  const std::size_t count = std::min(room - kPayloadHeaderSize, frame_.size() - offset_);
  // An empty frame is last at once and still yields one bare header with end-of-frame set.
  const bool last = offset_ + count == frame_.size();
  std::vector<uint8_t> payload;
  payload.reserve(kPayloadHeaderSize + count);
  payload.push_back(kPayloadHeaderSize);
  payload.push_back(static_cast<uint8_t>(kEndOfHeader | (fid_ ? kFrameId : 0) | (last ? kEndOfFrame : 0)));
  payload.insert(payload.end(), frame_.begin() + static_cast<std::ptrdiff_t>(offset_),
                 frame_.begin() + static_cast<std::ptrdiff_t>(offset_ + count));
  offset_ += count;
  done_ = last;
  return payload;
}
