/* What the parts of GstVirtualSrc share: the state of one source, and its
 * debug category. For the source's own files only. */
#pragma once

#include <gst/video/video.h>

#include "gstvirtualsrc.h"

G_BEGIN_DECLS

typedef struct {
  /* Of the negotiated caps; for Bayer and Motion JPEG only the size, for
   * H.264 the I420 frames the encoder takes. */
  GstVideoInfo info;
  gchar* bayer_pattern; /* the negotiated Bayer format, NULL for raw video */
  gboolean jpeg;        /* the negotiated caps are Motion JPEG */
  gboolean h264;        /* the negotiated caps are H.264 */
  gint rate;            /* frames a second of the negotiated caps; 0 before */
  gsize frame_bytes;    /* one frame in the negotiated format */
  guint8* rgb;          /* the picture before conversion, info.width x info.height */
  /* Raw video and Bayer: the picture of the frame before and its conversion
   * (frame_bytes in info's layout), so that a frame converts only the rows
   * that changed and is then copied whole, as a driver fills its buffers. */
  guint8* drawn;
  GstBuffer* converted;
  gboolean have_converted;
  guint64 frame;         /* frames produced since start */
  GstClockTime next_pts; /* running time of the next frame; NONE before the first */
  /* Motion JPEG and H.264: the frames of one cycle of the picture, which
   * repeats after cycle_length frames. A JPEG frame is encoded when it is
   * first sent; the H.264 cycle, an IDR frame first, when the caps are set. */
  GstBuffer** cycle_frames;
  guint64 cycle_length;
  /* While started with VIRTUALCAM_HANDOVER_LOG set: the file it names, open
   * for appending, and the probe that notes each frame handed on; -1 and 0
   * otherwise. */
  gint handover_log;
  gulong handover_probe;
} GstVirtualSrcPrivate;

/* The state of @src. */
GstVirtualSrcPrivate* virtual_src_private(GstVirtualSrc* src);

GST_DEBUG_CATEGORY_EXTERN(gst_virtual_src_debug);
#define GST_CAT_DEFAULT gst_virtual_src_debug

G_END_DECLS
