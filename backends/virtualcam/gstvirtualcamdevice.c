#include "gstvirtualcamdevice.h"

#include "gstvirtualsrc.h"

struct _GstVirtualCamDevice {
  GstDevice parent;
  gchar* token;     /* the "kind" of a virtualcamsrc */
  gboolean is_card; /* made by virtualcardsrc instead */
  VirtualcamFormats formats;
};

G_DEFINE_TYPE(GstVirtualCamDevice, gst_virtual_cam_device, GST_TYPE_DEVICE)

/* The H.264 camera: its raw frames through an encoder, in a bin whose "src"
 * pad delivers whole frames of a byte stream. openh264enc comes with
 * gstreamer1.0-plugins-bad, which a viewer needs for Bayer anyway; a high bit
 * rate keeps the test picture's edges and colours. NULL without the encoder. */
static GstElement* make_h264_camera(const gchar* token, const gchar* name) {
  gchar* description = g_strdup_printf(
      "virtualcamsrc kind=%s ! openh264enc bitrate=8000000 gop-size=30 complexity=low ! "
      "capsfilter caps=\"video/x-h264,stream-format=byte-stream,alignment=au\"",
      token);
  GError* error = NULL;
  GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
  g_free(description);
  if (bin == NULL || error != NULL) {
    GST_WARNING("no H.264 camera: %s", error != NULL ? error->message : "no bin");
    g_clear_error(&error);
    if (bin != NULL) gst_object_unref(gst_object_ref_sink(bin));
    return NULL;
  }
  if (name != NULL) gst_object_set_name(GST_OBJECT(bin), name);
  return bin;
}

static GstElement* gst_virtual_cam_device_create_element(GstDevice* device, const gchar* name) {
  GstVirtualCamDevice* self = GST_VIRTUAL_CAM_DEVICE(device);
  if (self->is_card) return gst_element_factory_make("virtualcardsrc", name);
  if (self->formats == VIRTUALCAM_FORMATS_H264) return make_h264_camera(self->token, name);

  GstElement* element = gst_element_factory_make("virtualcamsrc", name);
  if (element != NULL) g_object_set(element, "kind", self->token, NULL);
  return element;
}

static void gst_virtual_cam_device_finalize(GObject* object) {
  g_free(GST_VIRTUAL_CAM_DEVICE(object)->token);
  G_OBJECT_CLASS(gst_virtual_cam_device_parent_class)->finalize(object);
}

static void gst_virtual_cam_device_class_init(GstVirtualCamDeviceClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = gst_virtual_cam_device_finalize;
  GST_DEVICE_CLASS(klass)->create_element = gst_virtual_cam_device_create_element;
}

static void gst_virtual_cam_device_init(GstVirtualCamDevice* self) { (void)self; }

GstDevice* gst_virtual_cam_device_new(const gchar* token, const VirtualcamDeviceChoice* entry) {
  const VirtualcamKind* kind = entry->kind;
  GstCaps* caps = gst_virtual_src_device_caps_for_choice(entry);
  GstStructure* properties =
      gst_structure_new("virtualcam-proplist", "device.api", G_TYPE_STRING, "virtualcam", NULL);
  if (kind->description != NULL)
    gst_structure_set(properties, "device.description", G_TYPE_STRING, kind->description, NULL);

  GstVirtualCamDevice* device =
      g_object_new(GST_TYPE_VIRTUAL_CAM_DEVICE, "display-name", kind->display_name, "device-class",
                   "Video/Source", "caps", caps, "properties", properties, NULL);
  device->token = g_strdup(token);
  device->is_card = kind->is_card;
  device->formats = kind->formats;

  gst_caps_unref(caps);
  gst_structure_free(properties);
  return GST_DEVICE(device);
}
