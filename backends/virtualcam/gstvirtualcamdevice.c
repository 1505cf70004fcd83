/*
 * Turns a parsed device choice into a GstDevice that can be listed, and later into a source
 * element. gst_virtual_cam_device_new() copies what is needed afterwards, the token, the card flag
 * and the formats, so the choice itself is not kept. The create_element method picks the source
 * from these fields, and finalize frees the token.
 */
#include "gstvirtualcamdevice.h"

#include "gstvirtualsrc_caps.h"
#include "virtualcam_h264.h"

struct _GstVirtualCamDevice {
  GstDevice parent;
  gchar* token;     /* the "kind" of a virtualcamsrc */
  gboolean is_card; /* made by virtualcardsrc instead */
  VirtualcamFormats formats;
};

G_DEFINE_TYPE(GstVirtualCamDevice, gst_virtual_cam_device, GST_TYPE_DEVICE)

static GstElement* gst_virtual_cam_device_create_element(GstDevice* device, const gchar* name) {
  GstVirtualCamDevice* self = GST_VIRTUAL_CAM_DEVICE(device);
  /* The card needs no token, and virtualcamsrc would refuse a card's token as its kind. */
  if (self->is_card) return gst_element_factory_make("virtualcardsrc", name);
  /* The H.264 camera's source encodes through openh264enc: without it the
   * camera cannot stream. */
  if (self->formats == VIRTUALCAM_FORMATS_H264 && !virtualcam_h264_encoder_available()) {
    GST_WARNING("no H.264 camera: no %s (install %s)", VIRTUALCAM_H264_ENCODER,
                VIRTUALCAM_H264_ENCODER_PACKAGE);
    return NULL;
  }

  GstElement* element = gst_element_factory_make("virtualcamsrc", name);
  /* Set while the element is still in NULL, as virtualcamsrc takes no new kind above READY. The
     whole token is passed, so a suffix such as the N of unplug:N is parsed again there. */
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
  /* A copy, owned by the device until finalize. */
  device->token = g_strdup(token);
  device->is_card = kind->is_card;
  device->formats = kind->formats;

  /* The device holds its own reference to the caps and its own copy of the structure, so ours are
     given up. */
  gst_caps_unref(caps);
  gst_structure_free(properties);
  return GST_DEVICE(device);
}
