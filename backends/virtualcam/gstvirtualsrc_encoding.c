/*
 * Fills priv->cycle_frames with the encoded frames of one picture cycle, each slot holding a
 * buffer reference that clearing the cycle releases. Motion JPEG fills a single slot per call, in
 * an array that must already exist and be longer than the index. H.264 draws, converts and encodes
 * the whole cycle in one call and then installs a new array over the old pointer, so an earlier
 * cycle has to be cleared first.
 */
#include "gstvirtualsrc_encoding.h"

#include "gstvirtualsrc_changes.h"
#include "virtualcam_h264.h"
#include "virtualcam_jpeg.h"

void virtual_src_clear_cycle(GstVirtualSrcPrivate* priv) {
  for (guint64 i = 0; priv->cycle_frames != NULL && i < priv->cycle_length; i++) {
    /* Slots are still NULL for JPEG frames that were never sent. */
    if (priv->cycle_frames[i] != NULL) gst_buffer_unref(priv->cycle_frames[i]);
  }
  g_clear_pointer(&priv->cycle_frames, g_free);
  priv->cycle_length = 0;
}

guint64 virtual_src_picture_cycle(gint width) {
  /* Halving from 8 finds the greatest common divisor with 8 and stops at 1 at the latest. Width
     640 keeps step 8 and repeats after 80 frames; 636 falls to step 4 and repeats after 159. */
  guint64 step = 8;
  while (width % (gint)step != 0) step /= 2;
  return (guint64)width / step;
}

GstFlowReturn virtual_src_encode_jpeg_frame(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 index) {
  const gint width = priv->info.width, height = priv->info.height;
  const GstFlowReturn drawn =
      GST_VIRTUAL_SRC_GET_CLASS(src)->draw_frame(src, index, priv->rgb, width, height);
  if (drawn != GST_FLOW_OK) return drawn;
  size_t size = 0;
  guint8* jpeg = virtualcam_encode_jpeg(priv->rgb, width, height, &size);
  if (jpeg == NULL) {
    GST_ELEMENT_ERROR(src, STREAM, ENCODE, (NULL), ("could not encode a %dx%d JPEG", width, height));
    return GST_FLOW_ERROR;
  }
  /* The buffer takes over the JPEG data and calls free on it when its last reference goes. */
  priv->cycle_frames[index] = gst_buffer_new_wrapped_full(0, jpeg, size, 0, size, jpeg, free);
  return GST_FLOW_OK;
}

/* Frame @index of the picture drawn into a new I420 buffer, laid out as
 * priv->info; NULL after posting an element error. */
static GstBuffer* draw_i420_frame(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 index) {
  const gint width = priv->info.width, height = priv->info.height;
  if (GST_VIRTUAL_SRC_GET_CLASS(src)->draw_frame(src, index, priv->rgb, width, height) != GST_FLOW_OK)
    return NULL;
  GstBuffer* frame = gst_buffer_new_allocate(NULL, priv->info.size, NULL);
  GstMapInfo map;
  if (!gst_buffer_map(frame, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(frame);
    GST_ELEMENT_ERROR(src, RESOURCE, WRITE, (NULL), ("could not map a frame for the encoder"));
    return NULL;
  }
  /* Converts the picture whole from the origin, which gives I420 only while priv->info says so and
     no Bayer pattern is set. */
  virtual_src_convert_part(priv, priv->rgb, width, height, map.data, 0, 0);
  gst_buffer_unmap(frame, &map);
  return frame;
}

gboolean virtual_src_encode_h264_cycle(GstVirtualSrc* src, GstVirtualSrcPrivate* priv, guint64 length) {
  if (!virtualcam_h264_encoder_available()) {
    GST_ELEMENT_ERROR(src, CORE, MISSING_PLUGIN,
                      ("The H.264 camera needs the %s encoder: install %s.", VIRTUALCAM_H264_ENCODER,
                       VIRTUALCAM_H264_ENCODER_PACKAGE),
                      ("no %s in the registry", VIRTUALCAM_H264_ENCODER));
    return FALSE;
  }
  const gint64 began = g_get_monotonic_time();
  gchar* error = NULL;
  VirtualcamH264Encoder* encoder = virtualcam_h264_encoder_new(&priv->info, &error);
  gboolean pushed = encoder != NULL;
  /* A failed encoder creation or push ends the loop with its message in error, to be reported once
     below. */
  for (guint64 index = 0; pushed && index < length; index++) {
    GstBuffer* frame = draw_i420_frame(src, priv, index);
    /* The drawing step has already posted its error, so this returns without posting a second. */
    if (frame == NULL) {
      virtualcam_h264_encoder_free(encoder);
      return FALSE;
    }
    pushed = virtualcam_h264_encoder_push(encoder, frame, &error);
  }
  guint n_frames = 0;
  GstBuffer** frames = pushed ? virtualcam_h264_encoder_finish(encoder, &n_frames, &error) : NULL;
  virtualcam_h264_encoder_free(encoder);
  if (frames == NULL) {
    GST_ELEMENT_ERROR(src, STREAM, ENCODE, (NULL), ("could not encode the H.264 frames: %s", error));
    g_free(error);
    return FALSE;
  }
  priv->cycle_frames = frames;
  /* The length is what the encoder gave back, not the number of frames pushed. */
  priv->cycle_length = n_frames;
  GST_INFO_OBJECT(src, "encoded the %u frames of the %dx%d H.264 cycle in %" G_GINT64_FORMAT " ms", n_frames,
                  priv->info.width, priv->info.height, (g_get_monotonic_time() - began) / 1000);
  return TRUE;
}
