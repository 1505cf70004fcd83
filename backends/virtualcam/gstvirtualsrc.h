/* GstVirtualSrc: the live source that the virtual devices share. It offers
 * exactly the caps of its device kind (each format x size x rate), delivers
 * frames paced by and stamped with the pipeline clock, and converts the RGB
 * picture that its subclass draws into the negotiated format. Motion JPEG
 * devices encode each picture once and send the same frames again when the
 * picture comes round again, so that a frame costs them no more than a real
 * webcam's does; H.264 devices encode the whole cycle of the picture through
 * openh264enc when the caps are set, and do the same. Abstract. */
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include "virtualcam_kinds.h"
#include "virtualcam_picture.h"

G_BEGIN_DECLS

#define GST_TYPE_VIRTUAL_SRC (gst_virtual_src_get_type())
G_DECLARE_DERIVABLE_TYPE(GstVirtualSrc, gst_virtual_src, GST, VIRTUAL_SRC, GstPushSrc)

struct _GstVirtualSrcClass {
  GstPushSrcClass parent_class;

  /* The device whose caps, rate and behaviour the source has. Any thread. */
  VirtualcamDeviceChoice (*get_spec)(GstVirtualSrc* src);

  /* Draws frame number @frame (0 first) as packed RGB, @width * 3 bytes a row.
   * Streaming thread. Returns GST_FLOW_OK, or an error flow after posting an
   * element error. */
  GstFlowReturn (*draw_frame)(GstVirtualSrc* src, guint64 frame, guint8* rgb, gint width, gint height);

  /* Optional, for raw video and Bayer: turns @rgb, which holds the picture
   * of frame @frame - 1 as drawn before, into that of frame @frame by drawing
   * only what differs, and puts those parts in @changed (room for
   * VIRTUALCAM_MAX_CHANGES) and their number in *n_changed, so that only they
   * are converted again. As draw_frame otherwise. */
  GstFlowReturn (*draw_changes)(GstVirtualSrc* src, guint64 frame, guint8* rgb, gint width, gint height,
                                VirtualcamRect* changed, gsize* n_changed);
};

G_END_DECLS
