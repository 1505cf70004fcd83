/* GstVirtualCamDeviceProvider ("virtualcamdeviceprovider", rank marginal, so
 * that real cameras come first): lists the devices that VIRTUALCAM_DEVICES
 * names, in its order, each time it probes. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_VIRTUAL_CAM_DEVICE_PROVIDER (gst_virtual_cam_device_provider_get_type())
G_DECLARE_FINAL_TYPE(GstVirtualCamDeviceProvider, gst_virtual_cam_device_provider, GST,
                     VIRTUAL_CAM_DEVICE_PROVIDER, GstDeviceProvider)

G_END_DECLS
