/* GstVirtualCamSrc ("virtualcamsrc"): a virtual camera showing the test
 * picture. Its "kind" property chooses which of the camera-like devices it
 * is (VIRTUALCAM_DEVICES tokens except "card"): the sizes it offers and
 * whether it is busy or unplugs after a number of frames. */
#pragma once

#include "gstvirtualsrc.h"

G_BEGIN_DECLS

#define GST_TYPE_VIRTUAL_CAM_SRC (gst_virtual_cam_src_get_type())
G_DECLARE_FINAL_TYPE(GstVirtualCamSrc, gst_virtual_cam_src, GST, VIRTUAL_CAM_SRC, GstVirtualSrc)

G_END_DECLS
