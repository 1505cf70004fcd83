/* The virtualcam plugin: virtual capture devices for demos and tests. */
#include <gst/gst.h>

#include "gstvirtualcamdeviceprovider.h"
#include "gstvirtualcamsrc.h"
#include "gstvirtualcardsrc.h"

/* The source module name that GST_PLUGIN_DEFINE records. */
#define PACKAGE "capture-viewer"

static gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "virtualcamsrc", GST_RANK_NONE, GST_TYPE_VIRTUAL_CAM_SRC) &&
         gst_element_register(plugin, "virtualcardsrc", GST_RANK_NONE, GST_TYPE_VIRTUAL_CARD_SRC) &&
         gst_device_provider_register(plugin, "virtualcamdeviceprovider", GST_RANK_MARGINAL,
                                      GST_TYPE_VIRTUAL_CAM_DEVICE_PROVIDER);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, virtualcam,
                  "Virtual capture devices for demos and tests", plugin_init, "1.0", "unknown",
                  "capture-viewer", "capture-viewer source tree")
