// The sample grabber's store: a reference to the newest BGRx buffer that passed
// its pad, kept under a mutex by a pad probe (no thread of its own, no copy per
// frame), and copied as 24-bit bottom-up BGR only when the program asks.
#pragma once

#include <memory>
#include <mutex>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "platform/dshow.h"

namespace gst_media {

class NewestFrame {
 public:
  NewestFrame() = default;
  NewestFrame(const NewestFrame&) = delete;
  NewestFrame& operator=(const NewestFrame&) = delete;

  // Watches the BGRx buffers on pad (borrowed); no buffer that follows caps of
  // another format is kept. The probe holds its own share of frames, so the
  // store outlives whichever object lets go of it first.
  static void Attach(const std::shared_ptr<NewestFrame>& frames, GstPad* pad);

  // Buffering off drops the kept buffer and keeps none until it is on again.
  void SetBuffering(bool buffering);
  // One shot: keep the first buffer and hold back every later one.
  void SetOneShot(bool one_shot);
  // Drops the kept buffer (the stream stopped).
  void Clear();

  // The picture the preview stream was laid for, before caps are negotiated.
  void SetConfigured(int width, int height, REFERENCE_TIME frame_interval);
  // The picture size and frame interval that reach the grabber: the negotiated
  // caps once there are some, the configured ones before. False before either.
  bool Format(int& width, int& height, REFERENCE_TIME& frame_interval) const;

  // ISampleGrabber::GetCurrentBuffer: with buffer null, S_OK and the newest
  // frame's size as 24-bit BGR in *size; with a buffer of *size bytes, the frame
  // copied in that layout. E_OUTOFMEMORY when it does not fit,
  // VFW_E_WRONG_STATE when buffering is off or no frame came yet, E_POINTER for
  // a null size. Safe while the stream runs.
  HRESULT CopyCurrent(LONG* size, BYTE* buffer) const;

 private:
  static GstPadProbeReturn OnPad(GstPad* pad, GstPadProbeInfo* info, gpointer frames);
  GstPadProbeReturn Keep(GstBuffer* buffer);
  void Negotiated(GstCaps* caps);

  mutable std::mutex mutex_;
  bool buffering_ = false;
  bool one_shot_ = false;
  GstPtr<GstBuffer> buffer_;    // the newest buffer, or null
  GstVideoInfo buffer_info_{};  // how buffer_ is laid out
  GstVideoInfo negotiated_{};   // the caps that later buffers arrive with
  bool have_negotiated_ = false;
  int configured_width_ = 0;
  int configured_height_ = 0;
  REFERENCE_TIME configured_interval_ = 0;
};

}  // namespace gst_media
