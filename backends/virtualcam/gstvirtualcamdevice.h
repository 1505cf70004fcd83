/* GstVirtualCamDevice: one listed virtual device. It remembers the kind token
 * it was listed with and makes the matching source element. */
#pragma once

#include <gst/gst.h>

#include "virtualcam_kinds.h"

G_BEGIN_DECLS

#define GST_TYPE_VIRTUAL_CAM_DEVICE (gst_virtual_cam_device_get_type())
G_DECLARE_FINAL_TYPE(GstVirtualCamDevice, gst_virtual_cam_device, GST, VIRTUAL_CAM_DEVICE, GstDevice)

/* A device for @token, which virtualcam_device_choice_parse() accepted as
 * @entry. Transfer floating. */
GstDevice* gst_virtual_cam_device_new(const gchar* token, const VirtualcamDeviceChoice* entry);

G_END_DECLS
