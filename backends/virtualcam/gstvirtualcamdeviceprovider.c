/*
 * Turns the text of an environment variable into a list of GStreamer devices. The probe splits the
 * text at commas, has each token parsed into a device choice and wraps every accepted one in a
 * device object. The provider keeps no state between probes, so a changed variable shows at the
 * next probe.
 */
#include "gstvirtualcamdeviceprovider.h"

#include "gstvirtualcamdevice.h"
#include "virtualcam_kinds.h"

GST_DEBUG_CATEGORY_STATIC(gst_virtual_cam_device_provider_debug);
#define GST_CAT_DEFAULT gst_virtual_cam_device_provider_debug

struct _GstVirtualCamDeviceProvider {
  GstDeviceProvider parent;
};

G_DEFINE_TYPE(GstVirtualCamDeviceProvider, gst_virtual_cam_device_provider, GST_TYPE_DEVICE_PROVIDER)

/* VIRTUALCAM_DEVICES is a comma-separated list of kind tokens; blanks around a
 * token are ignored, unknown tokens skipped with a warning. Unset means the
 * default list; set but empty means no device. */
static GList* gst_virtual_cam_device_provider_probe(GstDeviceProvider* provider) {
  const gchar* list = g_getenv("VIRTUALCAM_DEVICES");
  if (list == NULL) list = VIRTUALCAM_DEFAULT_DEVICES;

  GList* devices = NULL;
  gchar** tokens = g_strsplit(list, ",", -1);
  for (gchar** token = tokens; *token != NULL; token++) {
    /* Strips in place, so the array still owns the string it frees below. A blank token is dropped
       without a warning: "camera, ,card" has two tokens to look up, not three. */
    g_strstrip(*token);
    if (**token == '\0') continue;
    VirtualcamDeviceChoice entry;
    if (!virtualcam_device_choice_parse(*token, &entry)) {
      GST_WARNING_OBJECT(provider, "VIRTUALCAM_DEVICES: unknown device \"%s\"", *token);
      continue;
    }
    /* Both arguments end with this function or sooner, so the device must not keep pointers to
       them. Prepending avoids walking the list for each device, and the reversal on return
       restores the variable's order. A token named twice gives two devices. */
    devices = g_list_prepend(devices, gst_virtual_cam_device_new(*token, &entry));
  }
  g_strfreev(tokens);
  return g_list_reverse(devices);
}

static void gst_virtual_cam_device_provider_class_init(GstVirtualCamDeviceProviderClass* klass) {
  GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(gst_virtual_cam_device_provider_debug, "virtualcamdeviceprovider", 0,
                          "virtual device provider");

  provider_class->probe = gst_virtual_cam_device_provider_probe;
  gst_device_provider_class_set_static_metadata(
      provider_class, "Virtual camera device provider", "Video/Source",
      "Lists the virtual capture devices that VIRTUALCAM_DEVICES names", "Capture viewer developers");
}

static void gst_virtual_cam_device_provider_init(GstVirtualCamDeviceProvider* self) { (void)self; }
