/*
 * Holds one reference to the latest BGRx buffer seen on a pad and turns it into 24-bit bottom-up
 * BGR on request. A pad probe feeds it: caps events set the layout for the buffers that follow,
 * and each buffer then replaces the kept one while buffering is on. The probe, the setters and the
 * readers share their fields under one mutex, which is held just long enough to swap or reference
 * a buffer. Mapping and pixel conversion run outside it.
 */
#include "backends/gstreamer/elements/newest_frame.h"

#include <limits>
#include <utility>

#include "backends/gstreamer/pixels/still_copy.h"

namespace gst_media {

namespace {

// Runs when the probe goes away. It deletes the heap-allocated shared_ptr, so the store itself
// dies only if this was its last share.
void ReleaseShare(gpointer share) { delete static_cast<std::shared_ptr<NewestFrame>*>(share); }

// Frame duration in 100 ns units, rounded down: 30/1 gives 10,000,000 * 1 / 30 = 333,333. An
// unknown or variable rate (numerator 0) gives 0, which also avoids dividing by zero.
REFERENCE_TIME IntervalOf(const GstVideoInfo& info) {
  if (GST_VIDEO_INFO_FPS_N(&info) <= 0 || GST_VIDEO_INFO_FPS_D(&info) <= 0) return 0;
  return static_cast<REFERENCE_TIME>(
      gst_util_uint64_scale_int(10'000'000, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)));
}

}  // namespace

void NewestFrame::Attach(const std::shared_ptr<NewestFrame>& frames, GstPad* pad) {
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      &NewestFrame::OnPad, new std::shared_ptr<NewestFrame>(frames), &ReleaseShare);
}

GstPadProbeReturn NewestFrame::OnPad(GstPad*, GstPadProbeInfo* info, gpointer share) {
  NewestFrame& frames = **static_cast<std::shared_ptr<NewestFrame>*>(share);
  if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) return frames.Keep(GST_PAD_PROBE_INFO_BUFFER(info));
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    frames.Negotiated(caps);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn NewestFrame::Keep(GstBuffer* buffer) {
  GstPtr<GstBuffer> replaced;  // given back after the lock is released
  {
    std::lock_guard lock(mutex_);
    // Without BGRx caps the layout of the buffer is unknown, so it passes downstream but is not
    // kept.
    if (!buffering_ || !have_negotiated_) return GST_PAD_PROBE_OK;
    // DROP keeps the buffer from everything downstream as well, until Clear or SetBuffering(false)
    // empties buffer_.
    if (one_shot_ && buffer_) return GST_PAD_PROBE_DROP;
    replaced = std::exchange(buffer_, GstPtr<GstBuffer>(gst_buffer_ref(buffer)));
    // The layout is stored with the buffer, because new caps may overwrite negotiated_ while this
    // buffer is still the kept one.
    buffer_info_ = negotiated_;
  }
  return GST_PAD_PROBE_OK;
}

// Caps that do not parse as BGRx only clear the flag: Keep then ignores what follows and Format
// falls back to the configured picture, while a buffer kept earlier stays readable through
// buffer_info_.
void NewestFrame::Negotiated(GstCaps* caps) {
  GstVideoInfo info;
  const bool parsed = caps != nullptr && gst_video_info_from_caps(&info, caps) &&
                      GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGRx;
  std::lock_guard lock(mutex_);
  have_negotiated_ = parsed;
  if (parsed) negotiated_ = info;
}

void NewestFrame::SetBuffering(bool buffering) {
  // Declared before the lock so that it is destroyed after it: the buffer's release runs with the
  // mutex free.
  GstPtr<GstBuffer> dropped;
  std::lock_guard lock(mutex_);
  buffering_ = buffering;
  if (!buffering) dropped = std::move(buffer_);
}

void NewestFrame::SetOneShot(bool one_shot) {
  std::lock_guard lock(mutex_);
  one_shot_ = one_shot;
}

void NewestFrame::Clear() {
  GstPtr<GstBuffer> dropped;
  std::lock_guard lock(mutex_);
  dropped = std::move(buffer_);
}

void NewestFrame::SetConfigured(int width, int height, REFERENCE_TIME frame_interval) {
  std::lock_guard lock(mutex_);
  configured_width_ = width;
  configured_height_ = height;
  configured_interval_ = frame_interval;
}

bool NewestFrame::Format(int& width, int& height, REFERENCE_TIME& frame_interval) const {
  std::lock_guard lock(mutex_);
  if (have_negotiated_) {
    width = GST_VIDEO_INFO_WIDTH(&negotiated_);
    height = GST_VIDEO_INFO_HEIGHT(&negotiated_);
    frame_interval = IntervalOf(negotiated_);
    return true;
  }
  if (configured_width_ <= 0 || configured_height_ <= 0) return false;
  width = configured_width_;
  height = configured_height_;
  frame_interval = configured_interval_;
  return true;
}

HRESULT NewestFrame::CopyCurrent(LONG* size, BYTE* destination) const {
  if (size == nullptr) return E_POINTER;
  GstPtr<GstBuffer> buffer;
  GstVideoInfo info;
  {
    std::lock_guard lock(mutex_);
    if (!buffering_ || !buffer_) return VFW_E_WRONG_STATE;
    // A reference of its own keeps the buffer alive if Keep replaces it during the conversion.
    buffer.reset(gst_buffer_ref(buffer_.get()));
    info = buffer_info_;
  }
  // The kept buffer is shared and never written again: it is converted outside
  // the lock, so the streaming thread never waits for a copy.
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  const std::size_t row_bytes = BgrRowBytes(width);
  const std::size_t bytes = row_bytes * static_cast<std::size_t>(height);
  // The size is reported through a LONG, so a larger picture cannot be expressed. 640 x 480 takes
  // 1920 bytes a row, 921,600 in all.
  if (bytes == 0 || bytes > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_UNEXPECTED;
  if (destination == nullptr) {
    *size = static_cast<LONG>(bytes);
    return S_OK;
  }
  // *size is the capacity on entry. A negative one is refused before the cast, which would turn it
  // into a huge number.
  if (*size < 0 || static_cast<std::size_t>(*size) < bytes) return E_OUTOFMEMORY;

  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_READ)) return E_FAIL;
  CopyBgrxToBottomUpBgr(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                        static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)), width, height,
                        destination);
  gst_video_frame_unmap(&frame);
  *size = static_cast<LONG>(bytes);
  return S_OK;
}

}  // namespace gst_media
