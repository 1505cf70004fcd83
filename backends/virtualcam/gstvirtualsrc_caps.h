/* The caps of a virtual device: what a source of each kind offers, and how
 * the caps it is given are read back into the layout it draws in. */
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include "virtualcam_kinds.h"

G_BEGIN_DECLS

/* The caps a source of the device @choice offers: one fixed structure for each
 * size (in the kind's order) and format (YUY2, I420, BGR; or the one kind of
 * format the kind has), at the device's frame rate; for the unfixed kind,
 * ranges of sizes. For the H.264 kind, whole frames of a byte stream.
 * Transfer full. */
GstCaps* gst_virtual_src_caps_for_choice(const VirtualcamDeviceChoice* choice);

/* The caps the device @choice says it has: the source's, and ANY for the
 * unfixed kind. Transfer full. */
GstCaps* gst_virtual_src_device_caps_for_choice(const VirtualcamDeviceChoice* choice);

/* Compressed caps of structure name @name as a video info of their size and
 * rate in @format, the layout the source draws them in; FALSE for caps of
 * another kind. */
gboolean virtual_src_compressed_info_from_caps(const GstCaps* caps, const gchar* name, GstVideoFormat format,
                                               GstVideoInfo* info);

/* The caps name no colorimetry, but a consumer may still ask for one: YUV
 * frames are made only in limited range with the BT.601 or BT.709 matrix. */
gboolean virtual_src_colorimetry_supported(const GstVideoInfo* info);

/* Bayer caps as a video info of their size (GStreamer has no Bayer video
 * format), the pattern in *pattern; FALSE for caps of another kind. */
gboolean virtual_src_bayer_info_from_caps(const GstCaps* caps, GstVideoInfo* info, const gchar** pattern);

G_END_DECLS
