#include "gstvirtualsrc_timing.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

GstClockTime virtual_src_frame_duration(GstVirtualSrc* src) {
  GstVirtualSrcPrivate* priv = virtual_src_private(src);
  gint rate = priv->rate;
  if (rate < 1) rate = GST_VIRTUAL_SRC_GET_CLASS(src)->get_spec(src).frame_rate;
  return gst_util_uint64_scale_int(GST_SECOND, 1, rate);
}

/* The pipeline's running time now, or NONE without a clock. */
static GstClockTime running_time_now(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (clock == NULL) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  const GstClockTime base_time = gst_element_get_base_time(element);
  gst_object_unref(clock);
  return now > base_time ? now - base_time : 0;
}

/* Frames follow each other at the frame rate; a source that has fallen behind
 * the clock by more than a frame (the first frame, or after a stall) starts
 * again from now instead of delivering a backlog. */
static GstClockTime next_timestamp(GstVirtualSrc* src, GstVirtualSrcPrivate* priv) {
  const GstClockTime duration = virtual_src_frame_duration(src);
  const GstClockTime now = running_time_now(GST_ELEMENT(src));
  if (GST_CLOCK_TIME_IS_VALID(now)) {
    if (!GST_CLOCK_TIME_IS_VALID(priv->next_pts) || now > priv->next_pts + duration) priv->next_pts = now;
  } else if (!GST_CLOCK_TIME_IS_VALID(priv->next_pts)) {
    priv->next_pts = 0;
  }
  const GstClockTime pts = priv->next_pts;
  priv->next_pts += duration;
  return pts;
}

void virtual_src_stamp(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, GstBuffer* buffer) {
  GST_BUFFER_PTS(buffer) = next_timestamp(src, priv);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = virtual_src_frame_duration(src);
  GST_BUFFER_OFFSET(buffer) = priv->frame;
  GST_BUFFER_OFFSET_END(buffer) = priv->frame + 1;
  priv->frame++;
}

/* The number that frame @frame's counter shows: the frame number, or for a
 * source that sends a cycle, the frame's place in it; 16 bits of either. */
static guint64 counter_value(const GstVirtualSrcPrivate* priv, guint64 frame) {
  const gboolean cycle = (priv->jpeg || priv->h264) && priv->cycle_length > 0;
  return (cycle ? frame % priv->cycle_length : frame) & 0xFFFF;
}

/* Runs as the base class hands a frame on, after its wait on the clock: notes
 * the frame's counter and CLOCK_MONOTONIC in nanoseconds, one line each, so
 * that a reader of the screen can tell how long each frame took to show. The
 * counter is all a cycle's frames can carry in their pixels, so the time goes
 * here, and it is the moment the frame leaves, which its pixels, drawn before
 * the wait, could only have predicted. */
static GstPadProbeReturn note_handover(GstPad* pad, GstPadProbeInfo* info, gpointer user_data) {
  (void)pad;
  GstVirtualSrc* src = GST_VIRTUAL_SRC(user_data);
  GstVirtualSrcPrivate* priv = virtual_src_private(src);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const guint64 nanoseconds = (guint64)now.tv_sec * G_GUINT64_CONSTANT(1000000000) + (guint64)now.tv_nsec;
  gchar line[48];
  const gint length =
      g_snprintf(line, sizeof line, "%" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT "\n",
                 counter_value(priv, GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info))), nanoseconds);
  if (write(priv->handover_log, line, (size_t)length) != length)
    GST_WARNING_OBJECT(src, "could not write to the hand-over log: %s", g_strerror(errno));
  return GST_PAD_PROBE_OK;
}

void virtual_src_open_handover_log(GstBaseSrc* base, GstVirtualSrcPrivate* priv) {
  const gchar* path = g_getenv("VIRTUALCAM_HANDOVER_LOG");
  if (path == NULL || *path == '\0') return;
  priv->handover_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (priv->handover_log < 0) {
    GST_WARNING_OBJECT(base, "cannot write to VIRTUALCAM_HANDOVER_LOG \"%s\": %s", path, g_strerror(errno));
    return;
  }
  priv->handover_probe =
      gst_pad_add_probe(GST_BASE_SRC_PAD(base), GST_PAD_PROBE_TYPE_BUFFER, note_handover, base, NULL);
}

void virtual_src_close_handover_log(GstBaseSrc* base, GstVirtualSrcPrivate* priv) {
  if (priv->handover_probe != 0) gst_pad_remove_probe(GST_BASE_SRC_PAD(base), priv->handover_probe);
  priv->handover_probe = 0;
  if (priv->handover_log >= 0) close(priv->handover_log);
  priv->handover_log = -1;
}
